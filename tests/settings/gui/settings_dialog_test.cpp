/*
 * Drives the real settings dialog with simulated clicks and keys and checks what it shows, stores
 * and reports. The fixture writes an ini file and PGP's config.txt into a temporary directory,
 * open() builds a dialog that loads both, and the tests then read the files back. A scripted
 * desktop supplies answers and records message boxes, help requests and pointer changes, while a
 * logging tooltip switch and a counter record the other effects. Values must be written before
 * open(), because the dialog takes them over while loading.
 */
#include "settings/gui/settings_dialog.h"
#include "platform/gui/twips.h"
#include "support/scripted_desktop.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zifran {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Stands in for the tooltip switch and notes each call in order as a short text, so a test can
// compare the whole sequence at once.
class LoggedTooltips : public TooltipSwitch {
public:
    void startTooltips() override { log.push_back("start"); }
    void setTooltipTimes(int delay, int poll) override
    {
        log.push_back("times " + std::to_string(delay) + " " + std::to_string(poll));
    }
    void stopTooltips() override { log.push_back("stop"); }
    void hideTooltip() override { log.push_back("hide"); }
    std::vector<std::string> log;
};

class SettingsDialogTest : public testing::Test {
protected:
    // The ini path is built from the temporary directory, which works because dir is declared
    // before settings and so is constructed first.
    SettingsDialogTest() : settings(dir.path() + "zifran/zifran.ini")
    {
        // The returned paths end in a slash; the tests append file names to them directly.
        state.programDir = dir.mkdir("zifran");
        state.pgpDir = dir.mkdir("pgp");
        // The comment line holds a single Latin-1 byte (0xFC) that is not valid UTF-8, and ARMOR
        // is a key that no test expects to change. Both show later whether a save leaves foreign
        // content as it was.
        dir.write("pgp/config.txt",
                  "# PGP-Einstellungen f\xFCr mich\r\nVERBOSE = 1\r\nSHOWPASS = OFF\r\nLANGUAGE = en\r\n"
                  "ARMOR = OFF\r\n");
        // Ticked boxes are stored as "-1" and cleared ones as "0", so both boxes start ticked.
        settings.writeSetting("Zifran", "Tips", "-1");
        settings.writeSetting("Zifran", "LeseMeldung", "-1");
    }

    // A fresh dialog for each opening, as the bar makes it.
    SettingsDialog& open()
    {
        // The new dialog is built before the assignment destroys the old one. A reference from an
        // earlier open() is invalid from here on.
        dialog = std::make_unique<SettingsDialog>(
            state, settings, desktop, tooltips, tasks, [this] { ++arranged; }, state.programDir + "zifran.hlp");
        dialog->loadSettingsDialog();
        dialog->activateWindow();
        // Focus, keys and the open flag depend on the window being active, so the tests go on only
        // after the window system has activated it or the wait has run out.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return *dialog;
    }

    // Aims at the left edge, where a check box or option has its indicator. The middle of a wide
    // control may lie beyond its caption, where a click does not count.
    void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

    // Members are destroyed in reverse order, so the dialog goes before the settings, desktop,
    // tooltips and task list that its constructor was given.
    test::TempDir dir{"zifran-einstell"};
    AppState state;
    Settings settings;
    ScriptedDesktop desktop;
    LoggedTooltips tooltips;
    TaskWindows tasks;
    std::unique_ptr<SettingsDialog> dialog;
    // Counts the calls of the callback given to the dialog, which stands for placing the bar anew.
    int arranged = 0;
};

TEST_F(SettingsDialogTest, EveryControlHasItsNameCaptionAndHelpTopic)
{
    SettingsDialog& d = open();
    EXPECT_EQ(d.objectName(), QStringLiteral("Einstell"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Grundeinstellungen"));
    // The size is given in twips and converted for each axis.
    EXPECT_EQ(d.frameGeometry().size(), QSize(pixelsX(7104), pixelsY(5424)));
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "a fixed dialog frame";
    EXPECT_TRUE(d.befehl(2)->isDefault());
    for (int i : {0, 1, 3, 4, 5})
        EXPECT_FALSE(d.befehl(i)->isDefault()) << i;

    // Each row has the object name, the visible caption and the help topic that F1 must ask for. A
    // caption that contains "&" fixes the Alt letter too; for the others the letter is left open
    // here.
    struct Control {
        const char* name;
        const char* caption;
        int help;
    } controls[] = {
        {"enoption(0)", "RSA Verschlüsselung", 21},
        {"enoption(1)", "Idea (tm) Verschlüsselung (konventionell)", 21},
        {"enoption(2)", "Unverschlüsselter ASCII-Text mit Signatur", 21},
        {"encheck(2)", "mit Signatur", 21},
        {"encheck(1)", "ASCII Armor Datei", 21},
        {"encheck(0)", "Klartext löschen (Wipe Files)", 21},
        {"befehl(4)", "Verzeichnis...", 21},
        {"decheck(0)", "Originaldateiname wiederherstellen (Recover File Name)", 31},
        {"decheck(1)", "Entschlüsselten Text nur auf dem Bildschirm anzeigen (For Eyes only)", 31},
        {"befehl(5)", "Verzeichnis...", 31},
        {"gcheck(0)", "Mantra während der Eingabe am Bildschirm zeigen (Showpass)", 32},
        {"gcheck(1)", "Detaillierte PGP Meldungen anzeigen (Verbose)", 32},
        {"gcheck(3)", "Deutsche Meldungen in PGP aktivieren (nicht immer möglich)", 32},
        {"gcheck(2)", "Mehrere Empfänger in Datei zusammenfassen (erst ab PGP 2.6.3 möglich)", 32},
        {"TipCheck", "Tips zeigen", 33},
        {"pgpcheck", "Meldung vor 'Schlüsselbund neu lesen'", 33},
        {"richtOption(0)", "Horizontal", 33},
        {"richtOption(1)", "Vertikal", 33},
        {"eckeoption(0)", "", 33},
        {"eckeoption(1)", "", 33},
        {"eckeoption(2)", "", 33},
        {"eckeoption(3)", "", 33},
        {"befehl(0)", "&Hilfe...", 60},
        {"befehl(2)", "&OK", 60},
        {"befehl(1)", "&Abbrechen", 60},
        {"befehl(3)", "&Übernehmen", 60},
    };
    std::vector<std::string> helpLog;
    for (const Control& c : controls) {
        auto* w = d.findChild<QAbstractButton*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr) << c.name;
        // The caption as written, with an Alt letter where it has none of its own.
        const QString caption = QString::fromUtf8(c.caption);
        // A caption written with "&" must match exactly, otherwise the button's own "&" is removed
        // before comparing.
        EXPECT_EQ(caption.contains(QLatin1Char('&')) ? w->text() : QString(w->text()).remove(QLatin1Char('&')), caption)
            << c.name;
        // Assistive programs read this name aloud, so it must exist even for the corner options
        // without a caption and must not contain the Alt mark.
        EXPECT_FALSE(w->accessibleName().isEmpty()) << c.name;
        EXPECT_FALSE(w->accessibleName().contains(QLatin1Char('&'))) << c.name;
        // "Übernehmen" starts disabled, and a disabled control takes neither focus nor keys.
        w->setEnabled(true);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_F1);
        ASSERT_FALSE(desktop.helps.empty()) << c.name;
        EXPECT_EQ(desktop.helps.back().data, c.help) << c.name;
        EXPECT_EQ(desktop.helps.back().helpFile, state.programDir + "zifran.hlp");
    }
    // One request per control: a key press handled twice, by the control and again by the dialog,
    // would show as a surplus.
    EXPECT_EQ(desktop.helps.size(), std::size(controls));

    const std::pair<const char*, const char*> frames[] = {{"Frame3D1", "Verschlüsselung:"},
                                                          {"Frame3D2(1)", "Entschlüsselung:"},
                                                          {"Frame3D2(0)", "PGP:"},
                                                          {"Frame3D2(3)", "Zifran:"},
                                                          {"Frame3D2(4)", "Position:"}};
    for (const auto& [name, title] : frames) {
        auto* frame = d.findChild<QGroupBox*>(QString::fromLatin1(name));
        ASSERT_NE(frame, nullptr) << name;
        EXPECT_EQ(frame->title(), QString::fromUtf8(title));
    }
    // The corner options show no text and the two directory buttons show the same one, so only
    // these names tell them apart.
    EXPECT_EQ(d.eckeoption(2)->accessibleName(), QStringLiteral("Leiste in der Ecke unten rechts"));
    EXPECT_EQ(d.befehl(4)->accessibleName(), QStringLiteral("Verzeichnis zum Verschlüsseln"));
    EXPECT_EQ(d.befehl(5)->accessibleName(), QStringLiteral("Verzeichnis zum Entschlüsseln"));
}

TEST_F(SettingsDialogTest, TabGoesFrameByFrameDownTheDialog)
{
    // Neither value is the first option of its group. Tab therefore has to land on the chosen
    // option, not merely on the first.
    settings.writeSetting("Einstellungen", "Encrypt", "1");
    settings.writeSetting("Zifran", "Ecke", "2");
    SettingsDialog& d = open();
    // "Abbrechen" is the last stop, so one Tab from here wraps round to the first.
    d.befehl(1)->setFocus();
    QTest::keyClick(d.befehl(1), Qt::Key_Tab);
    QStringList visited;
    // Ends when the focus is lost or comes to a control already seen, so a closed ring of stops
    // cannot loop for ever.
    for (QWidget* w = QApplication::focusWidget(); w && !visited.contains(w->objectName());
         w = QApplication::focusWidget()) {
        visited << w->objectName();
        QTest::keyClick(w, Qt::Key_Tab);
    }
    // Each option group once, at its chosen option; the disabled "Übernehmen" not at all.
    EXPECT_EQ(visited.join(' ').toStdString(),
              "enoption(1) encheck(2) encheck(1) encheck(0) befehl(4) decheck(0) decheck(1) befehl(5) "
              "gcheck(0) gcheck(1) gcheck(3) gcheck(2) TipCheck pgpcheck richtOption(0) eckeoption(2) "
              "befehl(0) befehl(2) befehl(1)");
}

TEST_F(SettingsDialogTest, EveryOptionAndBoxHasAnAltLetterOfItsOwn)
{
    SettingsDialog& d = open();
    // Maps each Alt letter to the first control that uses it.
    std::map<QChar, QString> letters;
    for (QAbstractButton* b : d.findChildren<QAbstractButton*>()) {
        const QString name = b->objectName();
        const qsizetype amp = b->text().indexOf(QLatin1Char('&'));
        if (amp < 0) {
            // Only the corner options (no caption at all) and the two "Verzeichnis..." buttons go without.
            EXPECT_TRUE(name.startsWith(QLatin1String("eckeoption")) || b->text() == QLatin1String("Verzeichnis..."))
                << name.toStdString() << " has no Alt letter";
            continue;
        }
        // Lower case, because Alt shortcuts make no difference between "A" and "a".
        const QChar letter = b->text().at(amp + 1).toLower();
        // emplace leaves an existing entry alone, so on a clash the entry still names the control
        // that had the letter first.
        const auto [earlier, fresh] = letters.emplace(letter, name);
        EXPECT_TRUE(fresh) << name.toStdString() << " shares Alt+" << QString(letter).toStdString() << " with "
                           << earlier->second.toStdString();
    }
    // The dialog has 26 buttons; without the four corners and the two directory buttons 20 remain,
    // each with a different letter.
    EXPECT_EQ(letters.size(), 20u);

    // Alt and the letter reach the box and tick it, as a click would (after
    // the click's short animation, so all are awaited together).
    std::vector<std::pair<QAbstractButton*, bool>> pressed;
    for (QCheckBox* box : d.findChildren<QCheckBox*>()) {
        SCOPED_TRACE(box->objectName().toStdString());
        // A shortcut does not reach a disabled box.
        if (!box->isEnabled())
            continue;
        const QChar letter = box->text().at(box->text().indexOf(QLatin1Char('&')) + 1);
        // The expected state is noted before the key press, as the opposite of the present one.
        pressed.emplace_back(box, !box->isChecked());
        // Moving the focus away first makes the check below prove that the shortcut brought it to
        // the box.
        d.befehl(2)->setFocus();
        QTest::keyClick(&d, letter.toLatin1(), Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), box);
    }
    QTest::keyClick(&d, 'v', Qt::AltModifier);
    pressed.emplace_back(d.richtOption(1), true);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(pressed.begin(), pressed.end(),
                               [](const auto& p) { return p.first->isChecked() == p.second; });
        },
        2000));
    // Repeats the check for each control, since the wait above can only tell that some control was
    // wrong, not which.
    for (const auto& [control, checked] : pressed)
        EXPECT_EQ(control->isChecked(), checked) << control->objectName().toStdString();
}

TEST_F(SettingsDialogTest, OpensWithTheStoredValuesAndApplyDisabled)
{
    // Mixes set and unset values, so a control wired to a neighbour's key would show the wrong
    // state.
    settings.writeSetting("Einstellungen", "Encrypt", "1");
    settings.writeSetting("Einstellungen", "Armor ASCII", "-1");
    settings.writeSetting("Einstellungen", "For Eyes only", "-1");
    settings.writeSetting("Einstellungen", "Empfängerliste", "-1");
    settings.writeSetting("Zifran", "LeseMeldung", "0");
    settings.writeSetting("Zifran", "Ausrichtung", "1");
    settings.writeSetting("Zifran", "Ecke", "2");
    // Key and value are accepted in small letters and without blanks around the equals sign.
    // VERBOSE = 2 ticks the box for detailed messages, and without a LANGUAGE line the box for
    // German messages stays clear.
    dir.write("pgp/config.txt", "showpass=on\r\nVERBOSE = 2\r\n");
    SettingsDialog& d = open();
    EXPECT_TRUE(d.enoption(1)->isChecked());
    EXPECT_FALSE(d.encheck(2)->isChecked());
    EXPECT_FALSE(d.encheck(0)->isChecked());
    EXPECT_TRUE(d.encheck(1)->isChecked());
    EXPECT_FALSE(d.decheck(0)->isChecked());
    EXPECT_TRUE(d.decheck(1)->isChecked());
    EXPECT_TRUE(d.gcheck(0)->isChecked());
    EXPECT_TRUE(d.gcheck(1)->isChecked());
    EXPECT_TRUE(d.gcheck(2)->isChecked());
    EXPECT_FALSE(d.gcheck(3)->isChecked());
    EXPECT_TRUE(d.tipCheck()->isChecked());
    EXPECT_FALSE(d.pgpcheck()->isChecked());
    EXPECT_TRUE(d.richtOption(1)->isChecked());
    EXPECT_TRUE(d.eckeoption(2)->isChecked());
    EXPECT_FALSE(d.befehl(3)->isEnabled());
    EXPECT_TRUE(d.relayout()) << "filling clicks the corner option";
    // A single blank means that the directory has not been touched. It differs from an empty
    // string, which is a real answer and clears the stored directory.
    EXPECT_EQ(d.pendingDirectories().encrypt, " ");
    EXPECT_EQ(d.pendingDirectories().decrypt, " ");
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.isModal());
    EXPECT_TRUE(tasks.isOpen(TaskWindow::Settings));
}

TEST_F(SettingsDialogTest, AnyClickEnablesApplyAndASaveDisablesIt)
{
    SettingsDialog& d = open();
    // The option for clear-signed text is left out, because it would disable two of the boxes
    // clicked after it.
    std::vector<QAbstractButton*> clickable = {
        d.enoption(1), d.encheck(0), d.encheck(1), d.encheck(2), d.decheck(0), d.decheck(1),     d.gcheck(0),
        d.gcheck(1),   d.gcheck(2),  d.gcheck(3),  d.tipCheck(), d.pgpcheck(), d.richtOption(1), d.eckeoption(3)};
    for (QAbstractButton* b : clickable) {
        // Holds at the start of each round only if the save of the round before has disabled the
        // button again.
        ASSERT_FALSE(d.befehl(3)->isEnabled());
        click(b);
        EXPECT_TRUE(d.befehl(3)->isEnabled()) << b->objectName().toStdString();
        // Saving after each click tests every control by itself; one click at the start would
        // otherwise keep the button enabled for all the others.
        click(d.befehl(3));
        EXPECT_TRUE(d.isVisible()) << "Übernehmen keeps the dialog open";
    }
    EXPECT_TRUE(d.richtOption(1)->isChecked());
    EXPECT_TRUE(d.eckeoption(3)->isChecked());
    // Of the 14 saves the first one arranges because filling the dialog marked the corner as
    // clicked. After that only the clicks on richtOption(1) and eckeoption(3) mark it again.
    EXPECT_EQ(arranged, 3) << "the first save after filling, then after the orientation and the corner clicks";
    // The fallback 9 is no value the dialog stores here, so a missing key cannot pass for a saved
    // one.
    EXPECT_EQ(settings.readIntSetting("Zifran", "Ecke", 9), 3);
    // Every click before was saved by its own Übernehmen.
    EXPECT_EQ(settings.readIntSetting("Einstellungen", "Encrypt", 9), 1);
    EXPECT_EQ(settings.readIntSetting("Zifran", "Tips", 9), 0);
}

TEST_F(SettingsDialogTest, OrientationAloneAlsoMovesTheBar)
{
    SettingsDialog& d = open();
    // This first save uses up the mark left by filling the dialog, so the next one shows what a
    // box without bearing on the layout does.
    click(d.gcheck(0));
    click(d.befehl(3));
    EXPECT_EQ(arranged, 1);
    click(d.gcheck(0));
    click(d.befehl(3));
    EXPECT_EQ(arranged, 1) << "neither orientation nor corner clicked: the bar stays";
    click(d.richtOption(1));
    click(d.befehl(3));
    EXPECT_EQ(arranged, 2);
}

TEST_F(SettingsDialogTest, ClearSignedTextLocksSignatureAndArmourOn)
{
    SettingsDialog& d = open();
    ASSERT_FALSE(d.encheck(2)->isChecked());
    // Clear-signed text always has a signature and armour, so both boxes are ticked and locked;
    // wiping the plain text stays a free choice.
    click(d.enoption(2));
    for (QCheckBox* c : {d.encheck(2), d.encheck(1)}) {
        EXPECT_TRUE(c->isChecked());
        EXPECT_FALSE(c->isEnabled());
    }
    EXPECT_FALSE(d.encheck(0)->isChecked());
    EXPECT_TRUE(d.encheck(0)->isEnabled());
    // Going back unlocks the two boxes but does not restore their earlier state: both were clear
    // before and stay ticked now.
    click(d.enoption(0));
    for (QCheckBox* c : {d.encheck(2), d.encheck(1)}) {
        EXPECT_TRUE(c->isChecked());
        EXPECT_TRUE(c->isEnabled());
    }
}

TEST_F(SettingsDialogTest, RoundTripThroughZifranIniAndConfigTxt)
{
    // An old batch file is in place, so the save has to replace it and not just create a missing
    // one.
    dir.write("zifran/dospgp.bat", "alt\r\n");
    const std::string encryptDir = dir.mkdir("Ausgang");
    SettingsDialog& d = open();
    // The typed path is in small letters while the directory is "Ausgang", so it has to be found
    // without regard to case. It is later stored in capitals.
    desktop.queueInput(text::foldCase(encryptDir));
    click(d.befehl(4));
    // Every box changes its state: those that were clear become "-1", while the two ticked by the
    // fixture become "0".
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             d.enoption(1), d.encheck(0), d.encheck(1), d.encheck(2), d.decheck(0), d.decheck(1), d.gcheck(0),
             d.gcheck(1), d.gcheck(2), d.gcheck(3), d.tipCheck(), d.pgpcheck(), d.richtOption(1), d.eckeoption(1)})
        click(b);
    // The focus is on a check box, and Enter there goes to the dialog's default button. This saves
    // and closes without a click on it.
    QTest::keyClick(d.gcheck(0), Qt::Key_Return); // Enter is "&OK"
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(tasks.isOpen(TaskWindow::Settings));

    // Reads the raw stored text, so "-1" and "1" stay distinct and a key that was never written
    // comes back empty.
    auto flagOf = [&](const char* section, const char* key) { return settings.readStringSetting(section, key); };
    EXPECT_EQ(flagOf("Einstellungen", "Encrypt"), "1");
    EXPECT_EQ(flagOf("Einstellungen", "Wipe Files"), "-1");
    EXPECT_EQ(flagOf("Einstellungen", "Armor ASCII"), "-1");
    EXPECT_EQ(flagOf("Einstellungen", "Signatur"), "-1");
    EXPECT_EQ(flagOf("Zifran", "EncryptDir"), text::toUpper(encryptDir));
    EXPECT_EQ(flagOf("Einstellungen", "Recover File Names"), "-1");
    EXPECT_EQ(flagOf("Einstellungen", "For Eyes only"), "-1");
    EXPECT_EQ(flagOf("Zifran", "DecryptDir"), "") << "untouched, so never written";
    EXPECT_EQ(flagOf("Einstellungen", "Empfängerliste"), "-1");
    EXPECT_EQ(flagOf("Zifran", "Tips"), "0");
    EXPECT_EQ(flagOf("Zifran", "LeseMeldung"), "0");
    EXPECT_EQ(flagOf("Zifran", "Ausrichtung"), "1");
    EXPECT_EQ(flagOf("Zifran", "Ecke"), "1");
    // Only the values of VERBOSE, SHOWPASS and LANGUAGE change. The order of the lines, the line
    // ends, the ARMOR line and the single byte in the comment stay as they were.
    EXPECT_EQ(test::readBytes(state.pgpDir + "config.txt"),
              "# PGP-Einstellungen f\xFCr mich\r\nVERBOSE = 2\r\nSHOWPASS = ON\r\nLANGUAGE = de\r\nARMOR = OFF\r\n");
    // The first line with its line end is 11 bytes long; the old content "alt" is gone from the
    // start of the file.
    EXPECT_EQ(test::readBytes(state.programDir + "dospgp.bat").substr(0, 11), "@ECHO OFF\r\n");
    EXPECT_EQ(arranged, 1);
    // Clearing the box for tips stops the tooltips once, on the save.
    EXPECT_THAT(tooltips.log, ElementsAre("stop"));
    EXPECT_THAT(desktop.boxes, IsEmpty());

    // The next opening shows what was saved; switching everything back works the same way.
    SettingsDialog& again = open();
    // From here on the earlier reference d is invalid, since the second open() has replaced that
    // dialog.
    EXPECT_TRUE(again.gcheck(3)->isChecked());
    EXPECT_TRUE(again.eckeoption(1)->isChecked());
    EXPECT_FALSE(again.tipCheck()->isChecked());
    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{again.gcheck(0), again.gcheck(1), again.gcheck(3), again.tipCheck()})
        click(b);
    click(again.befehl(2));
    // Clearing the box for German messages removes the LANGUAGE line; the former value "en" does
    // not come back.
    EXPECT_EQ(test::readBytes(state.pgpDir + "config.txt"),
              "# PGP-Einstellungen f\xFCr mich\r\nVERBOSE = 1\r\nSHOWPASS = OFF\r\nARMOR = OFF\r\n");
    EXPECT_EQ(flagOf("Zifran", "Tips"), "-1");
    // Switching tips on again starts the tooltips first and sets their times after that.
    EXPECT_THAT(tooltips.log, ElementsAre("stop", "start", "times 0 0"));
}

TEST_F(SettingsDialogTest, CancelAndEscWriteNothing)
{
    // Both files are read after the fixture has filled them and before the first dialog opens, so
    // any write by the dialog shows.
    const std::string ini = test::readBytes(settings.iniFile());
    const std::string config = test::readBytes(state.pgpDir + "config.txt");
    // Three ways out: the button, the Esc key and closing the window. Each leaves two changes
    // behind, one meant for config.txt and one for the ini file.
    for (int way = 0; way < 3; ++way) {
        SettingsDialog& d = open();
        click(d.gcheck(1));
        click(d.eckeoption(2));
        if (way == 0)
            click(d.befehl(1));
        else if (way == 1)
            QTest::keyClick(d.gcheck(1), Qt::Key_Escape);
        else
            d.close();
        EXPECT_FALSE(d.isVisible()) << way;
        EXPECT_FALSE(tasks.isOpen(TaskWindow::Settings)) << way;
    }
    EXPECT_EQ(test::readBytes(settings.iniFile()), ini);
    EXPECT_EQ(test::readBytes(state.pgpDir + "config.txt"), config);
    // The batch file is written by a save, so it must not appear after a cancel.
    EXPECT_FALSE(test::fileExists(state.programDir + "dospgp.bat"));
    EXPECT_EQ(arranged, 0);
    EXPECT_THAT(tooltips.log, IsEmpty());
}

TEST_F(SettingsDialogTest, DirectoryButtonsAskAndOnlyAnAcceptedAnswerEnablesApply)
{
    settings.writeSetting("Zifran", "DecryptDir", "/ALT/EIN");
    SettingsDialog& d = open();
    // A directory that does not exist is answered with a message box, and the dialog then has
    // nothing new to save.
    desktop.queueInput(dir.path() + "gibt-es-nicht");
    click(d.befehl(5));
    EXPECT_FALSE(d.befehl(3)->isEnabled());
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].title, "Entschlüsseln Verzeichnis");

    // An empty answer asks to clear the directory, which needs a Yes to the question that follows.
    // Both replies must be queued before the click, because the dialog asks while the click is
    // being handled.
    desktop.queueInput("");
    desktop.queueAnswer(box::Yes);
    click(d.befehl(5));
    EXPECT_TRUE(d.befehl(3)->isEnabled());
    // Empty now, no longer the single blank, so the save below overwrites the stored "/ALT/EIN"
    // with nothing.
    EXPECT_EQ(d.pendingDirectories().decrypt, "");
    click(d.befehl(3));
    EXPECT_EQ(settings.readStringSetting("Zifran", "DecryptDir"), "");
    // Both queued replies were used, so the question was really asked.
    EXPECT_FALSE(desktop.answersLeft());
}

TEST_F(SettingsDialogTest, ButtonClicksClearTheOpenFlagUntilTheNextActivation)
{
    SettingsDialog& d = open();
    ASSERT_TRUE(tasks.isOpen(TaskWindow::Settings));
    // Help leaves the dialog open, yet the click clears the flag. The flag therefore tells less
    // than visibility does.
    click(d.befehl(0));
    EXPECT_FALSE(tasks.isOpen(TaskWindow::Settings));
    EXPECT_EQ(desktop.helps.back().data, 60);
    d.activateWindow(); // already active: no new activation, the flag stays clear
    EXPECT_FALSE(tasks.isOpen(TaskWindow::Settings));
}

TEST_F(SettingsDialogTest, ReadOnlyConfigIsToldAfterTheSave)
{
    ::chmod((state.pgpDir + "config.txt").c_str(), 0444);
    const std::string config = test::readBytes(state.pgpDir + "config.txt");
    SettingsDialog& d = open();
    // VERBOSE is 1 in the file, so the click asks for 2.
    click(d.gcheck(1));
    click(d.befehl(2));
    // Stops here if there is no box, because the next checks read the first one.
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_THAT(desktop.boxes[0].text,
                testing::HasSubstr("konnte nicht geändert werden: die Datei ist schreibgeschützt"));
    // LANGUAGE is listed although its box was not clicked: the box is clear, so the save wants to
    // remove the line "LANGUAGE = en". SHOWPASS is OFF already and needs no change.
    EXPECT_THAT(desktop.boxes[0].text, testing::HasSubstr("Nicht übernommen: VERBOSE, LANGUAGE."));
    EXPECT_EQ(test::readBytes(state.pgpDir + "config.txt"), config);
    // The pointer returns to normal even though the file could not be changed.
    EXPECT_EQ(desktop.pointers, (std::vector<Pointer>{Pointer::Hourglass, Pointer::Default}));
}

} // namespace
} // namespace zifran
