/*
 * Checks the way from the entries of the decryption window to a PGP command line, from composing
 * the words and cutting the base name up to PlanDecryption, which checks source and target first.
 * A refused plan carries a message and the field to focus instead of arguments, and a plan that
 * runs may also carry a pre-fill for the target field. TargetPrefill remembers whether the text in
 * that field came from such a pre-fill or from the user, so it has to be told of changes in the
 * order they happen. The fixture passes in its own current and home directories, which keeps the
 * plans independent of the process's real ones.
 */
#include "decrypt/decrypt_command.h"
#include "platform/words.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace zifran {
namespace {

using test::TempDir;
using testing::ElementsAre;
using testing::HasSubstr;
using Focus = DecryptPlan::Focus;

TEST(ComposeDecryptArguments, OptionsSourceAndTarget)
{
    const std::string src = "C:\\DATEN\\BRIEF.ASC";
    const std::string tgt = "C:\\DATEN\\BRIEF.TXT";
    const struct {
        bool recover, eyesOnly;
        // A mere switch: any text here means that tgt is passed, an empty one that no target is
        // given.
        const char* target;
        const char* expected;
    } rows[] = {
        {false, false, "", "C:\\DATEN\\BRIEF.ASC"},
        {false, false, "T", "C:\\DATEN\\BRIEF.ASC -o C:\\DATEN\\BRIEF.TXT"},
        {true, false, "", "-p C:\\DATEN\\BRIEF.ASC"},
        {true, false, "T", "-p C:\\DATEN\\BRIEF.ASC -o C:\\DATEN\\BRIEF.TXT"},
        {false, true, "", "-m C:\\DATEN\\BRIEF.ASC"},
        {false, true, "T", "-m C:\\DATEN\\BRIEF.ASC -o C:\\DATEN\\BRIEF.TXT"},
        {true, true, "", "-pm C:\\DATEN\\BRIEF.ASC"},
        {true, true, "T", "-pm C:\\DATEN\\BRIEF.ASC -o C:\\DATEN\\BRIEF.TXT"},
    };
    // Both options together give one word, "-pm", and without a target "-o" is left out as well.
    for (const auto& r : rows)
        EXPECT_EQ(ComposeDecryptArguments(src, *r.target ? tgt : "", r.recover, r.eyesOnly), r.expected)
            << "p=" << r.recover << " m=" << r.eyesOnly << " target=" << r.target;
}

// A path is put in quotes when it holds a blank or a double quote, and quotes inside it are
// doubled: "Entwurf" becomes ""Entwurf"" within the outer pair. Other shell characters such as ; $
// & | stay bare.
TEST(ComposeDecryptArguments, EveryPathStaysOneWordForTheConsole)
{
    const struct {
        const char* name;
        std::string source, target;
        const char* expected;
    } rows[] = {
        {"blank", "/home/u/Brief an Anna.asc", "", "\"/home/u/Brief an Anna.asc\""},
        {"double quote", "/home/u/Brief.asc", "/home/u/\"Entwurf\".txt",
         "/home/u/Brief.asc -o \"/home/u/\"\"Entwurf\"\".txt\""},
        {"umlauts and shell characters, no blank", "/home/u/Grüße;$(rm)&|>x.asc", "", "/home/u/Grüße;$(rm)&|>x.asc"},
        {"blank and quote in both", "/a b/\"c\".asc", "/d e/f.txt", "\"/a b/\"\"c\"\".asc\" -o \"/d e/f.txt\""},
    };
    for (const auto& r : rows) {
        const std::string arguments = ComposeDecryptArguments(r.source, r.target, false, false);
        EXPECT_EQ(arguments, r.expected) << r.name;
        // The way back: splitting the line again must give exactly the source and, if there is a
        // target, "-o" and the target. This catches quoting that looks right but breaks a path in
        // two.
        std::vector<std::string> words{r.source};
        if (!r.target.empty())
            words.insert(words.end(), {"-o", r.target});
        EXPECT_EQ(splitWords(arguments), words) << r.name;
    }
}

TEST(DecryptBaseName, CutsTheLastExtensionOfTheLastComponent)
{
    const struct {
        const char* source;
        // nullopt means that there is no extension to cut, which is not the same as an empty name.
        std::optional<std::string> base;
    } rows[] = {
        {"C:\\DATEN\\BRIEF.ASC", "C:\\DATEN\\BRIEF"},
        {"brief.asc", "brief"},
        {"/home/u/brief.txt.asc", "/home/u/brief.txt"},
        {"vertrag.txt.pgp", "vertrag.txt"},
        {"/home/u/archiv.tar.gz.gpg", "/home/u/archiv.tar.gz"},
        {"/home/u/.geheim.txt.asc", "/home/u/.geheim.txt"},
        {"/home/u/..x.asc", "/home/u/..x"},
        {"/home/u/PGP.DIR/brief.asc", "/home/u/PGP.DIR/brief"},
        {"C:\\PGP.DIR\\BRIEF.ASC", "C:\\PGP.DIR\\BRIEF"},
        {"/home/u/.pgp/brief.asc", "/home/u/.pgp/brief"},
        {"/home/u/.geheim.asc", "/home/u/.geheim"},
        {"/home/u/brief.", "/home/u/brief"},
        {"/home/u/PGP.DIR/LIESMICH", std::nullopt},
        {"C:\\PGP.DIR\\LIESMICH", std::nullopt},
        {"/home/u/.profile", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& r : rows)
        EXPECT_EQ(DecryptBaseName(r.source), r.base) << r.source;
}

// Makes a fresh pair of directories for each test, so files written by one test cannot block the
// pre-fill or match a pattern in another.
class PlanDecryptionTest : public testing::Test {
protected:
    // p recovers the stored file name and m is for eyes only, as the options they turn into.
    // Relative names resolve against dir and a leading "~" against home.
    DecryptPlan plan(const std::string& source, const std::string& target = {}, bool p = false, bool m = false)
    {
        return PlanDecryption({source, target, p, m}, dir.path(), home.path());
    }

    TempDir dir{"zifran-decrypt-plan"};
    TempDir home{"zifran-heim"};
};

// Sources chosen one after another in the same window, with the runs between.
TEST_F(PlanDecryptionTest, APrefilledTargetGoesWithItsSourceATypedOneStays)
{
    const std::string vertrag = dir.write("vertrag.txt.pgp", "x");
    const std::string termin = dir.write("termin.txt.asc", "x");
    const std::string brief = dir.write("brief.asc", "x");
    const std::string eigen = dir.path() + "eigen.txt";
    // The steps stand for what the user does in the window: choose a source, start the run, type
    // into the target field.
    enum Step { Source, Run, Type };
    const struct {
        Step step;
        std::string text;      // the new source or typed target
        std::string arguments; // of a run
        std::string target;    // the target field afterwards
    } rows[] = {
        {Source, vertrag, "", ""},
        {Run, "", vertrag, dir.path() + "vertrag.txt"},
        {Source, termin, "", ""},
        {Run, "", termin, dir.path() + "termin.txt"},
        {Run, "", termin + " -o " + dir.path() + "termin.txt", dir.path() + "termin.txt"},
        {Type, eigen, "", eigen},
        {Source, brief, "", eigen},
        {Run, "", brief + " -o " + eigen, eigen},
        {Source, vertrag, "", eigen},
        {Type, "", "", ""},
        {Run, "", vertrag, dir.path() + "vertrag.txt"},
        // Typed over the pre-fill, even to the same name: the user's now.
        {Type, dir.path() + "vertrag.tx", "", dir.path() + "vertrag.tx"},
        {Type, dir.path() + "vertrag.txt", "", dir.path() + "vertrag.txt"},
        {Source, termin, "", dir.path() + "vertrag.txt"},
    };
    // Comparing the field with the last pre-fill would not be enough. In the last rows the user
    // changes the text to vertrag.tx and back to vertrag.txt, and it then has to survive the next
    // change of source although it equals the pre-fill again.
    TargetPrefill prefill;
    std::string source, target;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const auto& r = rows[i];
        if (r.step == Source) {
            source = r.text;
            // Returns the text the field should now hold: empty if it was the pre-fill of the
            // previous source, otherwise the target unchanged.
            target = prefill.sourceChanged(target);
        } else if (r.step == Type) {
            target = r.text;
            prefill.targetChanged(target);
        } else {
            const DecryptPlan p = plan(source, target);
            // Ends the test at a refused plan, because the later rows build on the target this run
            // leaves behind.
            ASSERT_TRUE(p.runs()) << p.message;
            EXPECT_EQ(p.arguments, r.arguments);
            if (p.prefill) {
                // filled has to come first. The targetChanged call that follows reports the same
                // text, as a field would when set by the program, and must not turn the pre-fill
                // into the user's own entry.
                prefill.filled(*p.prefill);
                target = *p.prefill;
                prefill.targetChanged(target);
            }
        }
        EXPECT_EQ(target, r.target);
    }
}

TEST_F(PlanDecryptionTest, PrefillsTheBaseNameOnlyWhenNothingOfThatNameExists)
{
    const std::string brief = dir.write("brief.asc", "x");
    DecryptPlan p = plan(brief);
    ASSERT_TRUE(p.runs()) << p.message;
    // The pre-fill is meant for the field and is not part of this run's command, which has no "-o"
    // yet. If the same source is run again, the field's text is passed as the target.
    EXPECT_EQ(p.arguments, brief);
    EXPECT_EQ(p.prefill, dir.path() + "brief");

    // A file or a directory of that name, in any letter case, stops the pre-fill.
    dir.write("BRIEF", "alt");
    // The same call as above; the file BRIEF alone makes the difference.
    EXPECT_EQ(plan(brief).prefill, std::nullopt);
    dir.write("notiz.asc", "x");
    dir.mkdir("Notiz");
    EXPECT_EQ(plan(dir.path() + "notiz.asc").prefill, std::nullopt);

    // A name without a dot has no base name; a given target is never replaced.
    const std::string plain = dir.write("LIESMICH", "x");
    EXPECT_EQ(plan(plain).prefill, std::nullopt);
    // Without a base name there is no suggestion, but the run itself is not refused.
    EXPECT_TRUE(plan(plain).runs());
    EXPECT_EQ(plan(brief, dir.path() + "neu.txt").prefill, std::nullopt);

    // A dot in a directory name does not cut: the base lies in the source's own directory.
    dir.mkdir("pgp.dir");
    const std::string inDotDir = dir.write("pgp.dir/karte.asc", "x");
    EXPECT_EQ(plan(inDotDir).prefill, dir.path() + "pgp.dir/karte");
}

TEST_F(PlanDecryptionTest, RelativeNamesAreTakenFromTheCurrentDirectoryAndStayOneWord)
{
    // PGP runs in its own directory: it must be given the file that was checked here.
    dir.mkdir("Grüße an Anna");
    dir.write("Grüße an Anna/Brief $x;&.asc", "x");
    // The target starts with a dash. Made absolute, it can no longer be taken for an option.
    const DecryptPlan p = plan("Grüße an Anna/Brief $x;&.asc", "-o.txt", true, false);
    ASSERT_TRUE(p.runs()) << p.message;
    EXPECT_THAT(splitWords(p.arguments),
                ElementsAre("-p", dir.path() + "Grüße an Anna/Brief $x;&.asc", "-o", dir.path() + "-o.txt"));

    const DecryptPlan q = plan("Grüße an Anna/Brief $x;&.asc");
    EXPECT_EQ(q.prefill, "Grüße an Anna/Brief $x;&") << "the field shows the name as typed";
}

TEST_F(PlanDecryptionTest, ATildeIsTheHomeDirectoryAsInAShell)
{
    home.mkdir("Dokumente");
    const std::string brief = home.write("Dokumente/brief.asc", "x");
    // The arguments carry the expanded path, since no shell will expand the "~", while the
    // pre-fill keeps the "~" the user typed.
    const struct {
        std::string source, target;
        bool runs;
        std::string arguments;
        std::optional<std::string> prefill;
    } rows[] = {
        {"~/Dokumente/brief.asc", "", true, brief, "~/Dokumente/brief"},
        {"~/Dokumente/brief.asc", "~/brief.txt", true, brief + " -o " + home.path() + "brief.txt", std::nullopt},
        // Only a leading "~" that is the whole first component.
        {"~Dokumente/brief.asc", "", false, "", std::nullopt},
        {"Dokumente/~/brief.asc", "", false, "", std::nullopt},
        // The home directory itself is no target.
        {brief, "~", false, "", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.source + " " + r.target);
        const DecryptPlan p = plan(r.source, r.target);
        EXPECT_EQ(p.runs(), r.runs) << p.message;
        EXPECT_EQ(p.arguments, r.arguments);
        EXPECT_EQ(p.prefill, r.prefill);
    }
    // Messages name the file as the user typed it.
    EXPECT_EQ(plan("~/fehlt.asc").message, "Die Datei ~/fehlt.asc wurde nicht gefunden.\r\nBitte Angaben überprüfen.");
    // The pre-fill looks in the home directory too.
    home.write("Dokumente/brief", "alt");
    EXPECT_EQ(plan("~/Dokumente/brief.asc").prefill, std::nullopt);
}

TEST_F(PlanDecryptionTest, BadSourcesRunNothing)
{
    dir.write("eins.asc", "1");
    dir.write("zwei.asc", "2");
    // This directory fits the pattern "*.pgp" by name, yet that row expects the answer for no
    // match: directories do not count as sources.
    dir.mkdir("ordner.pgp");
    dir.write("Doppelt.asc", "a");
    // The source doppelt.asc equals neither spelling exactly but fits both when case is ignored,
    // so there is no way to choose. This needs a file system that tells the two names apart.
    dir.write("DOPPELT.ASC", "b");
    const struct {
        const char* name;
        std::string source;
        std::string message;
    } rows[] = {
        {"missing", dir.path() + "fehlt.asc",
         "Die Datei " + dir.path() + "fehlt.asc wurde nicht gefunden.\r\nBitte Angaben überprüfen."},
        {"empty", "", "Die Datei  wurde nicht gefunden.\r\nBitte Angaben überprüfen."},
        {"directory", dir.path() + "ordner.pgp",
         "Die Datei " + dir.path() + "ordner.pgp wurde nicht gefunden.\r\nBitte Angaben überprüfen."},
        {"pattern matching several", dir.path() + "*.asc",
         "Die Angabe " + dir.path() +
             "*.asc ist ein Suchmuster und keine einzelne Datei.\r\n"
             "Bitte wählen Sie die Datei zum Entschlüsseln aus."},
        {"pattern matching nothing", dir.path() + "*.pgp",
         "Die Datei " + dir.path() + "*.pgp wurde nicht gefunden.\r\nBitte Angaben überprüfen."},
        {"ambiguous letter case", dir.path() + "doppelt.asc", "Der Pfad " + dir.path() + "doppelt.asc ist mehrdeutig:"},
    };
    for (const auto& r : rows) {
        const DecryptPlan p = plan(r.source);
        EXPECT_FALSE(p.runs()) << r.name;
        // Compares the beginning only, because the message for an ambiguous name goes on after its
        // colon.
        EXPECT_THAT(p.message, testing::StartsWith(r.message)) << r.name;
        EXPECT_EQ(p.focus, Focus::Source) << r.name;
        EXPECT_TRUE(p.arguments.empty()) << r.name;
        EXPECT_EQ(p.prefill, std::nullopt) << r.name;
    }
}

TEST_F(PlanDecryptionTest, BadTargetsRunNothingAndTheSourceIsNeverTheTarget)
{
    const std::string brief = dir.write("brief.asc", "verschluesselt");
    dir.mkdir("ziel");
    // The link and the second name have paths that differ from the source's, so comparing path
    // text would miss them. What counts is whether both lead to the same file.
    std::filesystem::create_symlink(brief, dir.path() + "verweis.asc");
    std::filesystem::create_hard_link(brief, dir.path() + "zweitname.asc");
    const struct {
        const char* name;
        std::string target;
        const char* says;
    } rows[] = {
        {"the source itself", brief, "ist die Datei zum Entschlüsseln selbst und würde dabei überschrieben"},
        {"the source in other letter case", dir.path() + "BRIEF.ASC", "ist die Datei zum Entschlüsseln selbst"},
        {"the source, relative", "brief.asc", "ist die Datei zum Entschlüsseln selbst"},
        {"a link to the source", dir.path() + "verweis.asc", "ist die Datei zum Entschlüsseln selbst"},
        {"a second name of the source", dir.path() + "zweitname.asc", "ist die Datei zum Entschlüsseln selbst"},
        {"a directory", dir.path() + "ziel", "ist ein Verzeichnis."},
        {"in a missing directory", dir.path() + "fehlt/brief.txt", "Das Verzeichnis der Zieldatei"},
    };
    // The recover option must not get round the checks of the target, so all rows run with and
    // without it.
    for (const bool option : {false, true}) {
        for (const auto& r : rows) {
            const DecryptPlan p = plan(brief, r.target, option, false);
            EXPECT_FALSE(p.runs()) << r.name;
            EXPECT_THAT(p.message, HasSubstr(r.says)) << r.name;
            // The message repeats the target as entered, so "brief.asc" stays relative in it.
            EXPECT_THAT(p.message, HasSubstr(r.target)) << r.name;
            EXPECT_EQ(p.focus, Focus::Target) << r.name;
            EXPECT_TRUE(p.arguments.empty()) << r.name;
        }
    }
    EXPECT_EQ(test::readBytes(brief), "verschluesselt");

    // The counterpart to the rows above: an unused name in an existing directory is accepted, even
    // with both options on.
    const DecryptPlan ok = plan(brief, dir.path() + "ziel/brief.txt", true, true);
    ASSERT_TRUE(ok.runs()) << ok.message;
    EXPECT_EQ(ok.arguments, "-pm " + brief + " -o " + dir.path() + "ziel/brief.txt");
}

} // namespace
} // namespace zifran
