// What reaches a terminal is in its character set; the bytes themselves
// stay as they are for files and pipes.
#include "tools/pgp/terminal_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace zifran::standin {
namespace {

// The key line mixes encodings: a lone 0x94, not valid UTF-8, has to be read as ö, while the c3 b6
// in the name already is that letter. Both must come out alike: c3 b6 for UTF-8, f6 for Latin-1,
// 94 for CP437.
TEST(ForTerminal, ConvertsToTheTerminalsCharacterSet)
{
    // Split after \x94 because a hex escape swallows every hex digit behind it, and "ff" follows.
    const std::string keyLine = "\x94"
                                "ff  1024/4D6602CC 2027/01/04 J\xc3\xb6rg \xc3\x84pfel <j@x.de>";
    const struct {
        const char* what;
        std::string text;
        const char* codeset;
        std::string shown;
    } rows[] = {
        {"German key line, UTF-8", keyLine, "UTF-8",
         "\xc3\xb6"
         "ff  1024/4D6602CC 2027/01/04 J\xc3\xb6rg \xc3\x84pfel <j@x.de>"},
        {"German key line, Latin-1", keyLine, "ISO-8859-1",
         "\xf6"
         "ff  1024/4D6602CC 2027/01/04 J\xf6rg \xc4pfel <j@x.de>"},
        {"German key line, code page 437", keyLine, "CP437",
         "\x94"
         "ff  1024/4D6602CC 2027/01/04 J\x94rg \x8epfel <j@x.de>"},
        {"a Latin-1 user ID, UTF-8", "Ren\xe9 M\xfcller", "utf8", "Ren\xc3\xa9 M\xc3\xbcller"},
        {"nothing near: a question mark", "\xe4\xb8\xad", "ISO-8859-1", "?"},
        {"C1 control byte", "a\x85z", "UTF-8", "a\\x85z"},
        {"the C locale tells nothing: as it is", keyLine, "ANSI_X3.4-1968", keyLine},
        {"no locale at all: as it is", keyLine, "", keyLine},
        {"an unknown set: UTF-8", keyLine, "NO-SUCH-SET",
         "\xc3\xb6"
         "ff  1024/4D6602CC 2027/01/04 J\xc3\xb6rg \xc3\x84pfel <j@x.de>"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ForTerminal(r.text, r.codeset), r.shown) << r.what;
    // Transliterated where the set lacks the letter, whole words kept.
    EXPECT_EQ(ForTerminal("Gr\xc3\xbc\xc3\x9f"
                          "e \xe2\x82\xac",
                          "ISO-8859-1"),
              "Gr\xfc\xdf"
              "e EUR");
}

// A listing line is measured in the columns the terminal shows, after its
// conversion: a German key line with a Greek user ID fits 80 columns whole.
TEST(ListingForTerminal, CutsInTheTerminalsColumns)
{
    // 28 columns: 4 for "öff ", 12 for size and key ID, 10 for the date, and a blank after each of
    // the last two.
    const std::string head = "\x94"
                             "ff 255/544386A6 2027/01/04 ";
    // 7 + 1 + 12 + 1 + 21 = 42 columns, 70 with the head. The unconverted line has 89 bytes, so
    // counting bytes would cut it at 80.
    const std::string greek = "\xce\x97\xce\xbb\xce\xad\xce\xba\xcf\x84\xcf\x81\xce\xb1 "
                              "\xce\xa0\xce\xb1\xcf\x80\xce\xb1\xce\xb4\xce\xbf\xcf\x80\xce\xbf\xcf\x8d"
                              "\xce\xbb\xce\xbf\xcf\x85 <ilektra@example.org>";
    const std::string shownHead = "\xc3\xb6"
                                  "ff 255/544386A6 2027/01/04 ";
    const struct {
        const char* what;
        const char* codeset;
        // At 40, the head (28), the first name (7), a blank and "..." make 39; the second name is
        // dropped whole.
        std::size_t columns;
        std::string shown;
    } rows[] = {
        {"UTF-8, fits", "UTF-8", 80, shownHead + greek + "\n"},
        {"UTF-8, cut in letters", "UTF-8", 40,
         shownHead + "\xce\x97\xce\xbb\xce\xad\xce\xba\xcf\x84\xcf\x81\xce\xb1 ...\n"},
        {"the C locale: as it is, still measured in letters", "ANSI_X3.4-1968", 80, head + greek + "\n"},
        {"Latin-1: one column a byte, after transliteration", "ISO-8859-1", 40,
         "\xf6"
         "ff 255/544386A6 2027/01/04 Ilektra ...\n"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ListingForTerminal(head + greek + "\n", r.codeset, r.columns), r.shown) << r.what;
}

// A locale that is not installed still names its character set.
TEST(EnvironmentCodeset, ReadFromTheLocalesName)
{
    // The set stands between the dot and any "@" modifier. Without a dot the result is empty,
    // which makes ForTerminal leave text as it is.
    const struct {
        const char* lcAll;
        const char* expected;
    } rows[] = {
        {"C.UTF-8", "UTF-8"},
        {"xx_YY.ISO-8859-15@euro", "ISO-8859-15"},
        {"xx_YY", ""},
    };
    const char* before = std::getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer from getenv; nullopt keeps an unset
    // variable apart from an empty one.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    for (const auto& r : rows) {
        ::setenv("LC_ALL", r.lcAll, 1);
        // EXPECT, not ASSERT: a failing row must not leave the test before LC_ALL is restored.
        EXPECT_EQ(EnvironmentCodeset(), r.expected) << r.lcAll;
    }
    if (saved)
        ::setenv("LC_ALL", saved->c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

} // namespace
} // namespace zifran::standin
