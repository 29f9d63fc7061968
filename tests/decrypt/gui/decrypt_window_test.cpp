/*
 * Drives the decrypt dialog with simulated keys, clicks and drops and checks what it asks of the
 * desktop around it. The fixture builds the window on first use over a ScriptedDesktop, which
 * hands out queued dialog results and answers and records started commands, message boxes, file
 * dialogs and help calls. A test queues a result before the click that consumes it, then compares
 * the records with expected strings. A command leaves the window by one of two routes: into
 * desktop.started, or through the review callback into reviewed. Several tests put real files in a
 * temporary directory, because the window's behaviour depends on what exists on disk.
 */
#include "decrypt/gui/decrypt_window.h"
#include "platform/gui/twips.h"
#include "platform/gui/window_frame.h"
#include "support/scripted_desktop.h"
#include "platform/text.h"
#include "support/keyboard_checks.h"
#include "support/temp_dir.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

namespace zifran {
namespace {

using test::AccessKeysOf;
using test::TempDir;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The trailing blank separates the program from its arguments, so tests append the arguments
// directly. The program path itself contains a blank and is still expected without quotes, whereas
// a source path with a blank is expected in quotes.
const std::string kDospgp = "/opt/Zifran Programm/dospgp.bat ";

// Holds everything the window is constructed with, so that a test can inspect or change the
// surroundings while the window lives. The members from dir down to targetAtReview are open to the
// tests; the window is reached through win().
class DecryptWindowTest : public testing::Test {
protected:
    DecryptWindowTest()
    {
        // Reads the target field inside the callback, not after the click, so a test can tell
        // whether the pre-fill had already happened when the review was shown.
        handover.setShowReview([this](const std::string& arguments) {
            reviewed.push_back(arguments);
            targetAtReview = zieltext()->text().toStdString();
        });
    }

    std::unique_ptr<DecryptWindow> make()
    {
        // Settings is a fresh object on the same ini path that tests write to, so values reach the
        // window through the file and not through a shared object.
        return std::make_unique<DecryptWindow>(desktop, handover, tasks, Settings(ini), "/opt/Zifran Programm/");
    }

    DecryptWindow& win()
    {
        // Creation is put off until the first access, which lets a test write settings or register
        // associations before the window loads. Later calls return the same instance, so its state
        // survives hiding and showing again.
        if (!m_window)
            m_window = make();
        return *m_window;
    }

    template <typename T>
    T* find(const QString& name)
    {
        T* w = win().findChild<T*>(name);
        // A wrong name is reported here with the name in the message, but the check does not stop
        // the test: the null pointer is returned and callers dereference it.
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QLineEdit* dattext() { return find<QLineEdit>(QStringLiteral("dattext")); }
    QLineEdit* zieltext() { return find<QLineEdit>(QStringLiteral("zieltext")); }
    QPushButton* befehl(int i) { return find<QPushButton>(QStringLiteral("befehl(%1)").arg(i)); }
    QPushButton* button(int i) { return find<QPushButton>(QStringLiteral("button(%1)").arg(i)); }
    // The argument is an index inside the object name. befehl and button share one number range
    // without overlap: 0, 4 and 8 are picture buttons, the rest from 1 to 10 are command buttons.
    QCheckBox* decheck(int i) { return find<QCheckBox>(QStringLiteral("decheck(%1)").arg(i)); }

    void showActive()
    {
        win().showWindow();
        // Simulated keys and focus checks depend on an active window, so this waits for
        // activation. A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&win()));
    }
    // Key by key; letters beyond ASCII come as the text of a key event, as from a keyboard layout.
    void type(QLineEdit* field, const std::string& text)
    {
        // Focus set this way does not select the existing text, so typing adds to what the field
        // holds. Tests that want a fresh value call clear() first.
        field->setFocus();
        for (const QChar c : QString::fromStdString(text)) {
            // keyClick takes a plain char, which suits ASCII only. The ü in "Post für Anna"
            // therefore goes through the other branch, with the character as the event's text and
            // no known key code.
            if (c.unicode() < 0x80)
                QTest::keyClick(field, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    std::vector<int> enabledCommands()
    {
        std::vector<int> on;
        // Lists the command buttons in ascending order, so results can be compared with
        // ElementsAre. In the tests 2 and 5 stay enabled throughout, 1, 3, 6 and 9 follow the
        // source, and 7 and 10 follow the target.
        for (int i : {1, 2, 3, 5, 6, 7, 9, 10})
            if (befehl(i)->isEnabled())
                on.push_back(i);
        return on;
    }

    // Must stay ahead of ini and post, whose initialisers use it. Its path ends in a separator,
    // which is why file names are appended directly.
    TempDir dir{"zifran-decrypt-window"};
    std::string ini = dir.path() + "zifran.ini";
    std::string post = dir.mkdir("Post für Anna");
    ScriptedDesktop desktop;
    CommandHandover handover{desktop, "/opt/Zifran Programm/"};
    TaskWindows tasks;
    std::vector<std::string> reviewed;
    std::string targetAtReview;

private:
    // Declared last so that it is destroyed first, while the desktop, handover and task list
    // passed to its constructor still exist.
    std::unique_ptr<DecryptWindow> m_window;
};

// Pins the object names the other tests search by, along with captions, accessible names and the
// state after loading with an empty ini file.
TEST_F(DecryptWindowTest, HasItsControlsCaptionsTagsAndNames)
{
    EXPECT_EQ(win().objectName(), QStringLiteral("decrypt"));
    EXPECT_EQ(win().windowTitle(), QStringLiteral("Entschlüsseln"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("Panel3D2(0)"))->text(), QStringLiteral("&Datei zum Entschlüsseln:"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("Panel3D2(1)"))->text(), QStringLiteral("&Zieldatei (optional):"));
    EXPECT_EQ(find<QGroupBox>(QStringLiteral("Frame3D2(1)"))->title(), QStringLiteral("Optionen:"));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("Panel3D3(0)"))->isAncestorOf(dattext()));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("Panel3D3(1)"))->isAncestorOf(zieltext()));
    EXPECT_EQ(dattext()->accessibleName(), QStringLiteral("Datei zum Entschlüsseln:"));
    EXPECT_EQ(zieltext()->accessibleName(), QStringLiteral("Zieldatei (optional):"));

    const struct {
        int index;
        const char* caption;
        const char* name;
    } commands[] = {
        {1, "&Entschlüsseln", "Entschlüsseln"},
        {2, "&Abbrechen", "Abbrechen"},
        {3, "&PGP-Befehl...", "PGP-Befehl..."},
        {5, "&Standard", "Standard"},
        // The same caption twice: the name says which file it opens.
        {6, "Starten", "Datei zum Entschlüsseln starten"},
        {7, "Starten", "Zieldatei starten"},
        {9, "Ansehen", "Datei zum Entschlüsseln ansehen"},
        {10, "Ansehen", "Zieldatei ansehen"},
    };
    auto* panel = find<QWidget>(QStringLiteral("Panel3D1"));
    for (const auto& [i, caption, name] : commands) {
        EXPECT_EQ(befehl(i)->text(), QString::fromUtf8(caption)) << i;
        EXPECT_EQ(befehl(i)->accessibleName(), QString::fromUtf8(name)) << i;
        // Commands 1, 2, 3 and 5 form the bottom row; 6, 7, 9 and 10 sit beside the fields inside
        // the panel. The index comparison works only because the numbers happen to fall that way.
        EXPECT_EQ(panel->isAncestorOf(befehl(i)), i > 5) << "only the bottom row lies outside Panel3D1: " << i;
    }
    const std::pair<int, const char*> pictures[] = {{0, "Datei zum Entschlüsseln auswählen"},
                                                    {4, "Zieldatei auswählen"},
                                                    {8, "Text aus Zieldatei in die Zwischenablage kopieren"}};
    for (const auto& [i, tag] : pictures) {
        EXPECT_EQ(button(i)->property("tag").toString(), QString::fromUtf8(tag)) << i;
        EXPECT_EQ(button(i)->accessibleName(), QString::fromUtf8(tag)) << i;
        // Picture buttons have no caption, so the accessible name is what tells a screen reader
        // their purpose. It has to match the tag property word for word.
        EXPECT_TRUE(button(i)->text().isEmpty()) << i;
        EXPECT_TRUE(button(i)->toolTip().isEmpty()) << "tips come from the tooltip engine only";
        EXPECT_FALSE(button(i)->icon().pixmap(16, 16).isNull()) << "icon of button " << i << " did not load";
        EXPECT_TRUE(panel->isAncestorOf(button(i))) << i;
    }
    // Compares rendered pixels, because two icons that load without error could still show the
    // same picture.
    EXPECT_NE(button(0)->icon().pixmap(16, 16).toImage(), button(4)->icon().pixmap(16, 16).toImage());
    EXPECT_NE(button(4)->icon().pixmap(16, 16).toImage(), button(8)->icon().pixmap(16, 16).toImage());
    EXPECT_EQ(decheck(0)->text(), QStringLiteral("&Originaldateiname wiederherstellen (Recover File Name)"));
    EXPECT_EQ(decheck(1)->text(),
              QStringLiteral("Entschlüsselten Text nur auf dem &Bildschirm anzeigen (For Eyes only)"));
    EXPECT_EQ(decheck(0)->accessibleName(), QStringLiteral("Originaldateiname wiederherstellen (Recover File Name)"));

    // As loaded: no stored defaults, nothing typed.
    EXPECT_THAT(enabledCommands(), ElementsAre(2, 5));
    for (int i : {0, 4, 8})
        EXPECT_TRUE(button(i)->isEnabled()) << i;
    EXPECT_FALSE(decheck(0)->isChecked());
    EXPECT_FALSE(decheck(1)->isChecked());
    EXPECT_TRUE(zieltext()->isEnabled());
    EXPECT_TRUE(befehl(1)->isDefault());
    EXPECT_FALSE(befehl(2)->isDefault());
}

// Does without the fixture because the simulated frame has to be in place before the window is
// constructed and shown.
TEST(DecryptWindowFrame, KeepsItsFixedOuterSizeAndEverythingFitsBelowATitleBar)
{
    ScriptedDesktop desktop;
    CommandHandover handover{desktop, "/opt/z/"};
    TaskWindows tasks;
    TempDir dir;
    // Margins are left, top, right, bottom. The frame thus takes 3 + 3 = 6 pixels of width and 20
    // + 3 = 23 of height, the amounts subtracted from the outer size below.
    SimulateFrame(QMargins(3, 20, 3, 3));
    DecryptWindow w{desktop, handover, tasks, Settings(dir.path() + "zifran.ini"), "/opt/z/"};
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    // Lifted after the pending events have run, so the layout was done with the frame and later
    // windows are not affected by it.
    SimulateFrame(std::nullopt);
    EXPECT_EQ(w.size(), QSize(pixelsX(7104) - 6, pixelsY(3180) - 23));
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "a fixed dialog frame";

    // Every control lies inside the window, with room for its text, and none overlaps another.
    std::vector<std::pair<QString, QRect>> placed;
    for (QWidget* c : w.findChildren<QWidget*>()) {
        const QString name = c->objectName();
        // Keeps the named controls that must not cover one another. Panel3D1 is left out on
        // purpose, since it contains many of them and would count as an overlap.
        if (!(name.startsWith(QLatin1String("befehl(")) || name.startsWith(QLatin1String("button(")) ||
              name.startsWith(QLatin1String("decheck(")) || name.startsWith(QLatin1String("Panel3D2")) ||
              name.startsWith(QLatin1String("Panel3D3")) || name == QLatin1String("Frame3D2(1)")))
            continue;
        // Controls sit at different nesting depths, so their positions are mapped to window
        // coordinates before rectangles are compared.
        const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
        EXPECT_TRUE(w.rect().contains(r)) << name.toStdString();
        EXPECT_GE(c->height(), c->fontMetrics().height() + 2) << name.toStdString();
        if (auto* b = qobject_cast<QAbstractButton*>(c); b && !b->text().isEmpty()) {
            // The ampersand marks the access key and is not drawn, so it must not count towards
            // the width the caption needs.
            EXPECT_GE(c->width(), c->fontMetrics().horizontalAdvance(b->text().remove(QLatin1Char('&'))))
                << name.toStdString();
        }
        if (name.startsWith(QLatin1String("decheck(")))
            continue; // inside the frame, which is checked itself
        for (const auto& [other, rect] : placed)
            EXPECT_FALSE(r.intersects(rect)) << name.toStdString() << " overlaps " << other.toStdString();
        placed.emplace_back(name, r);
    }
    // Guards the loop against passing on too few controls: if a renamed object fell through the
    // name filter, the count would drop below 16. The two check boxes are not included because
    // they skip the overlap step.
    EXPECT_EQ(placed.size(), 16u) << "8 command buttons, 3 picture buttons, 4 panels and the frame";
}

// Follows the target field through its life: empty, pre-filled by a run, dropped when the source
// changes, and finally kept because the user typed it.
TEST_F(DecryptWindowTest, RunsThenPrefillsTheTargetWhichGoesWithItsSource)
{
    const std::string brief = dir.write("Post für Anna/brief.txt.asc", "x");
    const std::string karte = dir.write("karte.pgp", "x");
    showActive();
    EXPECT_TRUE(tasks.isOpen(TaskWindow::Decrypt));
    type(dattext(), brief);
    EXPECT_THAT(enabledCommands(), ElementsAre(1, 2, 3, 5, 6, 9));
    click(befehl(1));
    // The command carries no -o part although the target is filled after the click: the pre-fill
    // does not feed into the run that caused it. The path is quoted because its directory name
    // contains blanks.
    EXPECT_THAT(desktop.started, ElementsAre(kDospgp + "\"" + brief + "\""));
    // Just the last extension is taken off, so brief.txt.asc gives brief.txt. The pre-fill also
    // enables 7 and 10, which open the target.
    EXPECT_EQ(zieltext()->text().toStdString(), post + "brief.txt");
    EXPECT_THAT(enabledCommands(), ElementsAre(1, 2, 3, 5, 6, 7, 9, 10));
    EXPECT_TRUE(win().isVisible());
    EXPECT_THAT(desktop.boxes, IsEmpty());

    // Another source takes the earlier pre-fill with it: the next command aims at its own name.
    desktop.queueFileName(karte);
    click(button(0));
    EXPECT_EQ(dattext()->text().toStdString(), karte);
    // Were the old pre-fill left in place, the next command would carry it as -o and decrypt
    // karte.pgp into brief.txt.
    EXPECT_TRUE(zieltext()->text().isEmpty());
    click(befehl(1));
    EXPECT_EQ(desktop.started.back(), kDospgp + karte);
    EXPECT_EQ(zieltext()->text().toStdString(), dir.path() + "karte");

    // A target the user typed stays for the next source.
    zieltext()->clear();
    type(zieltext(), post + "klar.txt");
    // The x is added to the existing source path; any edit counts as a new source, whether or not
    // such a file exists.
    type(dattext(), "x");
    EXPECT_EQ(zieltext()->text().toStdString(), post + "klar.txt");
}

// Decrypting brief.asc would suggest the name brief, but that file is already there. The field
// stays empty, and the command runs all the same.
TEST_F(DecryptWindowTest, NoPrefillWhenAFileOfTheBaseNameExists)
{
    const std::string brief = dir.write("brief.asc", "x");
    dir.write("brief", "schon da");
    showActive();
    type(dattext(), brief);
    click(befehl(1));
    EXPECT_THAT(desktop.started, ElementsAre(kDospgp + brief));
    EXPECT_TRUE(zieltext()->text().isEmpty());
    EXPECT_THAT(enabledCommands(), ElementsAre(1, 2, 3, 5, 6, 9));
}

// A checked option greys out the target field and its buttons without emptying it, and the text
// still goes into the command as -o.
TEST_F(DecryptWindowTest, AnOptionDisablesTheTargetWhichIsStillUsed)
{
    const std::string brief = dir.write("brief.asc", "x");
    const std::string target = dir.path() + "ausgabe.txt";
    showActive();
    type(dattext(), brief);
    type(zieltext(), target);
    click(decheck(0));
    EXPECT_TRUE(decheck(0)->isChecked());
    EXPECT_FALSE(zieltext()->isEnabled());
    EXPECT_FALSE(button(4)->isEnabled());
    // 7 and 10 go off together with the field, although the target still has text; 6 and 9 depend
    // on the source alone.
    EXPECT_THAT(enabledCommands(), ElementsAre(1, 2, 3, 5, 6, 9));
    EXPECT_EQ(zieltext()->text().toStdString(), target);
    click(befehl(1));
    EXPECT_EQ(desktop.started.back(), kDospgp + "-p " + brief + " -o " + target);

    click(decheck(1));
    click(befehl(1));
    // Both options merge into one switch: box 0 gives p, box 1 gives m, together -pm. With neither
    // checked there is no switch.
    EXPECT_EQ(desktop.started.back(), kDospgp + "-pm " + brief + " -o " + target);
    click(decheck(0));
    EXPECT_FALSE(zieltext()->isEnabled()) << "one option is still on";
    click(befehl(1));
    EXPECT_EQ(desktop.started.back(), kDospgp + "-m " + brief + " -o " + target);

    click(decheck(1));
    EXPECT_TRUE(zieltext()->isEnabled());
    EXPECT_TRUE(button(4)->isEnabled());
    EXPECT_THAT(enabledCommands(), ElementsAre(1, 2, 3, 5, 6, 7, 9, 10));
    zieltext()->clear();
    // Switching the option on and off again runs the enabling rule with an empty target. The field
    // comes back, but 7 and 10 must not.
    click(decheck(1));
    click(decheck(1));
    EXPECT_THAT(enabledCommands(), ElementsAre(1, 2, 3, 5, 6, 9)) << "an empty target has nothing to open";
}

// The arguments shown lack -o, yet the target already reads brief when the review appears. So they
// are put together from the fields before the pre-fill, and the review comes after it. The
// pre-fill also reaches a field greyed out by an option.
TEST_F(DecryptWindowTest, PgpCommandShowsTheArgumentsAfterThePrefill)
{
    const std::string brief = dir.write("brief.asc", "x");
    showActive();
    type(dattext(), brief);
    click(decheck(1));
    click(befehl(3));
    EXPECT_THAT(reviewed, ElementsAre("-m " + brief));
    EXPECT_EQ(targetAtReview, dir.path() + "brief");
    EXPECT_THAT(desktop.started, IsEmpty());
    EXPECT_TRUE(win().isVisible());
}

TEST_F(DecryptWindowTest, MissingSourceIsReportedAndNothingRuns)
{
    showActive();
    type(dattext(), "/nirgends/brief.asc");
    // Typing left the focus in the source field. Moving it to the button first makes the later
    // focus check prove that the window sent it back.
    befehl(1)->setFocus();
    click(befehl(1));
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text,
              "Die Datei /nirgends/brief.asc wurde nicht gefunden.\r\nBitte Angaben überprüfen.");
    EXPECT_EQ(desktop.boxes[0].style.value(), 48);
    EXPECT_EQ(desktop.boxes[0].title, "Datei entschlüsseln");
    EXPECT_EQ(QApplication::focusWidget(), dattext());
    EXPECT_THAT(desktop.started, IsEmpty());
    EXPECT_TRUE(zieltext()->text().isEmpty());
}

// The target differs from the source in case alone and still counts as the same file, so
// decrypting cannot overwrite its own input. The check is made through the review button, which
// shows that this route is guarded as well as a direct run.
TEST_F(DecryptWindowTest, TargetEqualToTheSourceIsRefusedAndTheSourceKept)
{
    const std::string brief = dir.write("brief.asc", "verschluesselt");
    showActive();
    type(dattext(), brief);
    type(zieltext(), dir.path() + "BRIEF.ASC");
    click(befehl(3));
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_THAT(desktop.boxes[0].text, HasSubstr("ist die Datei zum Entschlüsseln selbst"));
    EXPECT_EQ(desktop.boxes[0].style.value(), 48);
    EXPECT_EQ(QApplication::focusWidget(), zieltext());
    EXPECT_THAT(desktop.started, IsEmpty());
    EXPECT_THAT(reviewed, IsEmpty());
    EXPECT_EQ(test::readBytes(brief), "verschluesselt");
}

// Enter acts through the default button, so it follows that button's enabled state: nothing
// happens while the source is empty. Both the main Return key and the keypad Enter are tried.
TEST_F(DecryptWindowTest, EnterAndEscapeInTheTargetField)
{
    const std::string brief = dir.write("brief.asc", "x");
    showActive();
    type(zieltext(), dir.path() + "klar.txt");
    QTest::keyClick(zieltext(), Qt::Key_Return);
    EXPECT_THAT(desktop.started, IsEmpty()) << "Entschlüsseln is disabled without a source";
    EXPECT_THAT(desktop.boxes, IsEmpty());
    EXPECT_TRUE(win().isVisible());

    type(dattext(), brief);
    zieltext()->setFocus();
    QTest::keyClick(zieltext(), Qt::Key_Enter);
    EXPECT_THAT(desktop.started, ElementsAre(kDospgp + brief + " -o " + dir.path() + "klar.txt"));

    // Escape behaves like Abbrechen: the window is hidden, taken off the task list and both fields
    // are emptied. The single started command shows that closing runs nothing further.
    QTest::keyClick(zieltext(), Qt::Key_Escape);
    EXPECT_FALSE(win().isVisible());
    EXPECT_FALSE(tasks.isOpen(TaskWindow::Decrypt));
    EXPECT_TRUE(dattext()->text().isEmpty());
    EXPECT_TRUE(zieltext()->text().isEmpty());
    EXPECT_THAT(enabledCommands(), ElementsAre(2, 5));
    EXPECT_EQ(desktop.started.size(), 1u);
}

TEST_F(DecryptWindowTest, CancelClearsBothFieldsWhileTheBarKeepsThem)
{
    showActive();
    type(dattext(), "/a/brief.asc");
    type(zieltext(), "/a/brief.txt");
    click(decheck(0));
    // Hiding through the task list is the gentle way: the window goes and is no longer listed as
    // open, but its contents wait for the next showing. Abbrechen hides it in the same way and
    // clears both fields besides.
    tasks.hideTaskWindows();
    EXPECT_FALSE(win().isVisible());
    EXPECT_FALSE(tasks.isOpen(TaskWindow::Decrypt));
    showActive();
    EXPECT_EQ(dattext()->text(), QStringLiteral("/a/brief.asc"));
    EXPECT_EQ(zieltext()->text(), QStringLiteral("/a/brief.txt"));

    click(befehl(2));
    EXPECT_FALSE(win().isVisible());
    EXPECT_FALSE(tasks.isOpen(TaskWindow::Decrypt));
    EXPECT_TRUE(dattext()->text().isEmpty());
    EXPECT_TRUE(zieltext()->text().isEmpty());
    EXPECT_TRUE(decheck(0)->isChecked()) << "the options keep their state";
    EXPECT_THAT(enabledCommands(), ElementsAre(2, 5));
}

TEST_F(DecryptWindowTest, StoredDefaultsAtLoadAndOnStandard)
{
    Settings settings(ini);
    // Stored options use "-1" for on and "0" for off. They are written before the first win()
    // call, so the window finds them when it loads.
    settings.writeSetting("Einstellungen", "Recover File Names", "-1");
    settings.writeSetting("Einstellungen", "For Eyes only", "0");
    showActive();
    EXPECT_TRUE(decheck(0)->isChecked());
    EXPECT_FALSE(decheck(1)->isChecked());
    EXPECT_FALSE(zieltext()->isEnabled()) << "the defaults apply the enabling rule";

    // Turns both boxes to the opposite of what is stored, so that Standard has something to
    // restore in each.
    click(decheck(0));
    click(decheck(1));
    click(befehl(5));
    EXPECT_TRUE(decheck(0)->isChecked());
    EXPECT_FALSE(decheck(1)->isChecked());

    // Read at the moment of use, never cached.
    settings.writeSetting("Einstellungen", "Recover File Names", "0");
    settings.writeSetting("Einstellungen", "For Eyes only", "-1");
    click(befehl(5));
    EXPECT_FALSE(decheck(0)->isChecked());
    EXPECT_TRUE(decheck(1)->isChecked());
    // With both defaults off, Standard must also give back the target field and its button, not
    // merely uncheck the boxes.
    settings.writeSetting("Einstellungen", "For Eyes only", "0");
    click(befehl(5));
    EXPECT_TRUE(zieltext()->isEnabled());
    EXPECT_TRUE(button(4)->isEnabled());
}

TEST_F(DecryptWindowTest, SourceDialogStartsInDecryptDirAndCancelChangesNothing)
{
    // Leading blanks and upper case make the stored value differ from the real directory. The
    // dialog must nevertheless receive the name as spelled on disk, trimmed and without the final
    // separator.
    Settings(ini).writeSetting("Zifran", "DecryptDir", "   " + text::toUpper(post));
    const std::string cwd = std::filesystem::current_path().string();
    showActive();
    type(dattext(), "/alt/brief.asc");
    // An empty optional stands for a cancelled dialog, a string for the chosen file.
    desktop.queueFileName(std::nullopt);
    click(button(0));
    ASSERT_EQ(desktop.dialogs.size(), 1u);
    const FileDialogRequest& open = desktop.dialogs[0];
    EXPECT_EQ(open.title, "Datei zum Entschlüsseln auswählen");
    EXPECT_EQ(open.filter, "PGP Dateien|*.pgp;*.as*|Alle Dateien (*.*)|*.*|GnuPG Dateien (*.gpg)|*.gpg");
    EXPECT_EQ(open.initialName, "*.pgp;*.as*");
    EXPECT_EQ(open.initialDir, post.substr(0, post.size() - 1)) << "as it is on disk";
    EXPECT_EQ(open.helpContext, 30);
    EXPECT_TRUE(open.fileMustExist);
    EXPECT_FALSE(open.confirmOverwrite);
    EXPECT_EQ(dattext()->text(), QStringLiteral("/alt/brief.asc"));
    EXPECT_THAT(desktop.boxes, IsEmpty());
    // Choosing a file must leave the process's working directory alone, since relative paths
    // elsewhere would otherwise change their meaning. It is checked after a cancelled and after a
    // completed choice.
    EXPECT_EQ(std::filesystem::current_path().string(), cwd);

    desktop.queueFileName(post + "neu.asc");
    click(button(0));
    EXPECT_EQ(dattext()->text(), QString::fromStdString(post + "neu.asc"));
    EXPECT_EQ(std::filesystem::current_path().string(), cwd);

    // A stored directory that is gone: the system's text, and no dialog.
    Settings(ini).writeSetting("Zifran", "DecryptDir", dir.path() + "WEG/");
    click(button(0));
    // Still two, as before the click: the directory is checked first, and its failure ends the
    // action before a dialog opens. The source field keeps its value.
    EXPECT_EQ(desktop.dialogs.size(), 2u);
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, std::string(std::strerror(ENOENT)) + " " + std::to_string(ENOENT));
    EXPECT_EQ(desktop.boxes[0].style, box::Plain);
    EXPECT_EQ(dattext()->text(), QString::fromStdString(post + "neu.asc"));

    // Without a stored directory the dialog starts where it likes.
    Settings(ini).writeSetting("Zifran", "DecryptDir", "");
    desktop.queueFileName(std::nullopt);
    click(button(0));
    EXPECT_EQ(desktop.dialogs.back().initialDir, "");
}

// Unlike the source dialog, this one asks for confirmation before overwriting and does not insist
// that the file exists. The question is left to the dialog, so the window puts up no box of its
// own.
TEST_F(DecryptWindowTest, TargetDialogAsksBeforeOverwritingAndCancelChangesNothing)
{
    showActive();
    type(zieltext(), "/alt/brief.txt");
    desktop.queueFileName(std::nullopt);
    click(button(4));
    ASSERT_EQ(desktop.dialogs.size(), 1u);
    const FileDialogRequest& save = desktop.dialogs[0];
    EXPECT_EQ(save.title, "Zieldatei auswählen / eingeben (optional)");
    EXPECT_EQ(save.filter,
              "Alle Dateien (*.*)|*.*|Textdateien (*.txt)|*.txt|Dokumente (*.doc)|*.doc|ASCII Dateien (*.asc)|*.asc");
    EXPECT_EQ(save.initialName, "*.*");
    EXPECT_EQ(save.helpContext, 30);
    EXPECT_TRUE(save.confirmOverwrite);
    EXPECT_EQ(save.initialDir, "") << "where the user's files are, not in a directory of Zifran's or PGP's";
    EXPECT_EQ(desktop.log.front(), "saveFileDialog Zieldatei auswählen / eingeben (optional)");
    EXPECT_EQ(zieltext()->text(), QStringLiteral("/alt/brief.txt"));
    desktop.queueFileName("/neu/klar.txt");
    click(button(4));
    EXPECT_EQ(zieltext()->text(), QStringLiteral("/neu/klar.txt"));
    EXPECT_THAT(desktop.boxes, IsEmpty());
}

TEST_F(DecryptWindowTest, FileButtonsOpenSourceAndTargetAndCopyTheTarget)
{
    const std::string brief = dir.write("brief.asc", "x");
    const std::string klar = dir.write("klar.txt", "A\r\nB\r\n");
    // The ^.txt part is a placeholder for the file: opening klar.txt starts "mousepad " followed
    // by its full path.
    desktop.setAssociation("txt", "mousepad ^.txt");
    showActive();
    // Clicked while the target is still empty, so copying has no file to read and asks for one
    // instead.
    click(button(8));
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, "Bitte geben Sie die Zieldatei an.");
    EXPECT_EQ(desktop.boxes[0].title, "Zwischenablage");

    type(dattext(), brief);
    type(zieltext(), klar);
    // Ansehen shows brief.asc with the program registered for txt, although asc has no
    // association. Starten goes by the file's own extension, which is why command 6 ends in a
    // question.
    click(befehl(9));
    click(befehl(10));
    click(befehl(7));
    // Queued before the click that raises the question. Answering No starts nothing, so the list
    // below has three entries for four clicks.
    desktop.queueAnswer(box::No);
    click(befehl(6));
    EXPECT_THAT(desktop.started, ElementsAre("mousepad " + brief, "mousepad " + klar, "mousepad " + klar));
    EXPECT_EQ(desktop.boxes.back().text, "Für die Erweiterung asc wurde keine Verknüpfung gefunden.\r\n"
                                         "Soll die Datei ihren Texteditor geladen werden?");
    click(button(8));
    // The final line break is dropped on the way to the clipboard, while the one between A and B
    // stays.
    EXPECT_EQ(desktop.clipboardText(), "A\r\nB");
    EXPECT_FALSE(desktop.answersLeft());
}

TEST_F(DecryptWindowTest, ATildeInEitherFieldIsTheHomeDirectory)
{
    const std::string brief = dir.write("brief.asc", "x");
    const std::string klar = dir.write("klar.txt", "A\r\nB\r\n");
    // Home is the temporary directory, so ~/brief.asc and brief name the same file. The started
    // commands must carry the full path, as the tilde would otherwise reach the program
    // unexpanded.
    desktop.setEnvironment("HOME", dir.path());
    desktop.setAssociation("txt", "mousepad ^.txt");
    desktop.setAssociation("asc", "mousepad ^.asc");
    showActive();
    type(dattext(), "~/brief.asc");
    type(zieltext(), "~/klar.txt");
    click(befehl(9));
    click(befehl(6));
    click(befehl(10));
    click(befehl(7));
    click(button(8));
    EXPECT_EQ(desktop.clipboardText(), "A\r\nB");
    // With an empty target the run has no -o part and the pre-fill takes place, which is what the
    // last check needs.
    zieltext()->clear();
    click(befehl(1));
    EXPECT_THAT(desktop.started, ElementsAre("mousepad " + brief, "mousepad " + brief, "mousepad " + klar,
                                             "mousepad " + klar, kDospgp + brief));
    EXPECT_THAT(desktop.boxes, IsEmpty());
    // The pre-filled target keeps the user's way of writing it.
    EXPECT_EQ(zieltext()->text(), QStringLiteral("~/brief"));
}

TEST_F(DecryptWindowTest, F1OpensEachControlsTopic)
{
    showActive();
    // Both fields are filled so that the buttons depending on them are enabled; a disabled control
    // could not take the focus or the key.
    type(dattext(), "/a/brief.asc");
    type(zieltext(), "/a/brief.txt");
    const std::pair<QWidget*, long> rows[] = {
        {dattext(), 30},  {zieltext(), 30}, {befehl(1), 30},  {befehl(2), 30}, {befehl(6), 30},
        {befehl(7), 30},  {befehl(9), 30},  {befehl(10), 30}, {befehl(3), 40}, {befehl(5), 60},
        {decheck(0), 31}, {decheck(1), 31}, {button(0), 0},   {button(4), 0},  {button(8), 0},
    };
    for (const auto& [w, context] : rows) {
        // Emptied for each row, so a call left from the previous control cannot satisfy the size
        // check. Context 0 in the table means that F1 opens no help there.
        desktop.helps.clear();
        w->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), w) << w->objectName().toStdString();
        QTest::keyClick(w, Qt::Key_F1);
        if (context == 0) {
            EXPECT_THAT(desktop.helps, IsEmpty()) << w->objectName().toStdString();
            continue;
        }
        ASSERT_EQ(desktop.helps.size(), 1u) << w->objectName().toStdString();
        EXPECT_EQ(desktop.helps[0].data, context) << w->objectName().toStdString();
        EXPECT_EQ(desktop.helps[0].command, help::Context);
        EXPECT_EQ(desktop.helps[0].helpFile, "/opt/Zifran Programm/zifran.hlp");
    }
}

TEST_F(DecryptWindowTest, TabFollowsTheReadingOrder)
{
    // Tab skips disabled controls, so both fields get text first to bring every stop into play.
    // The order ends at the source field again, which proves that the cycle closes.
    showActive();
    type(dattext(), "/a/brief.asc");
    type(zieltext(), "/a/brief.txt");
    dattext()->setFocus();
    const std::vector<QWidget*> order = {button(0), befehl(9),  befehl(6), button(8),  zieltext(),
                                         button(4), befehl(10), befehl(7), decheck(0), decheck(1),
                                         befehl(5), befehl(2),  befehl(3), befehl(1),  dattext()};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }

    // A screen reader going through the window meets the controls in the same order.
    std::vector<QString> read;
    // Visits the accessibility tree depth first, noting a control before its children. Widgets
    // that take no focus, such as labels and panels, are passed over but still searched. A
    // std::function is used because the lambda calls itself.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface* child = a->child(i);
            if (child->object() && child->object()->isWidgetType() &&
                static_cast<QWidget*>(child->object())->focusPolicy() != Qt::NoFocus)
                read.push_back(child->text(QAccessible::Name));
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(&win()));
    std::vector<QString> tabbed{dattext()->accessibleName()};
    for (QWidget* next : order)
        tabbed.push_back(next->accessibleName());
    // The source field opens the list and also closes the tab cycle, so its second entry is
    // removed: 1 + 15 - 1 = 15 names to compare.
    tabbed.pop_back();
    EXPECT_EQ(read, tabbed);
}

TEST_F(DecryptWindowTest, AltAndALetterReachEveryFieldAndOptionOnce)
{
    showActive();
    // The second Starten and Ansehen pair shares its captions with the first, so none of the four
    // has a letter. E and P are listed although their buttons are disabled without a source.
    EXPECT_THAT(AccessKeysOf(win()), testing::UnorderedElementsAre("A", "B", "D", "E", "O", "P", "S", "Z"))
        << "each letter once";
    // Z goes before D so that the second key has to move the focus back from the target, whichever
    // field had it at the start.
    QTest::keyClick(&win(), Qt::Key_Z, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), zieltext());
    QTest::keyClick(&win(), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dattext());
    // A box is switched as by a click, a moment later.
    for (const auto& [key, box] : {std::pair{Qt::Key_O, decheck(0)}, std::pair{Qt::Key_B, decheck(1)}}) {
        QTest::keyClick(&win(), key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), box);
        // The check mark is awaited for up to two seconds because the switch is delayed. The
        // binding is copied into b, since C++17 does not let a lambda capture a structured binding
        // directly.
        EXPECT_TRUE(QTest::qWaitFor([b = box] { return b->isChecked(); }, 2000)) << box->objectName().toStdString();
    }
    EXPECT_FALSE(zieltext()->isEnabled()) << "the option rule ran";
}

TEST_F(DecryptWindowTest, EveryControlHasANameOfItsOwn)
{
    // Fifteen is 2 fields, 8 command buttons, 3 picture buttons and 2 boxes. A new control has to
    // raise this number and bring a distinct name.
    test::ExpectEachControlNamedApart(win(), 15, "two fields, eleven buttons, two boxes");
}

TEST_F(DecryptWindowTest, ADroppedFileFillsTheSource)
{
    const std::string brief = dir.write("Post für Anna/brief.asc", "x");
    showActive();
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&win(), &enter);
        // Mirrors the platform, which delivers a drop only after the drag was accepted on entry.
        // The returned value thus tells whether the window would take these URLs.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&win(), &dropped);
        return true;
    };
    // Both URLs are local files, so it is their number that leads to the refusal. The next call
    // offers a single URL, refused because it is not a local file.
    EXPECT_FALSE(drop({QUrl::fromLocalFile(QString::fromStdString(brief)), QUrl::fromLocalFile("/tmp/b.asc")}));
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.org/brief.asc"))}));
    EXPECT_TRUE(dattext()->text().isEmpty());
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(brief))}));
    EXPECT_EQ(dattext()->text().toStdString(), brief);
    EXPECT_TRUE(befehl(1)->isEnabled());
    // The fields leave drops to the window, so a file never lands in them as text.
    EXPECT_FALSE(dattext()->acceptDrops());
    EXPECT_FALSE(zieltext()->acceptDrops());
}

} // namespace
} // namespace zifran
