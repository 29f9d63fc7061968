#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the stand-in writes to a terminal, in the terminal's character set.
// Its texts and most user IDs are UTF-8; a German listing's key type is
// "öff" in code page 437 (the byte 0x94), which Zifran's key list looks for
// in the listing files it reads; user IDs of old keys may be Latin-1. Files
// and pipes get the bytes as they are: only a terminal gets them converted.
namespace zifran::standin {

// The text for a terminal whose character set is `codeset` (as
// nl_langinfo(CODESET) names it). A byte outside UTF-8 is the 0x94 of
// "öff", or else a Latin-1 character (C1 controls shown as \xHH); what the
// character set cannot show is written as its nearest letters, or "?". For
// ASCII, the C locale's set, which tells nothing about the terminal, the
// text stays as it is.
std::string ForTerminal(std::string_view text, std::string_view codeset);

// A listing for a terminal `columns` wide: converted first, then each line
// cut to the columns it takes there (a German key line's 0x94 is one "ö",
// a UTF-8 letter one column however many bytes it has).
std::string ListingForTerminal(std::string_view text, std::string_view codeset, std::size_t columns);

// The character set the environment's locale (LC_ALL, LC_CTYPE, LANG)
// names, read without changing the program's own locale; from the locale's
// name where it is not installed.
std::string EnvironmentCodeset();

} // namespace zifran::standin
