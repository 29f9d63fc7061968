// Encrypting to a key nobody has certified: the question before it is used.
#include "standin_harness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zifran::standin::test {
namespace {

using zifran::test::fileExists;

RunOptions answering(std::string typed, std::optional<std::string> passPhrase = std::nullopt)
{
    RunOptions o;
    o.stdinText = std::move(typed);
    if (passPhrase)
        o.passFd = *passPhrase + "\n";
    return o;
}

const char* const kWarning = "WARNING: Because this public key is not certified with a trusted signature, it is "
                             "not known with high confidence that this public key actually belongs to: ";

// Dora's key, made elsewhere and imported into the test rings: nobody here
// has certified it. Her user ID carries a control byte, shown escaped.
class Uncertified : public testing::Test {
protected:
    void SetUp() override
    {
        PgpDir elsewhere(false);
        RunOptions o;
        o.stdinText = "Key-Type: RSA\nKey-Length: 1024\nName-Real: Dora\x1b[6n Dritt\nName-Email: dora@example.org\n"
                      "Passphrase: dora\nExpire-Date: 0\n%commit\n";
        ASSERT_EQ(Gpg1(elsewhere.path(), {"--batch", "--quick-random", "--gen-key"}, o).exitCode, 0);
        ASSERT_EQ(Gpg1(elsewhere.path(), {"--armor", "--output", d.path() + "dora.asc", "--export", "dora"}).exitCode, 0);
        ASSERT_EQ(d.pgp({"-ka", "dora.asc"}).exitCode, 0);
        d.write("brief.txt", "Hallo Dora\n");
    }
    PgpDir d;
};

TEST_F(Uncertified, AskedBeforeUseAndNoWritesNothing)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* typed;
        const char* config;
        int exitCode;
        const char* said; // empty: no question at all
    } cases[] = {
        {"no answer", {"-e", "brief.txt", "dora"}, "", "", 21, "Are you sure you want to use this public key (y/N)? "},
        {"no", {"-e", "brief.txt", "dora"}, "n\n", "", 21, kWarning},
        {"German no", {"-e", "brief.txt", "dora"}, "n\n", "LANGUAGE = de\n", 21,
         "WARNUNG: Da dieser öffentliche Schlüssel nicht mit einer vertrauenswürdigen Unterschrift beglaubigt ist, "
         "ist nicht sicher bekannt, dass er wirklich gehört zu: \"Dora\\x1b[6n Dritt <dora@example.org>\".\n"
         "Wollen Sie diesen öffentlichen Schlüssel wirklich benutzen (j/N)? "},
        {"with a known key", {"-e", "brief.txt", "anna", "dora"}, "n\n", "", 21, kWarning},
        {"batch mode", {"-e", "brief.txt", "dora", "+batchmode"}, "y\n", "", 21, kWarning},
        {"yes", {"-e", "brief.txt", "dora"}, "y\n", "", 0, "\"Dora\\x1b[6n Dritt <dora@example.org>\".\n"},
        {"forced", {"-e", "brief.txt", "dora", "+force"}, "", "", 0, "(+force)"},
        {"own key", {"-e", "brief.txt", "anna", "bernd"}, "", "", 0, ""},
    };
    for (const Case& c : cases) {
        d.config(c.config);
        const Outcome r = d.pgp(c.args, answering(c.typed));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.err;
        EXPECT_EQ(fileExists(d.path() + "brief.pgp"), c.exitCode == 0) << c.what;
        if (*c.said)
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << "\n" << r.err;
        else
            EXPECT_EQ(r.err.find("(y/N)"), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.what;
        EXPECT_EQ(d.workFiles(), std::vector<std::string>{}) << c.what;
        std::filesystem::remove(d.path() + "brief.pgp");
    }
}

TEST_F(Uncertified, CertifiedByTheUserNeedsNoQuestion)
{
    ASSERT_EQ(d.pgp({"-ks", "dora", "-u", "anna"}, answering("y\n", "anna")).exitCode, 0);
    const Outcome r = d.pgp({"-e", "brief.txt", "dora"}, answering(""));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("(y/N)"), std::string::npos) << r.err;
    EXPECT_TRUE(fileExists(d.path() + "brief.pgp"));
    // The certification taken back: the question again.
    ASSERT_EQ(d.pgp({"-krs", "dora"}, answering("y\n")).exitCode, 0);
    std::filesystem::remove(d.path() + "brief.pgp");
    EXPECT_EQ(d.pgp({"-e", "brief.txt", "dora"}, answering("")).exitCode, 21);
    EXPECT_FALSE(fileExists(d.path() + "brief.pgp"));
}

} // namespace
} // namespace zifran::standin::test
