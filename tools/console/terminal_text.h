#pragma once

#include <string>
#include <string_view>

namespace zifran::console {

// Our UTF-8 text in the character set `codeset` (a name as nl_langinfo(CODESET)
// gives it), for a terminal that shows that set. Letters the set lacks are
// written as German does without them (ä as ae, ß as ss), other characters as
// "?". Bytes that are not UTF-8 pass unchanged: they are a name's own bytes.
std::string toCharset(std::string_view utf8, const std::string& codeset);

// The character set the terminal shows (UTF-8 until it is set).
void setTerminalCodeset(const std::string& codeset);
// Our text on stdout, in the terminal's character set.
void say(const std::string& text);
// A line on stderr, after what stdout has so far.
void complain(const std::string& text);

} // namespace zifran::console
