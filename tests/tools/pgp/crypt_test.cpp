// Encrypting and decrypting through the built stand-in with real gpg1 rings.
#include "standin_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

namespace zifran::standin::test {
namespace {

using zifran::test::fileExists;
using zifran::test::readBytes;

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low eight bits of one draw, so zeros, line ends and bytes above 127 turn up as well.
std::string binaryBytes(std::size_t n)
{
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

// Clear signing drops trailing blanks, so the text has none; the dash line is escaped and restored.
const std::string kText = "Lieber Jörg,\nGrüße aus Köln.\n- Punkt eins\n\nAnna\n";

// Sets standard input alone, for answers to questions or for a gpg1 told to read its pass phrase
// from descriptor 0.
RunOptions input(std::string text)
{
    RunOptions o;
    o.stdinText = std::move(text);
    return o;
}

// The pass phrase travels on its own descriptor, ended by a newline, so standard input stays free
// for answers to questions. An empty phrase still sends a bare newline, which differs from a
// RunOptions without passFd.
RunOptions pass(const std::string& phrase, std::optional<std::string> input = std::nullopt)
{
    RunOptions o;
    o.passFd = phrase + "\n";
    o.stdinText = std::move(input);
    return o;
}

// One row drives a whole encryption and every decryption that must undo it. A null signer skips
// the signature check.
struct RoundTrip {
    const char* name;
    std::vector<std::string> encrypt; // option word and recipients; the file goes after the option word
    const char* encryptPass;
    const char* output;               // the file the stand-in must write
    std::vector<const char*> readers; // pass phrases that decrypt it (each alone)
    bool text;
    const char* signer; // a good signature must be reported
    // This is about what shows literally, not about secrecy: the signed_only row keeps true
    // although it is read with an empty pass phrase, because its armoured output does not contain
    // the text as written.
    bool hidden = true; // the content cannot be seen in the output
};

class EncryptDecrypt : public testing::TestWithParam<RoundTrip> {};

TEST_P(EncryptDecrypt, RoundTrip)
{
    const RoundTrip& r = GetParam();
    PgpDir d;
    const std::string content = r.text ? kText : binaryBytes(200000);
    d.write("brief.txt", content);
    // The file name goes in second place, so {"-esa", "bernd", "carl@example"} becomes -esa
    // brief.txt bernd carl@example. The word "0x{carl}" is a placeholder, replaced here because
    // the key ID is only obtained from Keys while the test runs.
    std::vector<std::string> args{r.encrypt[0], "brief.txt"};
    for (std::size_t i = 1; i < r.encrypt.size(); ++i)
        args.push_back(r.encrypt[i] == "0x{carl}" ? "0x" + Keys::get().shortId("carl") : r.encrypt[i]);
    const Outcome enc = d.pgp(args, pass(r.encryptPass));
    ASSERT_EQ(enc.exitCode, 0) << enc.err;
    ASSERT_TRUE(fileExists(d.path() + r.output)) << enc.err;
    const std::string cipher = readBytes(d.path() + r.output);
    // Compared with r.hidden instead of just expected absent, so the clear-signed row must show
    // its text. For binary content, 40 bytes from offset 1000 serve as the sample.
    EXPECT_EQ(cipher.find(r.text ? "Grüße aus Köln" : content.substr(1000, 40)) == std::string::npos, r.hidden);
    if (std::string(r.output).ends_with(".asc")) {
        EXPECT_EQ(cipher.rfind("-----BEGIN PGP ", 0), 0u);
    }
    // No row uses the w option, so the plain file has to survive.
    EXPECT_TRUE(fileExists(d.path() + "brief.txt"));

    // Each pass phrase is tried in a run of its own, which shows that every listed recipient can
    // read the message without the others.
    for (const char* reader : r.readers) {
        const Outcome dec = d.pgp({r.output, "-o", "zurueck.txt"}, pass(reader));
        ASSERT_EQ(dec.exitCode, 0) << reader << "\n" << dec.err;
        EXPECT_EQ(readBytes(d.path() + "zurueck.txt"), content) << reader;
        if (r.signer) {
            EXPECT_NE(dec.out.find(std::string("Good signature from user \"") + r.signer), std::string::npos)
                << dec.out;
        }
        // Without this the next reader would meet an existing output file and the question about
        // overwriting it.
        std::filesystem::remove(d.path() + "zurueck.txt");
    }
    EXPECT_TRUE(d.workFiles().empty());
}

// The output names follow the option word: rows with the letter a expect brief.asc, the others
// brief.pgp. The pass phrases of the test keys are the lower-case first names, which is why
// readers looks like a list of people.
const RoundTrip kRoundTrips[] = {
    {"public_key", {"-e", "bernd"}, "", "brief.pgp", {"bernd"}, false, nullptr},
    {"armored", {"-ea", "Bernd Brot"}, "", "brief.asc", {"bernd"}, false, nullptr},
    {"signed", {"-es", "BERND"}, "anna", "brief.pgp", {"bernd"}, false, "Anna"},
    {"several_recipients", {"-esa", "bernd", "carl@example"}, "anna", "brief.asc", {"bernd", "carl"}, false, "Anna"},
    {"by_key_id", {"-e", "0x{carl}"}, "", "brief.pgp", {"carl"}, false, nullptr},
    {"umlaut_user_id", {"-e", "ÄPFEL"}, "", "brief.pgp", {"anna"}, false, nullptr},
    {"text_mode", {"-eta", "bernd"}, "", "brief.asc", {"bernd"}, true, nullptr},
    {"conventional", {"-c"}, "geheim", "brief.pgp", {"geheim"}, false, nullptr},
    // PGPPASSFD serves both requests: the signing key's and the conventional one.
    {"conventional_signed_armored", {"-csa"}, "anna", "brief.asc", {"anna"}, false, "Anna"},
    {"clear_signed", {"-tsa", "bernd"}, "anna", "brief.asc", {""}, true, "Anna", false},
    {"signed_only", {"-sa"}, "anna", "brief.asc", {""}, true, "Anna"},
};

// The row's name becomes part of the test name, where googletest takes only letters, digits and
// underscores and wants each name once.
INSTANTIATE_TEST_SUITE_P(Methods, EncryptDecrypt, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTrip>& row) { return row.param.name; });

TEST(Encrypt, RecipientsFileWithCrLfBlankLinesAndComments)
{
    PgpDir d;
    d.write("brief.txt", kText);
    // Two usable entries among the noise: a name, and a key ID followed by blanks before its line
    // end. A carriage return or blank left on either would spoil the match, and both readers below
    // must succeed.
    d.write("empfang.lst", "bernd\r\n\r\n# Notiz\r\n0x" + Keys::get().shortId("carl") + "  \r\n\r\n");
    const Outcome enc = d.pgp({"-esa", "brief.txt", "-@" + d.path() + "empfang.lst"}, pass("anna"));
    ASSERT_EQ(enc.exitCode, 0) << enc.err;
    EXPECT_NE(enc.err.find("Including \"" + d.path() + "empfang.lst\"..."), std::string::npos) << enc.err;
    for (const char* reader : {"bernd", "carl"}) {
        // The reader's name doubles as the output name, so the two decryptions write different
        // files and neither asks about overwriting.
        const Outcome dec = d.pgp({"brief.asc", "-o", reader}, pass(reader));
        EXPECT_EQ(dec.exitCode, 0) << dec.err;
        EXPECT_EQ(readBytes(d.path() + reader), kText);
    }
}

// Every failure of an encryption: its exit code, and nothing written or wiped.
struct EncryptFailure {
    const char* name;
    std::vector<std::string> args;
    const char* passPhrase; // nullptr: no PGPPASSFD, standard input at its end
    int exitCode;
    const char* message;
};

class EncryptFails : public testing::TestWithParam<EncryptFailure> {};

// Runs one failing command in a fresh directory and then checks the exit code, the message and the
// files it must have left alone.
TEST_P(EncryptFails, WritesNothingAndKeepsThePlainFile)
{
    const EncryptFailure& f = GetParam();
    PgpDir d;
    d.write("brief.txt", kText);
    RunOptions o;
    if (f.passPhrase)
        o = pass(f.passPhrase);
    const Outcome r = d.pgp(f.args, o);
    EXPECT_EQ(r.exitCode, f.exitCode) << r.err;
    EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
    // Where the option word contains w, success would remove this file, so its unchanged content
    // shows that wiping waits for a finished encryption.
    EXPECT_EQ(readBytes(d.path() + "brief.txt"), kText);
    // Both endings are checked because the one used depends on whether the option word asks for
    // armour.
    for (const char* out : {"brief.pgp", "brief.asc"})
        EXPECT_FALSE(fileExists(d.path() + out)) << out;
    EXPECT_TRUE(d.workFiles().empty());
}

// The codes sort the failures: 20 for the signing key or its pass phrase, 21 for recipients, 2 for
// a file that is not there, 5 for arguments refused as such. In the first row two of three
// recipients are known, yet the one unknown name stops the whole command.
const EncryptFailure kEncryptFailures[] = {
    {"unknown_among_known",
     {"-esaw", "brief.txt", "bernd", "niemand", "carl"},
     "anna",
     21,
     "Key matching user ID 'niemand' not found"},
    {"wrong_signing_pass_phrase", {"-esw", "brief.txt", "bernd"}, "falsch", 20, "bad pass phrase"},
    {"no_terminal_for_the_pass_phrase", {"-esw", "brief.txt", "bernd"}, nullptr, 20, "no terminal"},
    {"no_recipient_and_no_terminal", {"-ew", "brief.txt"}, nullptr, 21, "No recipient given"},
    {"missing_recipients_file",
     {"-ew", "brief.txt", "-@fehlt.lst"},
     nullptr,
     2,
     "Cannot read recipients file 'fehlt.lst'"},
    {"unknown_signer",
     {"-esw", "brief.txt", "bernd", "-u", "niemand"},
     "anna",
     20,
     "Secret key for user ID 'niemand' not found"},
    {"missing_input", {"-ew", "fehlt.txt", "bernd"}, nullptr, 2, "File 'fehlt.txt' does not exist."},
    {"pass_phrase_on_command_line", {"-esaw", "brief.txt", "bernd", "-zanna"}, nullptr, 5, "-z is not supported"},
    {"bad_option_word", {"-eq", "brief.txt", "bernd"}, nullptr, 5, "'-eq' is no PGP command"},
    {"overlong_argument", {"-ew", "brief.txt", std::string(5000, 'x')}, nullptr, 5, "Argument too long"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EncryptFails, testing::ValuesIn(kEncryptFailures),
                         [](const testing::TestParamInfo<EncryptFailure>& row) { return row.param.name; });

TEST(Encrypt, WipeRemovesThePlainFileOnlyAfterSuccess)
{
    PgpDir d;
    d.write("brief.txt", kText);
    const Outcome r = d.pgp({"-ew", "brief.txt", "bernd"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fileExists(d.path() + "brief.txt"));
    // With brief.txt gone the message is the only copy, so this proves that the wiped text can be
    // recovered. The output is named after the message without .pgp, hence "brief" and not
    // "brief.txt".
    ASSERT_EQ(d.pgp({"brief.pgp"}, pass("bernd")).exitCode, 0);
    EXPECT_EQ(readBytes(d.path() + "brief"), kText);
}

TEST(Encrypt, DirectoryAndEmptyInput)
{
    PgpDir d;
    d.dir().mkdir("ordner");
    // A directory is refused with 3, unlike the 2 that a missing file gets.
    EXPECT_EQ(d.pgp({"-e", "ordner", "bernd"}).exitCode, 3);
    d.write("leer.txt", "");
    ASSERT_EQ(d.pgp({"-e", "leer.txt", "bernd"}).exitCode, 0);
    std::filesystem::remove(d.path() + "leer.txt");
    const Outcome dec = d.pgp({"leer.pgp"}, pass("bernd"));
    ASSERT_EQ(dec.exitCode, 0) << dec.err;
    // An empty plaintext must still produce a file, so its existence is asserted before its
    // content is compared.
    ASSERT_TRUE(fileExists(d.path() + "leer"));
    EXPECT_EQ(readBytes(d.path() + "leer"), "");
}

TEST(Encrypt, NamesWithBlanksUmlautsAndShellCharactersAreOnlyNames)
{
    PgpDir d;
    // If any part of the name were run by a shell, touch would create "gehackt". The quotes,
    // blanks, semicolon, pipe and star would split or change the name in an unquoted command line.
    const std::string name = "Brief an Jörg; $(touch gehackt) `touch gehackt` 'x' \"y\" & | *.txt";
    d.write(name, kText);
    const Outcome enc = d.pgp({"-e", name, "bernd"});
    ASSERT_EQ(enc.exitCode, 0) << enc.err;
    const std::string cipher = "Brief an Jörg; $(touch gehackt) `touch gehackt` 'x' \"y\" & | *.pgp";
    ASSERT_TRUE(fileExists(d.path() + cipher));
    std::filesystem::remove(d.path() + name);
    // -p restores the stored name beside the input, whatever directory the input is in.
    const std::string other = d.dir().mkdir("anderswo");
    // Renamed to x.pgp, the message no longer carries the original name on the outside, so -p can
    // only take it from the stored name within.
    std::filesystem::rename(d.path() + cipher, other + "x.pgp");
    const Outcome dec = d.pgp({"-p", other + "x.pgp"}, pass("bernd"));
    ASSERT_EQ(dec.exitCode, 0) << dec.err;
    EXPECT_EQ(readBytes(other + name), kText);
    // Both directories are searched, as a command run by accident could have either one as its
    // working directory.
    EXPECT_FALSE(fileExists(d.path() + "gehackt"));
    EXPECT_FALSE(fileExists(other + "gehackt"));
}

// A PGP directory holding brief.pgp, encrypted to Bernd and signed by Anna,
// and geheim.pgp, conventionally encrypted with "geheim".
class Decrypt : public testing::Test {
protected:
    // googletest builds a new fixture for each test, so every test gets its own directory and may
    // change it freely. A failed assertion here ends the setup and the test body is not run.
    void SetUp() override
    {
        d.write("brief.txt", kText);
        ASSERT_EQ(d.pgp({"-es", "brief.txt", "bernd"}, pass("anna")).exitCode, 0);
        ASSERT_EQ(d.pgp({"-c", "brief.txt", "-o", "geheim.pgp"}, pass("geheim")).exitCode, 0);
        // Removed only after both messages are made from it. Gone, it cannot be mistaken for a
        // decrypted result, and -p can restore brief.txt without a question about overwriting.
        std::filesystem::remove(d.path() + "brief.txt");
    }
    PgpDir d;
};

TEST_F(Decrypt, NamesTheOutputAsTheOldProgram)
{
    // No extension given: .asc, .pgp and .sig are tried.
    Outcome r = d.pgp({"brief"}, pass("bernd"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(d.path() + "brief"), kText);
    EXPECT_NE(r.out.find("Plaintext filename: brief"), std::string::npos) << r.out;
    // The file is called brief.pgp, so this also covers finding a name typed in another letter
    // case. The -o is needed because "brief" exists since the first run.
    r = d.pgp({"BRIEF.PGP", "-o", d.path() + "ziel.txt"}, pass("bernd"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(d.path() + "ziel.txt"), kText);
    // The output is brief.txt and not "geheim": with -p the name stored at encryption wins over
    // the name of the message file.
    r = d.pgp({"-p", "geheim.pgp"}, pass("geheim"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(d.path() + "brief.txt"), kText);
}

// The rows share one directory and run in order. The first three must leave "alt" in place for the
// next; the yes comes last because it replaces the content.
TEST_F(Decrypt, AsksBeforeOverwriting)
{
    d.write("brief", "alt");
    struct Row {
        const char* answers;
        int exitCode;
        const char* result; // in "brief"
    } rows[] = {
        {"", 3, "alt"},             // end of input: nothing is overwritten
        {"n\n\n", 3, "alt"},        // no, and no new name
        {"n\nneu.txt\n", 0, "alt"}, // no, and a new name
        {"y\n", 0, nullptr},        // yes
    };
    for (const Row& row : rows) {
        const Outcome r = d.pgp({"brief.pgp"}, pass("bernd", row.answers));
        EXPECT_EQ(r.exitCode, row.exitCode) << row.answers << r.err;
        EXPECT_NE(r.err.find("Output file 'brief' already exists.  Overwrite (y/N)? "), std::string::npos);
        // A null result stands for the decrypted text, so only the last row expects kText in
        // "brief".
        EXPECT_EQ(readBytes(d.path() + "brief"), row.result ? row.result : kText) << row.answers;
    }
    EXPECT_EQ(readBytes(d.path() + "neu.txt"), kText);
    EXPECT_TRUE(d.workFiles().empty());
}

TEST_F(Decrypt, EyesOnlyShowsTheTextAndSavesOnlyWhenAsked)
{
    Outcome r = d.pgp({"-m", "brief.pgp"}, pass("bernd", "n\n"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The verdict first, on standard output as PGP 2.6 has it, then the text.
    EXPECT_TRUE(r.out.ends_with("\n\nPlaintext message follows...\n" + std::string(30, '-') + "\n" + kText)) << r.out;
    EXPECT_TRUE(r.out.starts_with("Key for user ID: ")) << r.out;
    EXPECT_NE(r.err.find("Save this file permanently (y/N)? "), std::string::npos);
    EXPECT_FALSE(fileExists(d.path() + "brief"));
    // The same command answered with y writes the file, so the missing file above was due to the
    // answer n.
    r = d.pgp({"-m", "brief.pgp"}, pass("bernd", "y\n"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(d.path() + "brief"), kText);
    EXPECT_TRUE(d.workFiles().empty());
}

// Names that differ only in letter case: the one typed exactly as it exists
// is taken; a spelling of neither is refused naming both, never taken as missing.
TEST(Encrypt, NameMatchingTwoFilesIsAmbiguous)
{
    PgpDir d;
    d.dir().mkdir("Post");
    // The pairs are separate files only on a file system that distinguishes letter case; elsewhere
    // the second write would replace the first.
    d.write("Post/UP.TXT", kText);
    d.write("Post/up.txt", "klein");
    d.write("Post/M.PGP", "eins");
    d.write("Post/m.pgp", "zwei");
    // The second row also misspells the directory, which is matched without regard to case, and
    // wants the German wording. In the third no extension is typed: .pgp is added, and Post/M.pgp
    // then fits both M.PGP and m.pgp.
    const struct {
        std::vector<std::string> args;
        const char* config;
        const char* message;
    } rows[] = {
        {{"-ew", "Post/Up.txt", "bernd"}, "", "The name 'Post/Up.txt' is ambiguous: 'Post/UP.TXT', 'Post/up.txt'."},
        {{"-ew", "post/up.txt", "bernd"},
         "LANGUAGE = de\n",
         "Der Name 'post/up.txt' ist mehrdeutig: 'Post/UP.TXT', 'Post/up.txt'."},
        {{"Post/M"}, "", "The name 'Post/M.pgp' is ambiguous: 'Post/M.PGP', 'Post/m.pgp'."},
    };
    for (const auto& row : rows) {
        // Written anew for every row, so the German setting of the second does not carry over to
        // the third.
        d.config(row.config);
        const Outcome r = d.pgp(row.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    }
    // The commands carried the w option, so both files still having their content shows that
    // neither was picked and wiped.
    EXPECT_EQ(readBytes(d.path() + "Post/UP.TXT"), kText);
    EXPECT_EQ(readBytes(d.path() + "Post/up.txt"), "klein");
    for (const char* out : {"Post/UP.pgp", "Post/up.pgp", "Post/Up.pgp", "Post/m", "Post/M"})
        EXPECT_FALSE(fileExists(d.path() + out)) << out;

    d.config("");
    // Typed exactly as it exists, the name is no longer ambiguous although up.txt is still there,
    // and the output keeps its capitals.
    const Outcome exact = d.pgp({"-e", "Post/UP.TXT", "bernd"});
    EXPECT_EQ(exact.exitCode, 0) << exact.err;
    EXPECT_TRUE(fileExists(d.path() + "Post/UP.pgp"));
    EXPECT_FALSE(fileExists(d.path() + "Post/up.pgp"));
    EXPECT_EQ(readBytes(d.path() + "Post/up.txt"), "klein");
}

struct DecryptFailure {
    const char* name;
    std::vector<std::string> args;
    const char* passPhrase;
    int exitCode;
    const char* message;
    // gpg's own lines follow the stand-in's, which names the failure only in
    // general words; else there are none.
    bool gpgReasons = false;
};

class DecryptFails : public testing::TestWithParam<DecryptFailure> {};

// Prepares every kind of input the rows may name, so a row needs only its arguments. All messages
// are made before the failing command runs.
TEST_P(DecryptFails, LeavesNoOutputFile)
{
    const DecryptFailure& f = GetParam();
    PgpDir d;
    d.write("brief.txt", kText);
    ASSERT_EQ(d.pgp({"-es", "brief.txt", "bernd"}, pass("anna")).exitCode, 0);
    ASSERT_EQ(d.pgp({"-c", "brief.txt", "-o", "geheim.pgp"}, pass("geheim")).exitCode, 0);
    // XOR with a non-zero value changes each of the 16 bytes for certain. They lie in the middle,
    // for example bytes 200 to 215 of a 400-byte message, so the start still looks like a proper
    // PGP message.
    std::string damaged = readBytes(d.path() + "brief.pgp");
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 16; ++i)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    d.write("kaputt.pgp", damaged);
    d.write("keinpgp.pgp", "Das ist kein PGP.\n");
    std::filesystem::remove(d.path() + "brief.txt");

    const Outcome r = d.pgp(f.args, f.passPhrase ? pass(f.passPhrase) : RunOptions{});
    EXPECT_EQ(r.exitCode, f.exitCode) << r.err;
    const std::size_t said = r.err.find(f.message);
    EXPECT_NE(said, std::string::npos) << r.err;
    const std::size_t gpg = r.err.find("gpg: ");
    EXPECT_EQ(gpg != std::string::npos, f.gpgReasons) << r.err;
    if (f.gpgReasons) {
        EXPECT_GT(gpg, said) << r.err;
    }
    // These are the names the rows' messages would decrypt to, plus the "ziel" given with -o.
    for (const char* out : {"brief", "geheim", "kaputt", "keinpgp", "ziel"})
        EXPECT_FALSE(fileExists(d.path() + out)) << out;
    EXPECT_TRUE(d.workFiles().empty());
}

// A wrong pass phrase ends with 31 for a message to a public key but with 32 for a conventional
// one, the code a damaged message gets too. The codes 1, 2 and 3 tell apart a file that is not
// PGP, one that is missing and one that is a directory.
const DecryptFailure kDecryptFailures[] = {
    {"wrong_pass_phrase", {"brief.pgp"}, "falsch", 31, "bad pass phrase"},
    {"wrong_conventional_pass_phrase", {"geheim.pgp", "-o", "ziel"}, "falsch", 32, "bad pass phrase"},
    {"no_terminal", {"brief.pgp"}, nullptr, 31, "no terminal"},
    {"damaged", {"kaputt.pgp"}, "bernd", 32, "damaged", true},
    {"not_pgp", {"keinpgp.pgp"}, nullptr, 1, "is not a PGP file"},
    {"missing", {"fehlt.pgp"}, nullptr, 2, "File 'fehlt.pgp' does not exist."},
    {"directory", {"/tmp"}, nullptr, 3, "'/tmp' is not a file."},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecryptFails, testing::ValuesIn(kDecryptFailures),
                         [](const testing::TestParamInfo<DecryptFailure>& row) { return row.param.name; });

// gpg's own lines reach the terminal with VERBOSE = 2, the session key a
// second pass needs still left out; below, a key file gpg refuses in part
// has its reasons said once, after the stand-in's own line.
TEST(GpgLines, ShownWhenVerboseAndAfterAGeneralFailure)
{
    PgpDir d;
    d.write("brief.txt", kText);
    ASSERT_EQ(d.pgp({"-esa", "brief.txt", "bernd", "-o", "m.asc"}, pass("anna")).exitCode, 0);
    // The setting is given on the command line in the form +keyword=value, so no configuration
    // file is needed.
    const Outcome verbose = d.pgp({"m.asc", "-o", "aus", "+verbose=2"}, pass("bernd"));
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("gpg: "), std::string::npos) << verbose.err;
    EXPECT_EQ(verbose.err.find("session key"), std::string::npos) << verbose.err;

    // A newer (version 4) key whose user ID nothing signs: gpg1 refuses it.
    std::string n(128, '\x5a');
    n[0] = '\xc3';
    // The explicit lengths 8 and 3 are required: the literals contain zero bytes, at which a plain
    // C string would end.
    const std::string body = std::string("\x04\x5f\x00\x00\x00\x01\x04\x00", 8) + n + std::string("\x00\x05\x11", 3);
    const std::string userId = "Ohne Unterschrift";
    // The lengths are computed from the parts: the body has 8 + 128 + 3 = 139 bytes, written as a
    // high byte 0 and a low byte 139. The user ID's length takes a single byte, 17 here, so a
    // longer ID must stay below 256.
    d.write("keys.asc", std::string("\x99") + static_cast<char>(body.size() >> 8) +
                            static_cast<char>(body.size() & 0xff) + body + "\xb4" + static_cast<char>(userId.size()) +
                            userId);
    const Outcome added = d.pgp({"-ka", "keys.asc"});
    EXPECT_NE(added.exitCode, 0);
    const std::string reason = ": no valid user IDs";
    const std::size_t failed = added.err.find("Adding keys from 'keys.asc' failed.");
    EXPECT_NE(failed, std::string::npos) << added.err;
    EXPECT_GT(added.err.find(reason), failed) << added.err;
    EXPECT_EQ(added.err.find(reason), added.err.rfind(reason)) << added.err;
    EXPECT_EQ(added.err.find("gpg: "), added.err.find("gpg: ", failed)) << added.err;
}

// A message encrypted to Bernd whose signature by Anna is over another
// text: the bad signature is said as PGP 2.6 said it, with the time it was
// made, which gpg tells only of a good one.
TEST(BadSignature, InsideAMessageSaysWhenItWasMade)
{
    PgpDir d;
    d.write("echt.txt", "Echt\n");
    d.write("falsch.txt", "Falsch\n");
    // The message is assembled with gpg1 itself, since a signature that does not fit its text
    // cannot be had by simply signing.
    ASSERT_EQ(Gpg1(d.path(), {"--batch", "--passphrase", "anna", "-u", "anna", "--detach-sign", "-o", d.path() + "sig",
                              d.path() + "echt.txt"})
                  .exitCode,
              0);
    ASSERT_EQ(Gpg1(d.path(), {"-z", "0", "--store", "-o", d.path() + "lit", d.path() + "falsch.txt"}).exitCode, 0);
    // A signature packet followed by a literal packet has the form of a signed message. The
    // signature is over "Echt", the literal holds "Falsch", and --no-literal below makes gpg1
    // encrypt these packets as they are instead of wrapping them as file content.
    d.write("packets", readBytes(d.path() + "sig") + readBytes(d.path() + "lit"));
    ASSERT_EQ(Gpg1(d.path(), {"--trust-model", "always", "--no-literal", "--encrypt", "-r", "bernd", "-o",
                              d.path() + "m.pgp", d.path() + "packets"})
                  .exitCode,
              0);
    const Outcome listed = Gpg1(d.path(), {"--list-packets", d.path() + "sig"});
    const std::size_t created = listed.out.find("created ");
    ASSERT_NE(created, std::string::npos) << listed.out;
    // The 8 skips "created " to reach the seconds, and atoll stops at the first character that is
    // no digit. The time is then rounded to the nearest minute: 89 seconds give (89 + 30) / 60 *
    // 60 = 60, while 90 give 120.
    const std::time_t made = (std::atoll(listed.out.c_str() + created + 8) + 30) / 60 * 60;
    std::tm tm{};
    ::gmtime_r(&made, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y/%m/%d %H:%M", &tm);

    const Outcome r = d.pgp({"m.pgp", "-o", "aus"}, pass("bernd"));
    // The message decrypts, so the code is 30 for the signature and not one of the decryption
    // codes 31 or 32.
    EXPECT_EQ(r.exitCode, 30) << r.err;
    EXPECT_NE(r.out.find("WARNING: Bad signature, doesn't match file contents!\n\nBad signature from user \"Anna "
                         "Arbeit <anna@work.example>\".\nSignature made " +
                         std::string(when) + " GMT using 1024-bit key, key ID " + Keys::get().shortId("anna") + "\n"),
              std::string::npos)
        << r.err;
}

// gpg1 asks again after a wrong pass phrase; one from PGPPASSFD would only
// be refused again, so it is given once. A gpg1 on PATH logs every answer
// on its command descriptor.
TEST(PassPhraseFromFd, ARefusedOneIsGivenOnlyOnce)
{
    zifran::test::TempDir bin("zifran-gpg1-log");
    // Calls without --command-fd go straight to the real gpg1, by its full path so that the
    // wrapper does not find itself on PATH. Otherwise gpg1 reads its commands from descriptor 0,
    // fed by a tee that copies them from the original descriptor into the log. The tee's side
    // closes its copy of the status descriptor first, since a reader of that pipe sees its end
    // only when every writer has closed it.
    const std::string wrapper = bin.write("gpg1", R"(#!/bin/bash
args=() fd= status=
while (($#)); do
  case $1 in
    --command-fd) fd=$2; args+=(--command-fd 0); shift 2 ;;
    --status-fd) status=$2; args+=("$1" "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
[ -n "$fd" ] || exec /usr/bin/gpg1 "${args[@]}"
exec /usr/bin/gpg1 "${args[@]}" < <(exec {status}>&- 2>/dev/null; tee -a "$ZIFRAN_GPG1_LOG" <&"$fd")
)");
    ::chmod(wrapper.c_str(), 0755);
    PgpDir d;
    d.write("brief.txt", kText);
    ASSERT_EQ(d.pgp({"-e", "brief.txt", "bernd"}).exitCode, 0);
    // One row for each use of a secret key, decrypting and signing, with the exit code that a
    // refused pass phrase has there.
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } rows[] = {
        {{"brief.pgp", "-o", "ziel"}, 31},
        {{"-s", "brief.txt", "-u", "anna", "-o", "signiert"}, 20},
    };
    for (const auto& row : rows) {
        const std::string log = bin.path() + "antworten";
        // The wrapper appends, so the answers of the row before would otherwise be counted again.
        std::filesystem::remove(log);
        RunOptions o = pass("falsch");
        o.env["PATH"] = bin.path() + ":" + std::getenv("PATH");
        o.env["ZIFRAN_GPG1_LOG"] = log;
        const Outcome r = d.pgp(row.args, o);
        EXPECT_EQ(r.exitCode, row.exitCode) << row.args[0] << r.err;
        const std::string answers = readBytes(log);
        std::size_t asked = 0, given = 0;
        // Each complete line is one answer to gpg1; those equal to the whole pass phrase are
        // counted separately.
        for (std::size_t at = 0, end; (end = answers.find('\n', at)) != std::string::npos; at = end + 1) {
            ++asked;
            given += answers.compare(at, end - at, "falsch") == 0;
        }
        // More than one answer shows that the wrapper saw gpg1 go on asking; without that, a pass
        // phrase given once would prove nothing.
        EXPECT_GT(asked, 1u) << row.args[0] << ": gpg1 asked again\n" << answers;
        EXPECT_EQ(given, 1u) << row.args[0] << "\n" << answers;
    }
}

TEST(Verify, SeparateSignatureIsCheckedWithoutOutput)
{
    PgpDir d;
    d.write("brief.txt", kText);
    ASSERT_EQ(Gpg1(d.path(),
                   {"--batch", "--passphrase-fd", "0", "-o", d.path() + "brief.txt.sig", "--detach-sign",
                    d.path() + "brief.txt"},
                   input("anna\n"))
                  .exitCode,
              0);
    // No file is named and no input given: the signed file is found by dropping .sig from the name
    // of the signature.
    Outcome r = d.pgp({"brief.txt.sig"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Separate signature checked"), std::string::npos) << r.err;
    // Under another name the signed file is asked for.
    std::filesystem::rename(d.path() + "brief.txt.sig", d.path() + "brief.sig");
    r = d.pgp({"brief.sig"}, input("brief.txt\n"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // With no answer to the question the signature stays unchecked, and that must not count as
    // success.
    r = d.pgp({"brief.sig"});
    EXPECT_EQ(r.exitCode, 30) << r.err;
    // The code is 30 as for the unanswered question above, so the text "Bad signature" is needed
    // to show that the file was really compared.
    d.write("brief.txt", kText + "geändert");
    r = d.pgp({"brief.sig"}, input("brief.txt\n"));
    EXPECT_EQ(r.exitCode, 30) << r.err;
    EXPECT_NE(r.out.find("Bad signature"), std::string::npos) << r.out;
    EXPECT_TRUE(d.workFiles().empty());
}

} // namespace

// A new conventional pass phrase is typed twice; after a typo it is asked
// again, three times at most, and then nothing is written.
TEST(NewPassPhrase, IsAskedTwiceAndAgainAfterAMismatch)
{
    PgpDir d;
    d.write("brief.txt", kText);
    // Neither prompt contains the other, so a search for the first cannot hit the second; the last
    // search for it below relies on that.
    const std::string ask = "Enter pass phrase: ", again = "Enter same pass phrase again: ";
    // Each pair is a prompt to wait for and the line typed in reply. "geheln" is the typo, after
    // which the first prompt must return, not just the repetition.
    TerminalRun r = RunOnTerminal(d, {"-c", "brief.txt", "-o", "neu.pgp"},
                                  {{ask, "geheim"}, {again, "geheln"}, {ask, "geheim"}, {again, "geheim"}});
    ASSERT_EQ(r.exitCode, 0) << r.seen;
    EXPECT_NE(r.seen.find("Error: pass phrases were different."), std::string::npos) << r.seen;
    // Decrypting with "geheim" shows that the second, matching pair was used.
    const Outcome dec = d.pgp({"neu.pgp", "-o", "zurueck.txt"}, pass("geheim"));
    ASSERT_EQ(dec.exitCode, 0) << dec.err;
    EXPECT_EQ(readBytes(d.path() + "zurueck.txt"), kText);

    // Three pairs that all differ use up the attempts; no fourth prompt is scripted.
    r = RunOnTerminal(d, {"-c", "brief.txt", "-o", "nie.pgp"},
                      {{ask, "a"}, {again, "b"}, {ask, "c"}, {again, "d"}, {ask, "e"}, {again, "f"}});
    EXPECT_NE(r.exitCode, 0) << r.seen;
    std::size_t differ = 0;
    for (std::size_t at = r.seen.find("pass phrases were different"); at != std::string::npos;
         at = r.seen.find("pass phrases were different", at + 1))
        ++differ;
    EXPECT_EQ(differ, 3u) << r.seen;
    EXPECT_EQ(r.seen.find(ask, r.seen.rfind("pass phrases were different")), std::string::npos) << r.seen;
    EXPECT_FALSE(fileExists(d.path() + "nie.pgp"));
    EXPECT_TRUE(d.workFiles().empty());
}

} // namespace zifran::standin::test
