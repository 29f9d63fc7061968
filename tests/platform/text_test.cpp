#include "platform/text.h"
#include "platform/words.h"

#include <gtest/gtest.h>

using namespace zifran;

TEST(Text, UpperCaseMapsAsciiAndLatin1Letters)
{
    EXPECT_EQ(text::toUpper("c:\\mail\\pgp\\"), "C:\\MAIL\\PGP\\");
    EXPECT_EQ(text::toUpper("/home/jürgen/straße/émile/"), "/HOME/JÜRGEN/STRAßE/ÉMILE/");
    EXPECT_EQ(text::toUpper("a÷b"), "A÷B");
    EXPECT_EQ(text::foldCase("ÄRGER.PGP"), "ärger.pgp");
}

TEST(Text, CodePagesDecodeToUtf8)
{
    EXPECT_EQ(text::cp1252ToUtf8("Empf\xE4ngerliste \x80"), "Empfängerliste €");
    EXPECT_EQ(text::cp437ToUtf8("\x94" "ff"), "öff");
    EXPECT_EQ(text::decodeListingLine("Anna \xC3\x84pfel"), "Anna Äpfel");
    EXPECT_EQ(text::decodeListingLine("\x94" "ff  1024/0DDC1E4D"), "öff  1024/0DDC1E4D");
}

TEST(Text, Utf8Validation)
{
    EXPECT_TRUE(text::isValidUtf8("Grüße €"));
    EXPECT_FALSE(text::isValidUtf8("Gr\xFC\xDF" "e"));
    EXPECT_FALSE(text::isValidUtf8("\xC3"));          // cut short
    EXPECT_FALSE(text::isValidUtf8("\xC0\x80"));      // overlong
    EXPECT_FALSE(text::isValidUtf8("\xED\xA0\x80"));  // surrogate
}

TEST(Words, BlanksSeparateAndQuotesGroup)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"-ea BRIEF.TXT Greta", {"-ea", "BRIEF.TXT", "Greta"}},
        {"  a   b  ", {"a", "b"}},
        {"\"/home/u/Mail Pgp/x.txt\" 0x12345678", {"/home/u/Mail Pgp/x.txt", "0x12345678"}},
        {"-kv \"\" ring.pgp", {"-kv", "", "ring.pgp"}},
        {"$(touch_x);rm *", {"$(touch_x);rm", "*"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitWords(c.line), c.words) << c.line;
    EXPECT_EQ(quoteIfBlank("/tmp/a b"), "\"/tmp/a b\"");
    EXPECT_EQ(quoteIfBlank("/tmp/ab"), "/tmp/ab");
}
