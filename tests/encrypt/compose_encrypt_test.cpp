/*
 * Checks how encryption choices become a PGP command line, and what a run then does with that
 * line. The first tests call ComposeEncryptArguments directly and compare the returned arguments
 * and recipient lines. The others go through RunEncryption with a scripted desktop and two
 * temporary directories, so started commands, message boxes and files on disk can be compared
 * without a real PGP. The desktop adds to its records from run to run, so a test with several runs
 * clears desktop.boxes where it counts them.
 */
#include "encrypt/compose_encrypt.h"
#include "support/scripted_desktop.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace zifran {
namespace {

using test::TempDir;
using testing::ElementsAre;
using testing::IsEmpty;

// The trailing separator matters: the expected list path is this string with empfang.lst directly
// behind it.
constexpr const char* kProgramDir = "C:\\ZIFRAN\\";
constexpr const char* kBrief = "C:\\TEXT\\BRIEF.TXT";

// The order of the members counts. Some rows fill them by position, so {true, true} means sign and
// armor, and designated initializers must follow the declared order too.
struct Boxes {
    bool sign = false, armor = false, wipe = false;
};

// Method 1 is the one that takes no recipients, so its field counts as disabled here, as the
// window does it. A test that needs another combination changes recipientsEnabled afterwards.
EncryptChoices choices(int method, Boxes b, std::string recipients, std::string file = kBrief)
{
    EncryptChoices c;
    c.fileName = std::move(file);
    c.method = method;
    c.sign = b.sign;
    c.armor = b.armor;
    c.wipe = b.wipe;
    c.recipients = std::move(recipients);
    c.recipientsEnabled = method != 1;
    return c;
}

TEST(ComposeEncryptArguments, TypicalStates)
{
    // The option word is built in a fixed order: the method's letter (0 e, 1 c, 2 t), then s, a
    // and w for the boxes, then one more w for the stored setting. Method 1 with sign and wipe set
    // and wipeFiles at -1 therefore gives -csww.
    const struct {
        int method;
        Boxes boxes;
        // These are the stored numbers, passed in directly. For wipeFiles both 1 and -1 add a w;
        // recipientList is stricter.
        int wipeFiles, recipientList;
        const char* recipients;
        const char* arguments;
        std::vector<std::string> listLines;
    } rows[] = {
        {0, {.armor = true}, 0, 0, "Greta", "-ea C:\\TEXT\\BRIEF.TXT Greta", {}},
        {0, {.sign = true, .armor = true}, 0, 0, "Greta Kurt", "-esa C:\\TEXT\\BRIEF.TXT Greta Kurt", {}},
        {0,
         {true, true, true},
         0,
         -1,
         "Greta Kurt",
         "-esaw C:\\TEXT\\BRIEF.TXT -@C:\\ZIFRAN\\empfang.lst",
         {"Greta", "Kurt"}},
        {0, {}, 1, -1, "Greta", "-ew C:\\TEXT\\BRIEF.TXT Greta", {}},
        {1, {.armor = true}, 0, -1, "Greta Kurt", "-ca C:\\TEXT\\BRIEF.TXT", {}},
        {1, {.sign = true, .wipe = true}, -1, 0, "Greta", "-csww C:\\TEXT\\BRIEF.TXT", {}},
        {2, {.sign = true, .armor = true}, 0, 0, "Greta", "-tsa C:\\TEXT\\BRIEF.TXT Greta", {}},
        // Both w letters: the box and the stored setting.
        {0, {true, true, true}, -1, 0, "Greta", "-esaww C:\\TEXT\\BRIEF.TXT Greta", {}},
        // One key from the picker keeps its trailing blank and never uses the list.
        {0, {}, 0, -1, "0x0DDC1E4D ", "-e C:\\TEXT\\BRIEF.TXT 0x0DDC1E4D ", {}},
        // Two keys: two lines, and the last blank makes no third one.
        {0,
         {},
         0,
         -1,
         "0x0DDC1E4D 0x12345678 ",
         "-e C:\\TEXT\\BRIEF.TXT -@C:\\ZIFRAN\\empfang.lst",
         {"0x0DDC1E4D", "0x12345678"}},
        // Only -1 switches the list on.
        {0, {}, 0, 1, "Greta Kurt", "-e C:\\TEXT\\BRIEF.TXT Greta Kurt", {}},
        // A leading blank gives an empty first line, two blanks an empty line between.
        {0, {}, 0, -1, " Greta  Kurt ", "-e C:\\TEXT\\BRIEF.TXT -@C:\\ZIFRAN\\empfang.lst", {"", "Greta", "", "Kurt"}},
        {2, {.sign = true, .armor = true}, 0, -1, "Greta", "-tsa C:\\TEXT\\BRIEF.TXT Greta", {}},
        {0, {}, 0, 0, "", "-e C:\\TEXT\\BRIEF.TXT ", {}},
    };
    for (const auto& row : rows) {
        // A failure names its row by the arguments it expected.
        SCOPED_TRACE(row.arguments);
        const EncryptCommand c = ComposeEncryptArguments(choices(row.method, row.boxes, row.recipients), row.wipeFiles,
                                                         row.recipientList, kProgramDir);
        EXPECT_EQ(c.arguments, row.arguments);
        // An empty listLines doubles as the expectation that no list is used, so a row that wants
        // the list has to give at least one line.
        EXPECT_EQ(c.usesRecipientsFile, !row.listLines.empty());
        EXPECT_EQ(c.recipientsFile, row.listLines);
    }
}

// The text is still there and the list is switched on, yet neither shows in the command. Even the
// blank after the file name is gone, whereas an enabled but empty field leaves it there, as the
// last row of the table above shows.
TEST(ComposeEncryptArguments, RecipientsOfADisabledFieldAreIgnored)
{
    EncryptChoices c = choices(0, {}, "Greta");
    c.recipientsEnabled = false;
    EXPECT_EQ(ComposeEncryptArguments(c, 0, -1, kProgramDir).arguments, "-e C:\\TEXT\\BRIEF.TXT");
}

TEST(ComposeEncryptArguments, PathsWithBlanksAreQuotedAsOneWord)
{
    // The quotes enclose the whole word, so in the list's case they open before -@ and not before
    // the path. The file name is quoted on its own.
    const EncryptCommand c = ComposeEncryptArguments(
        choices(0, {.armor = true}, "Greta Kurt", "/home/anna/Grüße an Kurt.txt"), 0, -1, "/home/anna/Zifran Daten/");
    EXPECT_EQ(c.arguments, "-ea \"/home/anna/Grüße an Kurt.txt\" \"-@/home/anna/Zifran Daten/empfang.lst\"");
    // Shell characters are nothing special.
    EXPECT_EQ(ComposeEncryptArguments(choices(1, {}, "", "a;touch_pwned"), 0, 0, kProgramDir).arguments,
              "-c a;touch_pwned");
}

class RunEncryptionTest : public testing::Test {
protected:
    RunEncryptionTest()
    {
        // Show mode ends in this callback. It reads the list at that very moment, so a test can
        // tell a list written before the review from one written after it; "(keine)" marks a list
        // that did not exist, as distinct from an empty one.
        handover.setShowReview([this](const std::string& arguments) {
            reviewed.push_back(arguments);
            listAtReview = test::fileExists(list()) ? test::readBytes(list()) : "(keine)";
        });
    }

    std::string list() const { return dir.file("empfang.lst"); }
    // The full command line a started run should show: the batch file in the program directory, a
    // blank, then the composed arguments.
    std::string dospgp(const std::string& arguments) const { return dir.path() + "dospgp.bat " + arguments; }
    EncryptionOutcome run(const EncryptChoices& c, HandoverMode mode = HandoverMode::Run)
    {
        return RunEncryption(desktop, settings, handover, dir.path(), c, mode);
    }
    // Writes through the same Settings object that run() passes on.
    void set(const char* key, const char* value) { settings.writeSetting("Einstellungen", key, value); }

    // Members are built in this order: dir has to come before settings and handover, which take
    // its path, and desktop before handover.
    TempDir dir{"zifran-encrypt"};
    TempDir texts{"zifran-texte"};
    Settings settings{dir.path() + "zifran.ini"};
    ScriptedDesktop desktop;
    CommandHandover handover{desktop, dir.path()};
    std::vector<std::string> reviewed;
    std::string listAtReview;
};

TEST_F(RunEncryptionTest, RunsThroughDospgpAfterWritingTheList)
{
    set("Empfängerliste", "-1");
    const std::string brief = texts.write("brief.txt", "Hallo\r\n");
    // A list left readable by others (an older version, a copy) is private once rewritten.
    dir.write("empfang.lst", "Alt\r\n");
    ::chmod(list().c_str(), 0644);
    EXPECT_EQ(run(choices(0, {.sign = true}, "Greta Kurt", brief)), EncryptionOutcome::HandedOver);
    // Two recipients with the list switched on collapse into the single -@ word.
    EXPECT_THAT(desktop.started, ElementsAre(dospgp("-es " + brief + " -@" + list())));
    EXPECT_EQ(test::readBytes(list()), "Greta\r\nKurt\r\n");
    EXPECT_EQ(test::modeOf(list()), 0600u);
    EXPECT_THAT(desktop.boxes, IsEmpty());

    // Settings count at each run; without the list an old file stays as it was.
    set("Empfängerliste", "0");
    set("Wipe Files", "-1");
    EXPECT_EQ(run(choices(0, {}, "Bernd Carl", brief)), EncryptionOutcome::HandedOver);
    // No box is set here, so the w comes from the stored setting alone.
    EXPECT_EQ(desktop.started.back(), dospgp("-ew " + brief + " Bernd Carl"));
    EXPECT_EQ(test::readBytes(list()), "Greta\r\nKurt\r\n");
}

TEST_F(RunEncryptionTest, ShowModeOpensTheReviewWithTheListAlreadyWritten)
{
    set("Empfängerliste", "-1");
    const std::string brief = texts.write("Mein Brief.txt", "Hallo\r\n");
    // {true, true} sets sign and armor, hence -tsa. The command only points to the list, so the
    // list has to be complete by the time the user sees the command. The blank behind the second
    // key adds no third line.
    EXPECT_EQ(run(choices(2, {true, true}, "0xAAAAAAAA 0xBBBBBBBB ", brief), HandoverMode::Show),
              EncryptionOutcome::HandedOver);
    EXPECT_THAT(reviewed, ElementsAre("-tsa \"" + brief + "\" -@" + list()));
    EXPECT_EQ(listAtReview, "0xAAAAAAAA\r\n0xBBBBBBBB\r\n");
    EXPECT_THAT(desktop.started, IsEmpty());
}

TEST_F(RunEncryptionTest, NoFileMeansNothingIsComposedWrittenOrRun)
{
    set("Empfängerliste", "-1");
    texts.mkdir("ordner");
    // Four ways of having no file: a missing name, a directory, a pattern that matches nothing
    // here, and an empty name. The empty name leaves two blanks in a row in the expected message.
    for (const std::string& name :
         {texts.file("fehlt.txt"), texts.file("ordner"), texts.file("*.txt"), std::string()}) {
        SCOPED_TRACE(name);
        // Emptied for each name, so that the count of one below belongs to this name alone.
        desktop.boxes.clear();
        EXPECT_EQ(run(choices(0, {}, "Greta Kurt", name)), EncryptionOutcome::FileNotFound);
        ASSERT_EQ(desktop.boxes.size(), 1u);
        EXPECT_EQ(desktop.boxes[0].text, "Die Datei " + name + " wurde nicht gefunden.\r\nBitte Angaben überprüfen.");
        EXPECT_EQ(desktop.boxes[0].style, box::Exclamation);
        EXPECT_EQ(desktop.boxes[0].title, "Datei verschlüsseln");
    }
    // The list is switched on and there are two recipients, so a run that got past the file check
    // would have left a list behind.
    EXPECT_FALSE(test::fileExists(list()));
    EXPECT_THAT(desktop.started, IsEmpty());
    EXPECT_THAT(reviewed, IsEmpty());
}

TEST_F(RunEncryptionTest, PatternsAndHugeFilesPassWithoutBeingRead)
{
    texts.write("a.txt", "A");
    texts.write("b.txt", "B");
    // PGP is given the pattern; it is PGP that says it finds no such file.
    EXPECT_EQ(run(choices(1, {}, "", texts.file("*.TXT"))), EncryptionOutcome::HandedOver);
    // The pattern is in upper case and the files are in lower case, yet it counts as found. It
    // goes on as typed, neither expanded nor changed in case.
    EXPECT_EQ(desktop.started.back(), dospgp("-c " + texts.file("*.TXT")));

    // 2 GB that no one can read: only its name is looked at.
    const std::string big = texts.file("gross.bin");
    // The mode 0000 binds later opens only; this descriptor may still write, which ftruncate
    // needs.
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0000);
    ASSERT_GE(fd, 0);
    // The LL keeps the product in 64 bits: 2147483648 is one more than a 32-bit int can hold.
    // Extending a file this way writes no data.
    ASSERT_EQ(::ftruncate(fd, 2LL * 1024 * 1024 * 1024), 0);
    ::close(fd);
    EXPECT_EQ(run(choices(1, {}, "", big)), EncryptionOutcome::HandedOver);
    EXPECT_EQ(desktop.started.back(), dospgp("-c " + big));
}

TEST_F(RunEncryptionTest, RecipientsPastTheNinthWordAreRefusedUnlessTheListCarriesThem)
{
    const std::string brief = texts.write("brief.txt", "Hallo\r\n");
    std::string many;
    std::string expectedList;
    // Gives 0x10000000 to 0x10009999, each followed by a blank. With the option word and the file
    // that makes the 10002 words named in the message.
    for (int i = 0; i < 10000; ++i) {
        many += "0x" + std::to_string(10000000 + i) + " ";
        expectedList += "0x" + std::to_string(10000000 + i) + "\r\n";
    }
    EXPECT_EQ(run(choices(0, {}, many, brief)), EncryptionOutcome::TooManyWords);
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_THAT(desktop.boxes[0].text, testing::StartsWith("Der PGP-Befehl hätte 10002 Wörter"));
    EXPECT_EQ(desktop.boxes[0].title, "Datei verschlüsseln");
    EXPECT_THAT(desktop.started, IsEmpty());

    // Option word, file and seven recipients are the nine words PGP gets; an
    // eighth recipient is the tenth word.
    for (const auto& [recipients, outcome] : {std::pair{"a b c d e f g", EncryptionOutcome::HandedOver},
                                              std::pair{"a b c d e f g ", EncryptionOutcome::HandedOver},
                                              std::pair{"a b c d e f g h", EncryptionOutcome::TooManyWords}}) {
        SCOPED_TRACE(recipients);
        // Each row starts without boxes, so after the loop only the box of the last row is left
        // for the check of its text.
        desktop.boxes.clear();
        EXPECT_EQ(run(choices(0, {}, recipients, brief)), outcome);
        EXPECT_EQ(desktop.boxes.size(), outcome == EncryptionOutcome::TooManyWords ? 1u : 0u);
    }
    // Two of the three rows were started. The row with the trailing blank is one of them, since
    // that blank does not count as a word.
    EXPECT_EQ(desktop.started.size(), 2u);
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_THAT(desktop.boxes[0].text, testing::StartsWith("Der PGP-Befehl hätte 10 Wörter"));
    desktop.boxes.clear();
    set("Empfängerliste", "-1");
    // The same 10000 recipients pass now, because the command is down to three words: option, file
    // and list.
    EXPECT_EQ(run(choices(0, {}, many, brief)), EncryptionOutcome::HandedOver);
    EXPECT_EQ(desktop.started.back(), dospgp("-e " + brief + " -@" + list()));
    EXPECT_EQ(test::readBytes(list()), expectedList);
    EXPECT_THAT(desktop.boxes, IsEmpty());
}

TEST_F(RunEncryptionTest, OnlyTheClipboardsOwnArmouredResultIsClearedBeforeARun)
{
    const std::string transfer = dir.write("ablage.txt", "Hallo\r\n");
    const std::string brief = texts.write("brief.txt", "Hallo\r\n");
    // The last column says whether an old ablage.asc has to be gone after the run. The first row
    // names the transfer file in upper case, which must not hide that it is the clipboard's own.
    const struct {
        std::string file;
        int method;
        Boxes boxes;
        const char* recipients;
        bool cleared;
    } rows[] = {
        {dir.path() + "ABLAGE.TXT", 0, {.armor = true}, "Greta", true},
        {transfer, 2, {.sign = true, .armor = true}, "Greta", true},
        {transfer, 1, {.armor = true}, "", true},
        // PGP writes ablage.pgp then: the armoured one is not in its way.
        {transfer, 0, {}, "Greta", false},
        // The user's own files: PGP asks about them as ever.
        {brief, 0, {.armor = true}, "Greta", false},
        // Nothing runs, nothing goes.
        {transfer, 0, {.armor = true}, "a b c d e f g h", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file + " " + row.recipients);
        // Written anew for each row, since an earlier row may have removed it.
        const std::string result = dir.write("ablage.asc", "alt");
        const std::string binary = dir.write("ablage.pgp", "alt");
        const std::string own = texts.write("brief.asc", "alt");
        // The outcome is left unchecked because the rows differ: the last one has eight
        // recipients, which with option and file make ten words, and is refused.
        run(choices(row.method, row.boxes, row.recipients, row.file));
        EXPECT_EQ(test::fileExists(result), !row.cleared);
        EXPECT_TRUE(test::fileExists(binary));
        EXPECT_TRUE(test::fileExists(own));
        EXPECT_TRUE(test::fileExists(transfer));
    }
}

TEST_F(RunEncryptionTest, AListThatCannotBeWrittenStopsTheRun)
{
    set("Empfängerliste", "-1");
    const std::string brief = texts.write("brief.txt", "Hallo\r\n");
    dir.write("empfang.lst", "Alt\r\n");
    ::chmod(texts.path().c_str(), 0755);
    ::chmod(dir.path().c_str(), 0555);
    // Root may write despite mode 0555, so the run has to take place without privileges. The
    // directory of the brief was opened to 0755 first, so that it can still be reached then.
    EXPECT_TRUE(test::runUnprivileged([&] {
        ScriptedDesktop child;
        CommandHandover childHandover(child, dir.path());
        const EncryptionOutcome outcome = RunEncryption(child, settings, childHandover, dir.path(),
                                                        choices(0, {}, "Greta Kurt", brief), HandoverMode::Run);
        // rfind with start 0 can match at the front only, so this tests how the message begins and
        // leaves the reason after the line break open.
        return outcome == EncryptionOutcome::RecipientsFileNotWritten && child.started.empty() &&
               child.boxes.size() == 1 &&
               child.boxes[0].text.rfind("Die Empfängerliste " + list() + " konnte nicht geschrieben werden:\r\n", 0) ==
                   0;
    }));
    ::chmod(dir.path().c_str(), 0755);
    // The failed attempt has not cut the old list short or emptied it.
    EXPECT_EQ(test::readBytes(list()), "Alt\r\n");
}

} // namespace
} // namespace zifran
