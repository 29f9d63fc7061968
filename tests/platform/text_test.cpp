/*
 * Checks the text and word helpers with tables of input and expected output; the tests share no
 * state. Case folding, case-blind comparison, code page decoding, field splitting and UTF-8
 * validation are tested on their own. splitWords and quoteIfBlank are also tested as a pair,
 * because a quoted path must split back into exactly the same word.
 */
#include "platform/text.h"
#include "platform/words.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zifran;

TEST(Text, UpperCaseMapsAsciiAndLatin1Letters)
{
    EXPECT_EQ(text::toUpper("c:\\mail\\pgp\\"), "C:\\MAIL\\PGP\\");
    // "ß" stays, as it has no single capital in Latin-1.
    EXPECT_EQ(text::toUpper("/home/jürgen/straße/émile/"), "/HOME/JÜRGEN/STRAßE/ÉMILE/");
    // The division sign lies among the small letters of Latin-1 (0xF7). The usual step of 0x20
    // down would turn it into the multiplication sign, 0xD7.
    EXPECT_EQ(text::toUpper("a÷b"), "A÷B");
}

TEST(Text, FoldsCaseInEveryScript)
{
    // "ß" may fold to "ss" because both take two bytes. Both small forms of sigma fold to the same
    // letter, so a word matches whichever form ends it.
    struct Case {
        const char* text;
        const char* folded;
    } cases[] = {
        {"ÄRGER.PGP", "ärger.pgp"},
        {"Łukasz Nowak <LUKASZ@EXAMPLE.PL>", "łukasz nowak <lukasz@example.pl>"},
        {"Straße", "strasse"},
        {"STRASSE", "strasse"},
        {"ΣΩΚΡΆΤΗΣ", "σωκράτησ"},
        {"Σωκράτης", "σωκράτησ"},
        {"ЖЕНЯ Ёлкина", "женя ёлкина"},
        // İ folds to i and a combining dot, one byte longer: it stays.
        {"ÆØÅ Ğİ", "æøå ğİ"},
        // Not UTF-8 (code page 437's "ö"): the byte stays.
        {"\x94"
         "FF",
         "\x94"
         "ff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::foldCase(c.text), c.folded) << c.text;
        EXPECT_TRUE(text::equalsIgnoreCase(c.text, c.folded)) << c.text;
    }
    // Folding removes case, not the stroke: "Ł" is a letter of its own.
    EXPECT_FALSE(text::equalsIgnoreCase("Łukasz", "Lukasz"));
}

// Offsets into a text stay offsets into its folding: the key list folds all
// user IDs at once and finds each by its offset.
TEST(Text, FoldingKeepsEachCodePointsLength)
{
    // Goes through every code point but zero and stops at the first whose folding has another
    // length.
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        // Surrogates have no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::string one;
        text::appendUtf8(one, cp);
        ASSERT_EQ(text::foldCase(one).size(), one.size()) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(Text, CodePagesDecodeToUtf8)
{
    EXPECT_EQ(text::cp1252ToUtf8("Empf\xE4ngerliste \x80"), "Empfängerliste €");
    // The literal is broken because "ff" would otherwise be read as part of the hex escape.
    EXPECT_EQ(text::cp437ToUtf8("\x94"
                                "ff"),
              "öff");
}

TEST(Text, SplitKeepsInnerEmptyFieldsButNoFinalOne)
{
    using Fields = std::vector<std::string>;
    // An empty text has no fields, while a lone separator ends one empty field. In "a||b|" the gap
    // in the middle counts and the end after the last separator does not.
    EXPECT_EQ(text::split("", '|'), Fields{});
    EXPECT_EQ(text::split("a|b", '|'), (Fields{"a", "b"}));
    EXPECT_EQ(text::split("a||b|", '|'), (Fields{"a", "", "b"}));
    EXPECT_EQ(text::split("|", '|'), Fields{""});
    // The carriage return is dropped with the line end, and the empty line stays.
    EXPECT_EQ(text::splitLines("eins\r\n\nzwei\n"), (Fields{"eins", "", "zwei"}));
}

TEST(Text, Utf8Validation)
{
    EXPECT_TRUE(text::isValidUtf8("Grüße €"));
    EXPECT_FALSE(text::isValidUtf8("Gr\xFC\xDF"
                                   "e"));
    EXPECT_FALSE(text::isValidUtf8("\xC3"));         // cut short
    EXPECT_FALSE(text::isValidUtf8("\xC0\x80"));     // overlong
    EXPECT_FALSE(text::isValidUtf8("\xED\xA0\x80")); // surrogate
}

TEST(Words, BlanksSeparateAndQuotesGroup)
{
    // Inside quotes a doubled quote stands for one quote, so the fifth row gives two words, the
    // first with blanks and quotes in it. Standing alone, "" is an empty word. Shell characters
    // have no meaning.
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"-ea BRIEF.TXT Greta", {"-ea", "BRIEF.TXT", "Greta"}},
        {"  a   b  ", {"a", "b"}},
        {"\"/home/u/Mail Pgp/x.txt\" 0x12345678", {"/home/u/Mail Pgp/x.txt", "0x12345678"}},
        {"-kv \"\" ring.pgp", {"-kv", "", "ring.pgp"}},
        {"\"my\"\" -w \"\"x.txt\" y", {"my\" -w \"x.txt", "y"}},
        {"$(touch_x);rm *", {"$(touch_x);rm", "*"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitWords(c.line), c.words) << c.line;
    EXPECT_EQ(quoteIfBlank("/tmp/a b"), "\"/tmp/a b\"");
    EXPECT_EQ(quoteIfBlank("/tmp/ab"), "/tmp/ab");
    // Backslashes alone call for no quoting.
    EXPECT_EQ(quoteIfBlank("C:\\ZIFRAN\\dospgp.bat"), "C:\\ZIFRAN\\dospgp.bat");
}

// Whatever a path holds, it comes back as the one word it was, also beside others.
TEST(Words, QuotedPathsSplitBackIntoThemselves)
{
    const std::vector<std::string> paths = {
        "/tmp/a b",       "my\" -w -o out \"file.txt", "a\"b", "\"", "\"\"", "\"a b\"", "x \"", "\" x", "a\"\"\"b c",
        "/home/u/ab.txt",
    };
    for (const std::string& path : paths) {
        // The path stands twice with a plain word behind it, so a quote closed too early or too
        // late would also spoil its neighbours.
        const std::string line = "-ea " + quoteIfBlank(path) + " " + quoteIfBlank(path) + " Greta";
        EXPECT_EQ(splitWords(line), (std::vector<std::string>{"-ea", path, path, "Greta"})) << line;
    }
}

TEST(Words, AssociationProgramEndsBeforeTheFirstCaret)
{
    // The blank before the caret is kept. Without a caret one blank is added unless the text
    // already ends in one, and an empty text stays empty.
    EXPECT_EQ(associationProgram("notepad.exe ^.txt"), "notepad.exe ");
    EXPECT_EQ(associationProgram("\"/opt/Mein Editor/edit\" --neu ^.txt ^"), "\"/opt/Mein Editor/edit\" --neu ");
    EXPECT_EQ(associationProgram("gedit"), "gedit ");
    EXPECT_EQ(associationProgram("gedit "), "gedit ");
    EXPECT_EQ(associationProgram(""), "");
}
