// The terminal lines PGP 2.6 users and mail programs act on, from facts,
// against what the real PGP 2.6.3 printed for the same messages and keys
// (tests/data/pgp263/speech-*.out) and, where PGP263 names it, prints now.
#include "tools/pgp/pgp2/speech/speech.h"

#include "tools/pgp/pgp2/armor.h"

#include "pgp2_test_support.h"
#include "tools/pgp/messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

namespace zifran::pgp2::speech {
namespace {

using test::Fixture;
using test::InterfaceLines;
using test::kData;

// User ID, bits, full key ID, time of creation in seconds since 1970. The spoken lines show only
// the last eight digits of the key ID, here 1B58F87D, and the time as a date.
const KeyFacts kAustin{"austin@umich.edu", 1024, "14C9F9581B58F87D", 996844294};
const KeyFacts kTaustin{"taustin@eecs.umich.edu", 768, "77EA5ADB1E974D89", 996843953};
const KeyFacts kPrz{"Philip R. Zimmermann <prz@acm.org>", 1024, "657984B8C7A966DD", 737961600};
// When austin signed the messages of tests/data/pgp263 (00:37:48 GMT).
constexpr std::int64_t kSigned = 1799023068;

// The two flags are separate: `good` is the verdict on the signature, `certified` whether the key
// is known to belong to austin. A bad signature can come from an uncertified key, and a row below
// has that.
SignatureFacts ByAustin(bool good, bool certified = true)
{
    return {good, kAustin.userId, kAustin.bits, kAustin.keyId, kSigned, certified};
}

// One call of PGP 2.6 and the facts that should lead to the lines it printed. The rows are filled
// in by position, so a new field belongs at the end, with a default.
struct Case {
    std::string name; // tests/data/pgp263/speech-NAME.out
    std::vector<std::string> args;
    // A function and not a finished list, so that the same facts can be spoken in English and in
    // German.
    std::function<Lines(bool german)> lines;
    std::string phrase = "this is a test";
    std::vector<std::string> prepare{}; // run first, in the same directory
    // Chooses the filter in InterfaceLines: the summary of -ka if true, the verdict and file lines
    // if not.
    bool summaryOnly = false;
    bool stranger = false; // no secret keys, and only austin's public key, added anew: not certified
    bool asked = false;    // the pass phrase typed on a terminal: recorded only (it drops what is typed ahead)
};

Lines Joined(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Used both as a row's own command and as the prepare step of other rows; changing it changes what
// those rows start from.
const std::vector<std::string> kAddKeys{"-ka", "keys.asc", "+batchmode"};

// Built at the first call and kept, so the reference stays valid.
const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases{
        {"read-e",
         {"brief-e.pgp", "-o", "out"},
         [](bool g) {
             // Reading takes the key that decrypts, the signature and the file written; an empty
             // place means that there was none. Here the message is encrypted but not signed.
             return Reading({kTaustin, {}, "out"}, g);
         }},
        {"read-es",
         {"brief-es.pgp", "-o", "out"},
         [](bool g) {
             // Encrypted and signed: taustin's key opens the message, and the signature inside is
             // austin's.
             return Reading({kTaustin, ByAustin(true), "out"}, g);
         }},
        {"read-sa",
         {"brief-sa.asc", "-o", "out"},
         [](bool g) {
             return Reading({{}, ByAustin(true), "out"}, g);
         }},
        {"read-sta",
         {"brief-sta.asc", "-o", "out"},
         [](bool g) {
             return Reading({{}, ByAustin(true), "out"}, g);
         }},
        {"read-sta-bad",
         {"brief-sta-bad.asc", "-o", "out"},
         [](bool g) {
             return Reading({{}, ByAustin(false), "out"}, g);
         }},
        {"read-sig",
         {"brief.sig", "brief.txt"},
         [](bool g) {
             // A detached signature writes no file, so the third place is empty.
             return Reading({{}, ByAustin(true), {}}, g);
         }},
        {"read-sba",
         {"brief-sba.asc", "brief.txt"},
         [](bool g) {
             return Reading({{}, ByAustin(true), {}}, g);
         }},
        {"read-sig-bad",
         {"brief.sig", "brief-changed.txt"},
         [](bool g) {
             return Reading({{}, ByAustin(false), {}}, g);
         }},
        {"read-sa-uncertified",
         {"brief-sa.asc", "-o", "out"},
         [](bool g) {
             // After the lines come phrase, prepare, summaryOnly and stranger, by position. The
             // first three repeat the defaults only to reach the last.
             return Reading({{}, ByAustin(true, false), "out"}, g);
         },
         "this is a test",
         {},
         false,
         true},
        {"read-sta-bad-uncertified",
         {"brief-sta-bad.asc", "-o", "out"},
         [](bool g) {
             return Reading({{}, ByAustin(false, false), "out"}, g);
         },
         "this is a test",
         {},
         false,
         true},
        {"read-e-asked",
         {"brief-e.pgp", "-o", "out"},
         [](bool g) {
             // The key is named before the pass phrase is asked for, so its lines come from
             // PassPhraseKey. Reading is then given no key, or they would appear twice.
             return Joined(PassPhraseKey(kTaustin, g), Reading({{}, {}, "out"}, g));
         },
         "",
         {},
         false,
         false,
         true},
        {"sa-asked",
         {"-sa", "brief.txt", "-u", "austin"},
         [](bool g) { return Joined(PassPhraseKey(kAustin, g), Encryption({}, Written::Armored, "brief.txt.asc", g)); },
         "",
         {},
         false,
         false,
         true},
        {"read-c",
         {"brief-c.pgp", "-o", "out"},
         [](bool g) {
             // Encrypted with a pass phrase alone: there is no key to name and no signature, only
             // the file. The row brings its own phrase.
             return Reading({{}, {}, "out"}, g);
         },
         "geheim"},
        {"e",
         {"-e", "brief.txt", "taustin"},
         [](bool g) { return Encryption({{kTaustin}}, Written::Ciphertext, "brief.txt.pgp", g); }},
        {"ea",
         {"-ea", "brief.txt", "taustin", "austin"},
         [](bool g) {
             // The recipients are in the order of the command line, which is the order in which
             // their lines are expected.
             return Encryption({{kTaustin}, {kAustin}}, Written::Armored, "brief.txt.asc", g);
         }},
        {"es",
         {"-es", "brief.txt", "taustin", "-u", "austin"},
         [](bool g) { return Encryption({{kTaustin}}, Written::Ciphertext, "brief.txt.pgp", g); }},
        {"s",
         {"-s", "brief.txt", "-u", "austin"},
         [](bool g) { return Encryption({}, Written::Signature, "brief.txt.pgp", g); }},
        {"sa",
         {"-sa", "brief.txt", "-u", "austin"},
         [](bool g) { return Encryption({}, Written::Armored, "brief.txt.asc", g); }},
        {"sta",
         {"-sta", "brief.txt", "-u", "austin"},
         [](bool g) { return Encryption({}, Written::ClearSigned, "brief.txt.asc", g); }},
        {"sb",
         {"-sb", "brief.txt", "-u", "austin"},
         [](bool g) { return Encryption({}, Written::Signature, "brief.txt.sig", g); }},
        {"c",
         {"-c", "brief.txt"},
         [](bool g) { return Encryption({}, Written::Ciphertext, "brief.txt.pgp", g); },
         "geheim"},
        {"e-uncertified",
         {"-e", "brief.txt", "prz", "taustin", "+batchmode"},
         [](bool g) {
             // The false marks prz's key as not certified, while taustin's keeps the default.
             // keys.asc is added to the ring before this command runs.
             return Encryption({{kPrz, false}, {kTaustin}}, Written::Ciphertext, "brief.txt.pgp", g);
         },
         "this is a test",
         kAddKeys},
        {"ka-keys",
         kAddKeys,
         [](bool g) {
             // The first number counts new keys and the third new user IDs. A count of 0 gets no
             // line of its own.
             return KeysAdded({20, 0, 0, 0}, g);
         },
         "",
         {},
         true},
        {"ka-more",
         {"-ka", "ka-more.asc", "+batchmode"},
         [](bool g) {
             return KeysAdded({20, 1, 1, 0}, g);
         },
         "",
         {},
         true},
        {"ka-revoked",
         {"-ka", "ka-revoked.asc", "+batchmode"},
         [](bool g) {
             return KeysAdded({20, 0, 1, 1}, g);
         },
         "",
         {},
         true},
        {"ka-nothing", kAddKeys, [](bool g) { return KeysAdded({}, g); }, "", kAddKeys, true},
    };
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would show the row as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class Pgp263Lines : public ::testing::TestWithParam<Case> {};

// What the real program printed then, for the same facts.
TEST_P(Pgp263Lines, EqualTheRecordedOnes)
{
    const Case& c = GetParam();
    const Lines real = InterfaceLines(Fixture("speech-" + c.name + ".out"), c.summaryOnly);
    // An empty list means that the recording or the filter is wrong; stopping here says so more
    // plainly than a failed comparison.
    ASSERT_FALSE(real.empty()) << "speech-" << c.name << ".out holds none of the lines";
    EXPECT_EQ(c.lines(false), real);
}

// What the real program prints now, run on the same files.
TEST_P(Pgp263Lines, EqualTheLiveProgramsLines)
{
    const std::optional<std::string> program = test::RealPgp::Program();
    if (!program)
        GTEST_SKIP() << test::kNoPgp263;
    const Case& c = GetParam();
    if (c.asked)
        GTEST_SKIP() << "the pass phrase is typed on a terminal here: checked against the recorded output only";
    const test::RealPgp real(*program);
    // The RealPgp constructor brings only the key rings and the random seed. The messages and key
    // files that the rows name have to be copied in as well.
    for (const char* f : {"brief.txt", "brief-changed.txt", "brief-e.pgp", "brief-es.pgp", "brief-sa.asc",
                          "brief-sta.asc", "brief-sta-bad.asc", "brief.sig", "brief-sba.asc", "brief-c.pgp", "keys.asc",
                          "ka-more.asc", "ka-revoked.asc"})
        std::filesystem::copy_file(kData + f, real.dir().path() + f);
    // Has to come before the prepare step and the command itself: the constructor has already
    // copied both rings, and the row needs a public ring that holds austin's key only as just
    // added.
    if (c.stranger) {
        std::filesystem::remove(real.dir().path() + "pubring.pgp");
        std::filesystem::remove(real.dir().path() + "secring.pgp");
        std::filesystem::copy_file(kData + "austin-pub.asc", real.dir().path() + "austin-pub.asc");
        ASSERT_EQ(real.run({"-ka", "austin-pub.asc", "+batchmode"}).exitCode, 0);
    }
    // A failed preparation ends the test here, since the command would otherwise run on the wrong
    // ring and the difference in its lines would mislead.
    if (!c.prepare.empty()) {
        ASSERT_EQ(real.run(c.prepare).exitCode, 0);
    }
    const standin::test::Outcome out = real.run(c.args, c.phrase);
    // Only the filtered lines are compared; the full output is shown on failure, as the filter may
    // have dropped the line that explains it.
    EXPECT_EQ(c.lines(false), InterfaceLines(out.out, c.summaryOnly)) << out.out;
}

// In German no interface line stays English, and blank lines part the
// same blocks.
TEST_P(Pgp263Lines, HaveGermanCounterparts)
{
    const Case& c = GetParam();
    const Lines english = c.lines(false);
    const Lines german = c.lines(true);
    // Words that give away an English line. The \b on both sides of "signature" let the German
    // "Signatur" and "Signaturen" through.
    static const std::regex kEnglish("Key for|key ID|\\b[Ss]ignature\\b|file:|filename|Keyfile|new key|WARNING|"
                                     "belongs to|No new");
    ASSERT_FALSE(german.empty());
    for (const std::string& line : german)
        EXPECT_FALSE(std::regex_search(line, kEnglish)) << line;
    // Blank lines separate the blocks, so equal counts show that no block was lost, added or run
    // together in the translation.
    EXPECT_EQ(std::count(german.begin(), german.end(), ""), std::count(english.begin(), english.end(), ""));
}

INSTANTIATE_TEST_SUITE_P(Cases, Pgp263Lines, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& row) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so read-sta-bad becomes read_sta_bad. Names of rows must
                             // still differ after that change.
                             std::string name = row.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(Pgp2Speech, GermanIsTheStandInsOwn)
{
    // The expected lines show the order: key, then the warning of a bad signature, then the
    // verdict with its time, then the file. The time is rounded, 00:37:48 to 00:38, and the key
    // IDs are cut to eight digits.
    EXPECT_EQ(Reading({kTaustin, ByAustin(false), "brief.txt"}, true),
              (Lines{"Schlüssel für Benutzer-ID: taustin@eecs.umich.edu",
                     "768-Bit-Schlüssel, Schlüssel-ID 1E974D89, erzeugt am 2001/08/03",
                     standin::Say(standin::Msg::BadSignature, true), "",
                     "Falsche Signatur von Benutzer \"austin@umich.edu\".",
                     "Signatur vom 2027/01/04 00:38 GMT mit 1024-Bit-Schlüssel, Schlüssel-ID 1B58F87D", "",
                     standin::Say(standin::Msg::PlaintextFile, true, {"brief.txt"})}));
    // The numbers are set right-aligned in four columns, 3 after three spaces and 12 after two.
    // The two zero counts leave no line.
    EXPECT_EQ(KeysAdded({3, 0, 12, 0}, true),
              (Lines{"Die Schlüsseldatei enthält:", "   3 neue(r) Schlüssel", "  12 neue Benutzer-ID(s)"}));
}

// PGP 2.6 gives a signature's time to the nearest minute (00:37:48 is shown
// 00:38, 01:19:27 01:19), across midnight too.
TEST(Pgp2Speech, SignatureTimeToTheNearestMinute)
{
    // 48 seconds go up to the next minute and 27 go down. In the last row one second is missing to
    // midnight, so the date changes along with the hour.
    const struct {
        std::int64_t made;
        const char* shown;
    } rows[] = {
        {kSigned, "2027/01/04 00:38"},
        {1799025567, "2027/01/04 01:19"}, // 01:19:27
        {1799020799, "2027/01/04 00:00"}, // 23:59:59 the day before
    };
    for (const auto& r : rows) {
        SignatureFacts s = ByAustin(true);
        s.made = r.made;
        // The time is in the last line of the verdict for a good signature by a certified key,
        // which is why back() finds it.
        EXPECT_EQ(SignatureVerdict(s, false).back(),
                  "Signature made " + std::string(r.shown) + " GMT using 1024-bit key, key ID 1B58F87D");
    }
}

// A user ID or file name from outside makes no line of its own and sends no
// control to the terminal, in either language.
TEST(Pgp2Speech, OutsideTextCannotControlTheTerminal)
{
    // Holds a line feed, an escape sequence that clears the screen, a carriage return and a bell.
    // Let through as it is, the text would put a forged verdict of a good signature at the
    // terminal.
    const std::string hostile = "Eve\n\x1b[2JGood signature from user \"Alice\".\r\x07";
    const KeyFacts key{hostile, 1024, "0011223344556677", 0};
    const SignatureFacts signature{false, hostile, 1024, "0011223344556677", 0};
    for (const bool german : {false, true}) {
        // The lines for the key come first in `all`; the check of all.front() below depends on
        // that.
        Lines all = KeyForUserId(key, german);
        for (const Lines& more : {UncertifiedKey(hostile, german), SignatureVerdict(signature, german),
                                  Lines{FileWritten(Written::Plaintext, hostile, german),
                                        FileWritten(Written::Signature, hostile, german)}})
            all.insert(all.end(), more.begin(), more.end());
        for (const std::string& line : all) {
            // These are the raw control bytes in `hostile`; none may be left in a line, whichever
            // function made it.
            EXPECT_EQ(line.find_first_of(std::string("\n\r\x1b\x07", 4)), std::string::npos) << line;
            // rfind with position 0 matches only at the start of the line. The forged words may
            // stand inside a line, after the program's own text, but must not open one.
            EXPECT_NE(line.rfind("Good signature", 0), 0u) << line;
        }
        // Control bytes are spelled out as \x and two hex digits, so LF becomes \x0a and the bell
        // \x07. The printable rest, quotes included, is kept, and so the name can still be
        // recognised.
        EXPECT_EQ(all.front(), std::string(german ? "Schlüssel für Benutzer-ID: " : "Key for user ID: ") +
                                   "Eve\\x0a\\x1b[2JGood signature from user \"Alice\".\\x0d\\x07");
    }
}

// Reads the ring as of one day after austin signed (86400 seconds), not by the machine's clock, so
// the outcome does not hang on the day the tests run.
std::vector<standin::RingKey> RingKeys(const std::string& bytes)
{
    standin::ReadOptions options;
    options.now = kSigned + 86400;
    return standin::ParseKeyRing(bytes, options).keys;
}

// Each armour block of a key file, as PGP 2.6 reads them one after another.
std::vector<std::vector<standin::RingKey>> KeyFileBlocks(const std::string& text)
{
    std::vector<std::vector<standin::RingKey>> blocks;
    // Each read goes on where the block before it ended. The first result that is not a whole
    // block ends the loop, and after the last block that is NoArmor.
    for (ArmorRead r = ReadArmor(text); r.error == ArmorError::None; r = ReadArmor(text, r.block.end))
        blocks.push_back(RingKeys(r.block.data));
    return blocks;
}

// Counted from the ring and the key file, what -ka brings is what PGP 2.6
// summed up adding the same file to the same ring.
TEST(Pgp2Speech, NewKeysCountedAsPgp26CountsThem)
{
    const struct {
        const char* keyFile;
        const char* recorded; // speech-NAME.out
        bool addedBefore;     // the ring holds the file's keys already
    } rows[] = {
        {"keys.asc", "ka-keys", false},
        {"ka-more.asc", "ka-more", false},
        {"ka-revoked.asc", "ka-revoked", false},
        {"keys.asc", "ka-nothing", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.recorded);
        // Read again for each row, because a row with addedBefore adds to it.
        std::vector<standin::RingKey> ring = RingKeys(Fixture("pubring.pgp"));
        const std::vector<std::vector<standin::RingKey>> blocks = KeyFileBlocks(Fixture(r.keyFile));
        ASSERT_FALSE(blocks.empty());
        Lines lines;
        for (const std::vector<standin::RingKey>& block : blocks) {
            // The block's keys go into the ring before the count, so that NewIn finds nothing new.
            // In the other rows the ring stays as it was, and each block is counted against that
            // same state.
            if (r.addedBefore)
                ring.insert(ring.end(), block.begin(), block.end());
            // Each block has its own summary, and these follow one another in the order of the
            // file, as in the recording.
            for (const std::string& l : KeysAdded(NewIn(ring, block), false))
                lines.push_back(l);
        }
        EXPECT_EQ(lines, InterfaceLines(Fixture(std::string("speech-") + r.recorded + ".out"), true));
    }
}

// Each note once a run, whatever asks again.
TEST(Pgp2Speech, NotesAreSaidOnce)
{
    for (const bool german : {false, true}) {
        // What has been said is remembered in the object, so a new one for each language starts
        // with both notes unsaid.
        OnceNotes notes(german);
        EXPECT_EQ(notes.md5(), standin::Say(standin::Msg::Md5Weak, german));
        EXPECT_EQ(notes.md5(), std::nullopt);
        EXPECT_EQ(notes.noIntegrity(), standin::Say(standin::Msg::NotIntegrityProtected, german));
        EXPECT_EQ(notes.noIntegrity(), std::nullopt);
        // Asked again after the other note: the two are remembered apart, and saying one does not
        // bring the other back.
        EXPECT_EQ(notes.md5(), std::nullopt);
    }
}

} // namespace
} // namespace zifran::pgp2::speech
