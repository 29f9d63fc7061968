#include "settings/settings_dialog_logic.h"
#include "support/scripted_desktop.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zifran {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Records the switching of tooltips in the same log as the writes.
class LoggedTooltips : public TooltipSwitch {
public:
    explicit LoggedTooltips(std::vector<std::string>& log) : m_log(log) {}
    void startTooltips() override { m_log.push_back("startTooltips"); }
    void setTooltipTimes(int delay, int poll) override
    {
        m_log.push_back("setTooltipTimes " + std::to_string(delay) + " " + std::to_string(poll));
    }
    void stopTooltips() override { m_log.push_back("stopTooltips"); }
    void hideTooltip() override { m_log.push_back("hideTooltip"); }

private:
    // Borrowed, not owned: the log must be created before this object and outlive it.
    std::vector<std::string>& m_log;
};

// Notes every step of a save and passes it on to the real places.
class RecordingTarget : public SettingsSaveTarget {
public:
    RecordingTarget(SettingsSaveTarget& real, std::vector<std::string>& log) : m_real(real), m_log(log) {}
    void setPointer(Pointer pointer) override
    {
        // The pointer is logged as its number, so the expected lists read 11 while the save runs
        // and 0 once it is over.
        m_log.push_back("pointer " + std::to_string(static_cast<int>(pointer)));
        m_real.setPointer(pointer);
    }
    void writeSettings(const std::vector<IniEntry>& values) override
    {
        // One heading for each call, with the entries indented below it. A save that wrote its
        // values in two calls would show a second heading and fail the exact comparison.
        m_log.push_back("zifran.ini:");
        for (const IniEntry& v : values)
            m_log.push_back("  " + v.section + "/" + v.key + "=" + v.value);
        m_real.writeSettings(values);
    }
    std::string pgpConfigSet(const std::string& key, const std::string& value) override
    {
        // Noted before the write is tried, so a refused entry appears in the log as well. The
        // result goes back unchanged, and the caller sees the same outcome as without the
        // recorder.
        m_log.push_back("config.txt " + key + "=" + value);
        return m_real.pgpConfigSet(key, value);
    }
    // Not logged here: the real target reaches LoggedTooltips, which writes the finer steps to the
    // same log. A line here would count the switch twice.
    void switchTooltips(bool on) override { m_real.switchTooltips(on); }
    void writeBatchFiles() override
    {
        m_log.push_back("batch files");
        m_real.writeBatchFiles();
    }
    // Also unlogged, because the callback given to the real target in save() adds "ArrangeBar".
    void arrangeBar() override { m_real.arrangeBar(); }
    void messageBox(const std::string& text, box::Style style, const std::string& title) override
    {
        // Only the moment is noted; text, style and title are checked through the desktop's boxes.
        m_log.push_back("message");
        m_real.messageBox(text, style, title);
    }

private:
    SettingsSaveTarget& m_real;
    std::vector<std::string>& m_log;
};

class SettingsLogicTest : public testing::Test {
protected:
    // Relies on the order of the members below: programDir has to be declared before settings, or
    // the path would be built from a string that does not exist yet.
    SettingsLogicTest() : settings(programDir + "zifran.ini") {}

    // Runs one complete save and returns its log. The files and desktop.boxes keep their results
    // in the fixture, so a test can look at them afterwards.
    std::vector<std::string> save(const SettingsChoices& c, const PendingDirectories& dirs, bool relayout)
    {
        // Declared first because the tooltips, the callback and the recorder all hold references
        // to it.
        std::vector<std::string> log;
        LoggedTooltips tooltips(log);
        StoredSettingsTarget real(settings, pgpDir, programDir, desktop, tooltips,
                                  [&log] { log.push_back("ArrangeBar"); });
        RecordingTarget recording(real, log);
        SaveSettings(c, dirs, relayout, pgpDir, recording);
        return log;
    }

    // Declared before the paths, since both are made by calling it. The paths end in a slash, so
    // file names are appended directly.
    test::TempDir dir{"zifran-settings"};
    std::string programDir = dir.mkdir("zifran");
    std::string pgpDir = dir.mkdir("pgp");
    Settings settings;
    ScriptedDesktop desktop;
};

// Covers three states in turn: no files, everything set, and values edited by hand.
TEST_F(SettingsLogicTest, DialogOpensWithTheStoredValuesAndTheConfigEntries)
{
    EXPECT_EQ(LoadSettingsChoices(settings, pgpDir), SettingsChoices{}) << "no files at all";

    for (const auto& [section, key] :
         std::vector<std::pair<const char*, const char*>>{{"Einstellungen", "Signatur"},
                                                          {"Einstellungen", "Wipe Files"},
                                                          {"Einstellungen", "Armor ASCII"},
                                                          {"Einstellungen", "Recover File Names"},
                                                          {"Einstellungen", "For Eyes only"},
                                                          {"Einstellungen", "Empfängerliste"},
                                                          {"Zifran", "Tips"},
                                                          {"Zifran", "LeseMeldung"}})
        settings.writeSetting(section, key, "-1");
    settings.writeSetting("Einstellungen", "Encrypt", "2");
    settings.writeSetting("Zifran", "Ausrichtung", "1");
    settings.writeSetting("Zifran", "Ecke", "3");
    // Key and value are matched without regard to case, and blanks around the equals sign may be
    // present or missing.
    dir.write("pgp/config.txt", "ShowPass=on\r\nverbose = 2\r\nLanguage = de\r\n");
    // The eleven ticks are the eight -1 values written above plus the three config entries; 2, 1
    // and 3 are the option indexes.
    const SettingsChoices all{2, true, true, true, true, true, true, true, true, true, true, true, 1, 3};
    EXPECT_EQ(LoadSettingsChoices(settings, pgpDir), all);

    // Hand-edited values: 1 is no tick, indexes without an option select the first.
    for (const auto& [section, key] : std::vector<std::pair<const char*, const char*>>{
             {"Einstellungen", "Signatur"}, {"Einstellungen", "Wipe Files"}, {"Zifran", "Tips"}})
        settings.writeSetting(section, key, "1");
    settings.writeSetting("Einstellungen", "Encrypt", "7");
    settings.writeSetting("Zifran", "Ausrichtung", "5");
    settings.writeSetting("Zifran", "Ecke", "-1");
    // None of these lines gives a tick: the first is commented out, the second has two blanks on
    // each side of the sign, and the third names another language.
    dir.write("pgp/config.txt", "# SHOWPASS = ON\r\nVERBOSE  =  2\r\nLANGUAGE = en\r\n");
    // Starts from the full set, so the ticks not edited above must still load as set.
    SettingsChoices edited = all;
    edited.sign = edited.wipeFiles = edited.tips = false;
    edited.encrypt = edited.orientation = edited.corner = 0;
    edited.showPass = edited.verbose = edited.german = false;
    EXPECT_EQ(LoadSettingsChoices(settings, pgpDir), edited);
}

TEST_F(SettingsLogicTest, SaveWritesEveryKeyInOnePassInItsOrder)
{
    dir.write("pgp/config.txt", "# meine Einstellungen\r\nVERBOSE = 1\r\nLanguage = en\r\n");
    // Ticks are mixed so that a value written under a neighbour's key is likely to show. The
    // numbers can be followed directly: the leading 1 becomes Encrypt=1, the closing 1 and 2
    // become Ausrichtung=1 and Ecke=2.
    const SettingsChoices c{1, true, false, true, false, true, true, false, true, true, true, false, 1, 2};
    const std::vector<std::string> log = save(c, {"/HOME/U/AUS", ""}, true);
    // The comparison is exact, so an added, missing or moved step fails. Ticks are stored as -1
    // and 0 in zifran.ini, but as words or numbers in config.txt, where verbose left unticked
    // gives 1.
    EXPECT_THAT(log, ElementsAreArray(std::vector<std::string>{
                         "pointer 11",
                         "config.txt SHOWPASS=ON",
                         "config.txt VERBOSE=1",
                         "config.txt LANGUAGE=de",
                         "startTooltips",
                         "setTooltipTimes 0 0",
                         "batch files",
                         "zifran.ini:",
                         "  Einstellungen/Encrypt=1",
                         "  Einstellungen/Wipe Files=-1",
                         "  Einstellungen/Armor ASCII=0",
                         "  Einstellungen/Signatur=-1",
                         "  Zifran/EncryptDir=/HOME/U/AUS",
                         "  Einstellungen/Recover File Names=0",
                         "  Einstellungen/For Eyes only=-1",
                         "  Zifran/DecryptDir=",
                         "  Einstellungen/Empfängerliste=-1",
                         "  Zifran/Tips=-1",
                         "  Zifran/LeseMeldung=0",
                         "  Zifran/Ausrichtung=1",
                         "  Zifran/Ecke=2",
                         "ArrangeBar",
                         "pointer 0",
                     }));
    // The writes reached the files.
    EXPECT_EQ(settings.readIntSetting("Einstellungen", "Encrypt", 9), 1);
    EXPECT_EQ(settings.readStringSetting("Zifran", "EncryptDir"), "/HOME/U/AUS");
    // The fallback 9 is no value this save writes, so a missing key cannot pass as a stored one.
    EXPECT_EQ(settings.readIntSetting("Zifran", "Ecke", 9), 2);
    // Entries already there are replaced in their own line, with the key now in upper case, and
    // the comment line survives. SHOWPASS had no line and is appended at the end, although it was
    // set first.
    EXPECT_EQ(test::readBytes(pgpDir + "config.txt"),
              "# meine Einstellungen\r\nVERBOSE = 1\r\nLANGUAGE = de\r\nSHOWPASS = ON\r\n");
    EXPECT_TRUE(test::fileExists(programDir + "dospgp.bat"));
    EXPECT_TRUE(test::fileExists(programDir + "keyliste.bat"));
    EXPECT_THAT(desktop.boxes, IsEmpty());
}

// Each rewrite of zifran.ini renames a synced work file over it: one per save.
TEST_F(SettingsLogicTest, OneSaveRewritesTheSettingsFileOnce)
{
    // Makes the file exist before the watch starts, so this write is not counted.
    settings.writeSetting("Zifran", "Version", "1.21.00");
    // Non-blocking, so that the reading loop below ends when the queue is empty instead of waiting
    // for another event.
    const int watch = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The directory is watched rather than the file: a rename puts a different file under the
    // name, and a watch on the old one would not report the new arrival.
    ASSERT_GE(::inotify_add_watch(watch, programDir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    save(SettingsChoices{}, {"", ""}, true);
    int replaced = 0;
    // Aligned for the event header, because the bytes are read through a pointer to that type.
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            // Adds 1 only for a rename onto zifran.ini; closed work files and other names add 0.
            // The length is tested before the name, which is absent when it is 0.
            replaced += (event->mask & IN_MOVED_TO) && event->len && std::string(event->name) == "zifran.ini";
            // Records vary in size: the header is followed by len bytes of name, padding included.
            p += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(settings.readIntSetting("Zifran", "Ecke", 9), 0);
    EXPECT_EQ(settings.readStringSetting("Zifran", "DecryptDir"), "");
}

// Default pending directories put neither directory key in the list, no relayout means no
// "ArrangeBar", and unticked tips give a single stop without any times.
TEST_F(SettingsLogicTest, UntouchedDirectoriesStayAndTooltipsStopWithoutRelayout)
{
    settings.writeSetting("Zifran", "EncryptDir", "/ALT/AUS");
    dir.write("pgp/config.txt", "LANGUAGE = de\r\nSHOWPASS = ON\r\nVERBOSE = 2\r\n");
    const std::vector<std::string> log = save(SettingsChoices{}, PendingDirectories{}, false);
    EXPECT_THAT(log, ElementsAreArray(std::vector<std::string>{
                         "pointer 11",
                         "config.txt SHOWPASS=OFF",
                         "config.txt VERBOSE=1",
                         "config.txt LANGUAGE=",
                         "stopTooltips",
                         "batch files",
                         "zifran.ini:",
                         "  Einstellungen/Encrypt=0",
                         "  Einstellungen/Wipe Files=0",
                         "  Einstellungen/Armor ASCII=0",
                         "  Einstellungen/Signatur=0",
                         "  Einstellungen/Recover File Names=0",
                         "  Einstellungen/For Eyes only=0",
                         "  Einstellungen/Empfängerliste=0",
                         "  Zifran/Tips=0",
                         "  Zifran/LeseMeldung=0",
                         "  Zifran/Ausrichtung=0",
                         "  Zifran/Ecke=0",
                         "pointer 0",
                     }));
    EXPECT_EQ(settings.readStringSetting("Zifran", "EncryptDir"), "/ALT/AUS");
    // An empty value takes the LANGUAGE line out of the file, while the other two are changed
    // where they stand.
    EXPECT_EQ(test::readBytes(pgpDir + "config.txt"), "SHOWPASS = OFF\r\nVERBOSE = 1\r\n");
}

// A refused config entry must not stop the save: the remaining steps still run, and one box at the
// end names all the entries that failed.
TEST_F(SettingsLogicTest, ReadOnlyConfigIsToldOnceAndEverythingElseIsSaved)
{
    const std::string before = "VERBOSE = 1\r\n";
    dir.write("pgp/config.txt", before);
    ::chmod((pgpDir + "config.txt").c_str(), 0444);
    SettingsChoices c;
    // Verbose differs from the stored 1, and SHOWPASS has no line yet, so both need a write and
    // are named in the box. LANGUAGE is to be empty and is not in the file, so it is not reported.
    c.verbose = c.noticeBeforeReading = true;
    const std::vector<std::string> log = save(c, {}, false);
    EXPECT_EQ(log.back(), "message");
    EXPECT_EQ(log[log.size() - 2], "pointer 0") << "the pointer is back before the box shows";
    // Stops the test here if no box came, since the next lines index the first one.
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, "Die PGP-Konfigurationsdatei " + pgpDir +
                                         "config.txt konnte nicht geändert werden: die Datei ist schreibgeschützt.\r\n"
                                         "Nicht übernommen: SHOWPASS, VERBOSE. Alle übrigen Einstellungen sind "
                                         "gespeichert.");
    EXPECT_EQ(desktop.boxes[0].style.value(), 48);
    EXPECT_EQ(desktop.boxes[0].title, "Grundeinstellungen");
    EXPECT_EQ(test::readBytes(pgpDir + "config.txt"), before);
    // The tick reached zifran.ini in spite of the failure; the fallback 0 would not match.
    EXPECT_EQ(settings.readIntSetting("Zifran", "LeseMeldung", 0), -1);
}

struct AskCase {
    const char* name;
    std::string stored; // EncryptDir in zifran.ini
    // What the caller holds before the question; the call may replace it in place.
    std::string pendingBefore;
    std::optional<std::string> typed; // nullopt: Cancel
    std::vector<box::Answer> answers; // to the deletion question
    std::string pendingAfter;
    // The expected return value. It is true for an accepted directory or a confirmed deletion, and
    // false when the stored value is put back, even if that alters the pending text.
    bool changed;
    std::vector<std::string> boxes; // texts of the boxes shown
};

TEST_F(SettingsLogicTest, AskDefaultDirectoryTakesOnlyExistingDirectoriesInUpperCase)
{
    // Mixed case on disk but typed in lower case below, so the directory has to be found
    // regardless of case.
    const std::string daten = dir.mkdir("Daten");
    const std::string upper = text::toUpper(daten);
    const std::string missing = text::toUpper(dir.path() + "fehlt");
    const std::string notFound = "Das Verzeichnis " + missing +
                                 " wurde nicht gefunden. Bitte geben Sie ein bereits existierendes Verzeichnis an.\r\n"
                                 "Beispiel: ~/Dokumente/Post";
    // Without the closing slash, as HOME usually is; "~" alone must then give exactly this path in
    // upper case.
    const std::string home = dir.path().substr(0, dir.path().size() - 1);
    // Only the user's own "~" is expanded. Another user's name stays in the path and is merely put
    // in upper case.
    const std::string strangerNotFound = "Das Verzeichnis ~FREMD/DATEN wurde nicht gefunden. Bitte geben Sie ein "
                                         "bereits existierendes Verzeichnis an.\r\nBeispiel: ~/Dokumente/Post";
    // In the not-found case "/EBEN" is pending and "  /ALT" stored: the box appears, pending
    // becomes "/ALT" without the leading blanks, and the result is false. Cancel, by contrast,
    // leaves the pending text alone.
    const AskCase cases[] = {
        {"existing, lower case", "", " ", text::foldCase(daten), {}, upper, true, {}},
        {"home alone", "", " ", "~", {}, text::toUpper(home), true, {}},
        {"below home", "", " ", "~/daten/", {}, upper, true, {}},
        {"another user's home stays as typed", "/ALT", " ", "~fremd/Daten", {}, "/ALT", false, {strangerNotFound}},
        {"not found keeps the stored value", "  /ALT", "/EBEN", dir.path() + "fehlt", {}, "/ALT", false, {notFound}},
        {"empty answer, Yes deletes",
         "/ALT",
         " ",
         "",
         {box::Yes},
         "",
         true,
         {"Soll der bisherige Eintrag /ALT gelöscht werden?"}},
        {"empty answer, No keeps",
         "/ALT",
         " ",
         "",
         {box::No},
         "/ALT",
         false,
         {"Soll der bisherige Eintrag /ALT gelöscht werden?"}},
        {"empty answer, nothing stored", "", " ", "", {}, "", false, {}},
        {"cancel keeps what was pending", "/ALT", upper, std::nullopt, {}, upper, false, {}},
    };
    for (const AskCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings.writeSetting("Zifran", "EncryptDir", c.stored);
        // A new desktop for each case keeps boxes and unused answers from reaching the next one;
        // the settings are shared, which is why the stored value is rewritten above.
        ScriptedDesktop d;
        d.setEnvironment("HOME", home);
        d.queueInput(c.typed);
        for (box::Answer a : c.answers)
            d.queueAnswer(a);
        std::string pending = c.pendingBefore;
        EXPECT_EQ(AskDefaultDirectory(DirectoryKind::Encrypt, settings, d, pending), c.changed);
        EXPECT_EQ(pending, c.pendingAfter);
        std::vector<std::string> texts;
        for (const MessageBoxCall& b : d.boxes) {
            texts.push_back(b.text);
            EXPECT_EQ(b.title, "Verschlüsseln Verzeichnis");
            // Cases with a queued answer are the ones that show the deletion question, and it has
            // a style of its own; the others can only show the not-found box.
            EXPECT_EQ(b.style.value(), c.answers.empty() ? 48 : 52);
        }
        EXPECT_EQ(texts, c.boxes);
        // An answer left over would mean that the question was never asked.
        EXPECT_FALSE(d.answersLeft());
    }
}

TEST_F(SettingsLogicTest, AskDefaultDirectoryOffersTheStoredValueWithItsOwnTexts)
{
    // The leading blanks must be gone from the offered default, shown in brackets in the log.
    settings.writeSetting("Zifran", "DecryptDir", "   /EIN/GANG");
    desktop.queueInput(std::nullopt);
    // Cancelling has to leave this marker as it is, so that a later save does not touch the stored
    // directory.
    std::string pending = UntouchedDirectory;
    AskDefaultDirectory(DirectoryKind::Decrypt, settings, desktop, pending);
    EXPECT_THAT(desktop.log, ElementsAre("inputBox Entschlüsseln Verzeichnis: Bitte geben Sie das Standardverzeichnis "
                                         "für zu entschlüsselnde Dateien an: [/EIN/GANG]"));
    EXPECT_EQ(pending, UntouchedDirectory);
}

} // namespace
} // namespace zifran
