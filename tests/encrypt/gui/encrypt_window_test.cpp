/*
 * Drives the encryption window with keys, clicks, drops and shortcuts, and compares its controls
 * and what reaches the scripted desktop. The fixture makes the window on first use, so stored
 * defaults have to be written before window() or showActive() is called. Window, settings file,
 * transfer file and recipients list share one temporary directory, while the files to encrypt lie
 * in another. Nothing is really started: commands, message boxes, file dialogs and help calls are
 * recorded and compared as text.
 */
#include "encrypt/gui/encrypt_window.h"
#include "platform/gui/help_key.h"
#include "platform/gui/qt_text.h"
#include "platform/gui/twips.h"
#include "platform/text.h"
#include "support/scripted_desktop.h"
#include "support/keyboard_checks.h"
#include "support/temp_dir.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

namespace zifran {
namespace {

using test::AccessKeysOf;
using test::TempDir;
using testing::ElementsAre;
using testing::IsEmpty;

// Tests reach the controls through window() or by object name. The desktop's records last for the
// whole test, so an expected count includes what earlier steps left there unless the test clears
// it.
class EncryptWindowTest : public testing::Test {
protected:
    EncryptWindowTest()
    {
        // Keeps the content of the list as it is when the review opens, which shows whether it was
        // written before. "(keine)" means that there was no file.
        handover.setShowReview([this](const std::string& arguments) {
            reviewed.push_back(arguments);
            listAtReview = test::fileExists(list()) ? test::readBytes(list()) : "(keine)";
        });
    }

    // The window is made when first needed, so a test can write defaults first.
    EncryptWindow& window()
    {
        if (!m_window) {
            // The last argument stands in for the key picker: it counts its calls and returns
            // whatever the test has put into picked, which is empty at first.
            m_window = std::make_unique<EncryptWindow>(desktop, Settings(dir.path() + "zifran.ini"), handover, tasks,
                                                       dir.path(), [this] {
                                                           ++picks;
                                                           return picked;
                                                       });
            // A fixed position instead of the usual placement.
            m_window->setPlacement([](QWidget& w) { w.move(10, 80); });
        }
        return *m_window;
    }
    // Focus checks need an active window, so this waits for the activation. A failed ASSERT leaves
    // only this helper; the test that called it goes on.
    void showActive()
    {
        window().showFromBar();
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }
    // Writes through a Settings object of its own. The window has another one for the same file,
    // so a change reaches it only when it reads the file again.
    void set(const char* section, const char* key, const std::string& value)
    {
        Settings(dir.path() + "zifran.ini").writeSetting(section, key, value);
    }
    void type(QLineEdit* field, const QString& text)
    {
        // Everything is selected first, so the new text replaces the old one instead of being
        // added to it.
        field->setFocus();
        field->selectAll();
        // Key clicks know ASCII only; the rest goes in as typed text would.
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(field, text);
        else
            field->insert(text);
    }
    void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    std::string list() const { return dir.file("empfang.lst"); }
    std::string dospgp(const std::string& arguments) const { return dir.path() + "dospgp.bat " + arguments; }
    // Null if no control has that name.
    QWidget* named(const char* name) { return window().findChild<QWidget*>(QString::fromUtf8(name)); }

    TempDir dir{"zifran-programm"};
    TempDir texts{"zifran-texte"};
    ScriptedDesktop desktop;
    CommandHandover handover{desktop, dir.path()};
    TaskWindows tasks;
    std::string picked;
    int picks = 0;
    std::vector<std::string> reviewed;
    std::string listAtReview;

private:
    // Declared last and therefore destroyed first, while the desktop, the handover and the task
    // list it was given still exist.
    std::unique_ptr<EncryptWindow> m_window;
};

TEST_F(EncryptWindowTest, HasItsControlsCaptionsTagsHelpAndSize)
{
    EncryptWindow& w = window();
    EXPECT_EQ(w.objectName(), QStringLiteral("encrypt"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Verschlüsseln"));
    // The help numbers come back in the F1 test below, which expects the same ones for the
    // controls it visits.
    const struct {
        const char* name;
        const char* caption;
        int help;
        const char* accessibleName = nullptr; // the caption without its '&' unless given
    } captioned[] = {
        {"befehl(1)", "Starten", 20, "Datei zum Verschlüsseln starten"},
        {"befehl(4)", "Ansehen", 20, "Datei zum Verschlüsseln ansehen"},
        {"befehl(12)", "&Verschlüsseln", 20},
        {"befehl(10)", "&PGP-Befehl...", 40},
        {"befehl(11)", "&Abbrechen", 20},
        {"befehl(2)", "&Standard", 60},
        {"kCheck(0)", "&Klartext löschen (Wipe Files)", 21},
        {"kCheck(1)", "ASCII Ar&mor Datei", 21},
        {"kCheck(2)", "mit Si&gnatur", 21},
        {"KOption(0)", "&RSA Verschlüsselung", 21},
        {"KOption(1)", "&Idea (tm) Verschlüsselung (konventionell)", 21},
        {"KOption(2)", "&Unverschlüsselter ASCII-Text mit Signatur", 21},
    };
    for (const auto& c : captioned) {
        SCOPED_TRACE(c.name);
        // Gives null for a missing name as well as for a control that is not a button.
        auto* b = qobject_cast<QAbstractButton*>(named(c.name));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), QString::fromUtf8(c.caption));
        // Unless a name is given, the expected one is the caption without its marker:
        // "&PGP-Befehl..." becomes "PGP-Befehl...".
        EXPECT_EQ(b->accessibleName(), c.accessibleName ? QString::fromUtf8(c.accessibleName)
                                                        : QString::fromUtf8(c.caption).remove(QLatin1Char('&')));
        EXPECT_EQ(HelpContextOf(b), c.help);
    }
    // These buttons are looked up without a caption, and their tag has to serve as the accessible
    // name too.
    const struct {
        const char* name;
        const char* tag;
    } pictures[] = {{"button(13)", "Datei zum Verschlüsseln auswählen"},
                    {"button(3)", "Text aus Zwischenablage in Datei schreiben"},
                    {"button(0)", "Empfänger auswählen"}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        QWidget* b = named(p.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->property("tag").toString(), QString::fromUtf8(p.tag));
        EXPECT_EQ(b->accessibleName(), QString::fromUtf8(p.tag));
        EXPECT_EQ(HelpContextOf(b), 20);
        EXPECT_TRUE(b->isEnabled());
    }
    EXPECT_EQ(qobject_cast<QLabel*>(named("Panel3D2(0)"))->text(), QStringLiteral("&Datei zum Verschlüsseln:"));
    EXPECT_EQ(qobject_cast<QLabel*>(named("Panel3D2(1)"))->text(), QStringLiteral("&Empfänger (Name oder ID):"));
    EXPECT_EQ(qobject_cast<QGroupBox*>(named("Frame3D1"))->title(), QStringLiteral("Optionen:"));
    EXPECT_EQ(w.dattext()->accessibleName(), QStringLiteral("Datei zum Verschlüsseln:"));
    EXPECT_EQ(w.idtext()->accessibleName(), QStringLiteral("Empfänger (Name oder ID):"));
    EXPECT_EQ(HelpContextOf(w.dattext()), 20);
    EXPECT_EQ(HelpContextOf(w.idtext()), 20);
    EXPECT_EQ(w.dattext()->parentWidget()->objectName(), QStringLiteral("Panel3D3(0)"));
    EXPECT_EQ(w.idtext()->parentWidget()->objectName(), QStringLiteral("Panel3D3(1)"));

    // Everything but the four command buttons at the bottom lies on the panel.
    QWidget* rahmen = named("encryptrahmen");
    // isAncestorOf also accepts deeper nesting, as with the options inside their frame.
    for (const char* name : {"dattext", "idtext", "button(13)", "button(3)", "button(0)", "befehl(1)", "befehl(4)",
                             "kCheck(0)", "KOption(2)", "Frame3D1"})
        EXPECT_TRUE(rahmen->isAncestorOf(named(name))) << name;
    // For these the parent has to be the window itself, not just some ancestor.
    for (int i : {2, 10, 11, 12})
        EXPECT_EQ(w.befehl(i)->parentWidget(), &w);

    // Both fields are empty at the start, and all four of these need at least a file name.
    for (int i : {1, 4, 12, 10})
        EXPECT_FALSE(w.befehl(i)->isEnabled()) << i;
    EXPECT_TRUE(w.befehl(11)->isEnabled());
    EXPECT_TRUE(w.befehl(2)->isEnabled());
    EXPECT_TRUE(w.befehl(12)->isDefault());
    EXPECT_TRUE(w.kOption(0)->isChecked());
    EXPECT_TRUE(w.dattext()->text().isEmpty());
    EXPECT_TRUE(w.idtext()->text().isEmpty());

    w.show();
    // The outer size, frame included. It is read after show() because a window has its frame only
    // from then on.
    EXPECT_EQ(w.frameGeometry().width(), pixelsX(7104));
    EXPECT_EQ(w.frameGeometry().height(), pixelsY(3432));
}

TEST_F(EncryptWindowTest, TabFollowsTheRowsThenTheMethodsAndBoxesTopDown)
{
    showActive();
    EncryptWindow& w = window();
    // Both fields are filled so that the start, view, encrypt and command buttons are enabled; Tab
    // passes over disabled controls.
    type(w.dattext(), QStringLiteral("brief.txt"));
    type(w.idtext(), QStringLiteral("Greta"));
    // Each Tab goes to whichever control has the focus at that moment, so one wrong step shows up
    // in the steps after it too. Comparing object names instead of pointers makes a failure
    // readable.
    const auto tabs = [](QWidget* from, const std::vector<QWidget*>& order) {
        from->setFocus();
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget()->objectName(), next->objectName());
        }
    };
    // The methods are one stop, at the chosen one; the arrows choose among them.
    tabs(w.dattext(),
         {w.button(13), w.button(3), w.befehl(1), w.idtext(), w.button(0), w.befehl(4), w.kOption(0), w.kCheck(1),
          w.kCheck(2), w.kCheck(0), w.befehl(12), w.befehl(10), w.befehl(11), w.befehl(2), w.dattext()});
    // Two steps down from the first method lead to the third, and the arrow keys choose as they
    // move.
    w.kOption(0)->setFocus();
    QTest::keyClick(w.kOption(0), Qt::Key_Down);
    QTest::keyClick(w.kOption(1), Qt::Key_Down);
    EXPECT_TRUE(w.kOption(2)->isChecked());
    // Clear-signed text: the two boxes it sets are passed over.
    tabs(w.befehl(4), {w.kOption(2), w.kCheck(0), w.befehl(12)});
    // Backwards the same way.
    QTest::keyClick(w.befehl(12), Qt::Key_Backtab);
    // Only the wipe box lies between the encrypt button and the methods now, since armour and
    // signature are locked.
    EXPECT_EQ(QApplication::focusWidget(), w.kCheck(0));
    QTest::keyClick(w.kCheck(0), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), w.kOption(2));

    // A screen reader going through the window meets them in the same order.
    std::vector<std::string> read;
    // A std::function because the lambda calls itself. A control is noted before its children are
    // visited, so the names come out in reading order.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface* child = a->child(i);
            const QAccessible::Role role = child->role();
            // Labels, frames and panels are left out; only what the user can operate is compared.
            if (role == QAccessible::EditableText || role == QAccessible::PushButton ||
                role == QAccessible::RadioButton || role == QAccessible::CheckBox)
                read.push_back(child->text(QAccessible::Name).toStdString());
            walk(child);
        }
    };
    // Unlike Tab, this walk also meets the methods that are not chosen and the two locked boxes,
    // so all seventeen controls are listed.
    walk(QAccessible::queryAccessibleInterface(&w));
    EXPECT_THAT(read, ElementsAre("Datei zum Verschlüsseln:", "Datei zum Verschlüsseln auswählen",
                                  "Text aus Zwischenablage in Datei schreiben", "Datei zum Verschlüsseln starten",
                                  "Empfänger (Name oder ID):", "Empfänger auswählen", "Datei zum Verschlüsseln ansehen",
                                  "RSA Verschlüsselung", "Idea (tm) Verschlüsselung (konventionell)",
                                  "Unverschlüsselter ASCII-Text mit Signatur", "ASCII Armor Datei", "mit Signatur",
                                  "Klartext löschen (Wipe Files)", "Verschlüsseln", "PGP-Befehl...", "Abbrechen",
                                  "Standard"));
}

TEST_F(EncryptWindowTest, AltAndALetterReachEveryFieldAndOptionOnce)
{
    showActive();
    EncryptWindow& w = window();
    // With a file name in place the start and view buttons are enabled as well, so a letter of
    // theirs would show up here.
    type(w.dattext(), QStringLiteral("brief.txt"));
    // Ten letters come from the captions of buttons, methods and boxes, and D and E from the
    // labels of the two fields.
    EXPECT_THAT(AccessKeysOf(w),
                testing::UnorderedElementsAre("A", "D", "E", "G", "I", "K", "M", "P", "R", "S", "U", "V"))
        << "each letter once";
    const struct {
        Qt::Key key;
        QWidget* focus;
    } rows[] = {
        {Qt::Key_D, w.dattext()},  {Qt::Key_E, w.idtext()},  {Qt::Key_I, w.kOption(1)}, {Qt::Key_U, w.kOption(2)},
        {Qt::Key_R, w.kOption(0)}, {Qt::Key_M, w.kCheck(1)}, {Qt::Key_G, w.kCheck(2)},  {Qt::Key_K, w.kCheck(0)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.focus->objectName().toStdString());
        QTest::keyClick(&w, r.key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), r.focus);
        // A button's access key clicks it a moment later, as the mouse would.
        if (auto* b = qobject_cast<QAbstractButton*>(r.focus)) {
            // The next key has to wait until the button is released, or its click would still be
            // pending when the following one is sent.
            EXPECT_TRUE(QTest::qWaitFor([b] { return !b->isDown(); }, 2000));
        }
    }
    // An option is chosen, a box switched, as by a click: clear-signed text
    // set armour and signature, their keys switched them off again.
    EXPECT_TRUE(w.kOption(0)->isChecked());
    // This box was off and its key was pressed once, so it is on; no method touches it.
    EXPECT_TRUE(w.kCheck(0)->isChecked());
    EXPECT_FALSE(w.kCheck(1)->isChecked());
    EXPECT_FALSE(w.kCheck(2)->isChecked());
}

TEST_F(EncryptWindowTest, EveryControlHasANameOfItsOwn)
{
    // The 17 is the sum of the groups named in the text: 2 + 9 + 3 + 3. A new control has to be
    // added to both.
    test::ExpectEachControlNamedApart(window(), 17, "two fields, nine buttons, three methods, three boxes");
}

TEST_F(EncryptWindowTest, DefaultsComeFromTheSettingsAtLoadAndOnStandard)
{
    set("Einstellungen", "Encrypt", "1");
    set("Einstellungen", "Signatur", "-1");
    set("Einstellungen", "Wipe Files", "1");
    // The window is made here, after the settings have been written, and takes them over without
    // being asked.
    EncryptWindow& w = window();
    EXPECT_TRUE(w.kOption(1)->isChecked());
    // The conventional method takes no recipients, so the field and its picker button are both
    // off.
    EXPECT_FALSE(w.idtext()->isEnabled());
    EXPECT_FALSE(w.button(0)->isEnabled());
    // The stored -1 sets this box and the stored 1 sets the wipe box: either number counts as on.
    EXPECT_TRUE(w.kCheck(2)->isChecked());
    EXPECT_FALSE(w.kCheck(1)->isChecked());
    EXPECT_TRUE(w.kCheck(0)->isChecked());

    // The user's choice stays until "&Standard" reads the file again.
    click(w.kOption(0));
    w.kCheck(0)->setChecked(false);
    set("Einstellungen", "Armor ASCII", "-1");
    // Showing the window does not read the settings again: the choice made by hand is still there
    // afterwards, although the file says otherwise.
    showActive();
    EXPECT_TRUE(w.kOption(0)->isChecked());
    EXPECT_FALSE(w.kCheck(0)->isChecked());
    click(w.befehl(2));
    EXPECT_TRUE(w.kOption(1)->isChecked());
    EXPECT_FALSE(w.idtext()->isEnabled());
    // Set only now, although the setting was changed before the window was shown.
    EXPECT_TRUE(w.kCheck(1)->isChecked());
    EXPECT_TRUE(w.kCheck(0)->isChecked());

    // Clear-signed text is always signed and armoured, whatever the boxes say.
    set("Einstellungen", "Encrypt", "2");
    set("Einstellungen", "Signatur", "0");
    set("Einstellungen", "Armor ASCII", "0");
    click(w.befehl(2));
    EXPECT_TRUE(w.kOption(2)->isChecked());
    // The file says 0 for both, so it is the method that has set them.
    EXPECT_TRUE(w.kCheck(2)->isChecked() && w.kCheck(1)->isChecked());
    EXPECT_FALSE(w.kCheck(2)->isEnabled() || w.kCheck(1)->isEnabled());

    // A method outside the three is taken as RSA.
    set("Einstellungen", "Encrypt", "7");
    click(w.befehl(2));
    // The number 7 ends up at the first method, and the recipients are enabled to match it.
    EXPECT_TRUE(w.kOption(0)->isChecked());
    EXPECT_TRUE(w.idtext()->isEnabled());
}

TEST_F(EncryptWindowTest, ButtonsFollowTheFieldsAndTheMethod)
{
    showActive();
    EncryptWindow& w = window();
    type(w.dattext(), QStringLiteral("brief.txt"));
    EXPECT_TRUE(w.befehl(1)->isEnabled());
    EXPECT_TRUE(w.befehl(4)->isEnabled());
    // The first method still lacks a recipient, while starting and viewing need only the file.
    EXPECT_FALSE(w.befehl(12)->isEnabled());
    EXPECT_FALSE(w.befehl(10)->isEnabled());

    // Conventional encryption needs no recipient; back to RSA it does again.
    click(w.kOption(1));
    EXPECT_TRUE(w.befehl(12)->isEnabled());
    EXPECT_TRUE(w.befehl(10)->isEnabled());
    EXPECT_FALSE(w.idtext()->isEnabled());
    click(w.kOption(0));
    // The recipients field is still empty, so going back to the first method takes the permission
    // away again.
    EXPECT_FALSE(w.befehl(12)->isEnabled());

    // Blanks count as text.
    type(w.idtext(), QStringLiteral(" "));
    EXPECT_TRUE(w.befehl(12)->isEnabled());
    EXPECT_TRUE(w.befehl(10)->isEnabled());
    // Without a file all four buttons are off, even though the recipients field still holds its
    // blank.
    w.dattext()->clear();
    EXPECT_FALSE(w.befehl(12)->isEnabled());
    EXPECT_FALSE(w.befehl(1)->isEnabled());
    EXPECT_FALSE(w.befehl(4)->isEnabled());

    // Clear-signed text sets and locks its two boxes; leaving it unlocks them set.
    w.kCheck(1)->setChecked(false);
    click(w.kOption(2));
    EXPECT_TRUE(w.kCheck(1)->isChecked() && w.kCheck(2)->isChecked());
    EXPECT_FALSE(w.kCheck(1)->isEnabled() || w.kCheck(2)->isEnabled());
    // Clear-signed text keeps the recipients field open, unlike the conventional method.
    EXPECT_TRUE(w.idtext()->isEnabled());
    click(w.kOption(1));
    EXPECT_TRUE(w.kCheck(1)->isChecked() && w.kCheck(2)->isChecked());
    EXPECT_TRUE(w.kCheck(1)->isEnabled() && w.kCheck(2)->isEnabled());
    // Disabling the field hides nothing and deletes nothing: the blank typed before is still in
    // it.
    EXPECT_EQ(w.idtext()->text(), QStringLiteral(" "));
}

TEST_F(EncryptWindowTest, EncryptRunsTheComposedCommandWithTheRecipientsFile)
{
    set("Einstellungen", "Empfängerliste", "-1");
    const std::string brief = texts.write("Grüße an Kurt.txt", "Hallo\r\n");
    // In the picker's form, with a blank behind each key.
    picked = "0x0DDC1E4D 0x12345678 ";
    showActive();
    // Filled through the controls' names, as a user or a screen reader finds them.
    auto* dattext = qobject_cast<QLineEdit*>(named("dattext"));
    auto* idtext = qobject_cast<QLineEdit*>(named("idtext"));
    type(dattext, q(brief));
    // Typed only to be replaced: the keys from the picker take the place of this name and are not
    // added to it.
    type(idtext, QStringLiteral("Greta"));
    click(qobject_cast<QPushButton*>(named("button(0)")));
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(idtext->text(), QStringLiteral("0x0DDC1E4D 0x12345678 "));
    click(qobject_cast<QCheckBox*>(named("kCheck(1)")));
    click(qobject_cast<QCheckBox*>(named("kCheck(0)")));
    click(qobject_cast<QPushButton*>(named("befehl(12)")));
    // The first method gives e, the two boxes a and w. The file name holds blanks and is quoted;
    // the list's path has none and is not.
    EXPECT_THAT(desktop.started, ElementsAre(dospgp("-eaw \"" + brief + "\" -@" + list())));
    EXPECT_EQ(test::readBytes(list()), "0x0DDC1E4D\r\n0x12345678\r\n");
    EXPECT_THAT(desktop.boxes, IsEmpty());
    // The window stays as it was.
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(dattext->text(), q(brief));

    // "&PGP-Befehl..." shows the same command, with the list already written.
    std::filesystem::remove(list());
    // The list was removed just before, so the one seen at the review must have been written by
    // this click.
    click(qobject_cast<QPushButton*>(named("befehl(10)")));
    EXPECT_THAT(reviewed, ElementsAre("-eaw \"" + brief + "\" -@" + list()));
    EXPECT_EQ(listAtReview, "0x0DDC1E4D\r\n0x12345678\r\n");
    // Still the one start from before: showing the command starts nothing.
    EXPECT_EQ(desktop.started.size(), 1u);
}

TEST_F(EncryptWindowTest, PickerThatReturnsNothingKeepsTheRecipients)
{
    showActive();
    EncryptWindow& w = window();
    // picked is still empty, which is how a picker that was left without a choice looks to the
    // window.
    type(w.idtext(), QStringLiteral("Greta Kurt"));
    click(w.button(0));
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(w.idtext()->text(), QStringLiteral("Greta Kurt"));
    // A choice replaces both names that were there.
    picked = "0xAAAAAAAA ";
    click(w.button(0));
    EXPECT_EQ(w.idtext()->text(), QStringLiteral("0xAAAAAAAA "));
}

TEST_F(EncryptWindowTest, MissingFileIsReportedAndTheFocusReturnsToIt)
{
    showActive();
    EncryptWindow& w = window();
    const std::string missing = texts.file("fehlt.txt");
    type(w.dattext(), q(missing));
    // A recipient is needed for the button to be enabled; otherwise the click would never get as
    // far as the file check.
    type(w.idtext(), QStringLiteral("Greta"));
    click(w.befehl(12));
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, "Die Datei " + missing + " wurde nicht gefunden.\r\nBitte Angaben überprüfen.");
    EXPECT_EQ(desktop.boxes[0].style, box::Exclamation);
    EXPECT_EQ(desktop.boxes[0].title, "Datei verschlüsseln");
    // The file name is what has to be corrected, so the focus must not stay on the button or in
    // the recipients.
    EXPECT_EQ(QApplication::focusWidget(), w.dattext());
    EXPECT_THAT(desktop.started, IsEmpty());
}

TEST_F(EncryptWindowTest, AfterTheNineWordRefusalTheFocusIsInTheRecipients)
{
    const std::string brief = texts.write("brief.txt", "Hallo\r\n");
    showActive();
    EncryptWindow& w = window();
    type(w.dattext(), q(brief));
    // Nine recipients, the option word and the file make eleven words, two more than PGP gets. The
    // list setting was not written, so the names go on the command line.
    type(w.idtext(), QStringLiteral("A B C D E F G H I"));
    click(w.befehl(12));
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_THAT(desktop.boxes[0].text, testing::HasSubstr("höchstens neun"));
    EXPECT_THAT(desktop.started, IsEmpty());
    // A real message box takes the activation and gives it back when closed.
    QWidget box;
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.hide();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // An ordinary activation puts the focus on the file; after this refusal the recipients have to
    // win once.
    EXPECT_EQ(QApplication::focusWidget(), w.idtext());

    // The next activation is an ordinary one again.
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.hide();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // The exception was used up by the first activation, so the second goes to the file again.
    EXPECT_EQ(QApplication::focusWidget(), w.dattext());
}

TEST_F(EncryptWindowTest, EnterInTheRecipientsEncryptsOnlyWhenItMay)
{
    const std::string brief = texts.write("brief.txt", "Hallo\r\n");
    showActive();
    EncryptWindow& w = window();
    EXPECT_EQ(QApplication::focusWidget(), w.dattext());
    // The encrypt button is the default one but still disabled, so Return does nothing and does
    // not close the window either.
    QTest::keyClick(w.idtext(), Qt::Key_Return);
    EXPECT_THAT(desktop.started, IsEmpty());
    EXPECT_TRUE(w.isVisible());
    type(w.dattext(), q(brief));
    type(w.idtext(), QStringLiteral("Greta"));
    QTest::keyClick(w.idtext(), Qt::Key_Return);
    // With both fields filled the same key starts the run, just as a click on the button would.
    EXPECT_THAT(desktop.started, ElementsAre(dospgp("-e " + brief + " Greta")));
}

TEST_F(EncryptWindowTest, EscAnywhereCancelsEmptyingBothFields)
{
    EncryptWindow& w = window();
    // Chosen before the loop, so that the check after it shows the method outlasting several
    // cancels.
    click(w.kOption(2));
    // A field, a box, a method and a picture button: wherever the focus is, Esc must reach the
    // window.
    for (QWidget* target : std::vector<QWidget*>{w.dattext(), w.idtext(), w.kCheck(0), w.kOption(1), w.button(3)}) {
        SCOPED_TRACE(target->objectName().toStdString());
        // Needed on each pass, because the Esc of the pass before has hidden the window.
        showActive();
        w.dattext()->setText(QStringLiteral("brief.txt"));
        w.idtext()->setText(QStringLiteral("Greta"));
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(tasks.isOpen(TaskWindow::Encrypt));
        EXPECT_TRUE(w.dattext()->text().isEmpty());
        EXPECT_TRUE(w.idtext()->text().isEmpty());
    }
    // The method survives a cancel.
    EXPECT_TRUE(w.kOption(2)->isChecked());

    // Hidden by the bar, the window keeps its fields.
    showActive();
    EXPECT_TRUE(tasks.isOpen(TaskWindow::Encrypt));
    w.dattext()->setText(QStringLiteral("brief.txt"));
    // Hiding from the bar takes another path than Esc: the fields are left alone.
    tasks.hideTaskWindows();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.dattext()->text(), QStringLiteral("brief.txt"));
    EXPECT_THAT(desktop.started, IsEmpty());
}

// Shift+F10 does what the Menu key does: the focused field's own menu.
TEST_F(EncryptWindowTest, ShiftF10OpensTheFocusedFieldsMenu)
{
    showActive();
    EncryptWindow& w = window();
    // Both fields are enabled under the first method, so each can take the focus.
    for (QLineEdit* field : {w.dattext(), w.idtext()})
        EXPECT_TRUE(test::ShiftF10OpensAMenu(field)) << field->objectName().toStdString();
}

TEST_F(EncryptWindowTest, FocusOnTheFileSelectsItsText)
{
    EncryptWindow& w = window();
    // Set before the window is shown, so the activation already finds a text in the field.
    w.setFile("/home/anna/brief.txt");
    showActive();
    EXPECT_EQ(QApplication::focusWidget(), w.dattext());
    // The focus has to leave the file field first, or the click below would not bring it back as a
    // new focus.
    w.idtext()->setFocus();
    QTest::mouseClick(w.dattext(), Qt::LeftButton);
    // A mouse press places the cursor and so drops a selection. Reading it after all pending
    // events have run tells what the user is left with.
    QApplication::processEvents();
    EXPECT_EQ(w.dattext()->selectedText(), QStringLiteral("/home/anna/brief.txt"));
}

TEST_F(EncryptWindowTest, ClipboardTextBecomesTheFileToEncrypt)
{
    showActive();
    EncryptWindow& w = window();
    desktop.setClipboardText("abc");
    click(w.button(3));
    // The field shows the name in upper case while the file on disk is in lower case. The text
    // written to it ends in a line break that the clipboard did not have.
    EXPECT_EQ(w.dattext()->text(), q(dir.path() + "ABLAGE.TXT"));
    EXPECT_EQ(test::readBytes(dir.file("ablage.txt")), "abc\r\n");
    EXPECT_THAT(desktop.boxes, IsEmpty());

    // "&Verschlüsseln" finds the file whatever the case of its name.
    click(w.kOption(1));
    // The conventional method was chosen just before so that no recipient is needed.
    click(w.befehl(12));
    EXPECT_THAT(desktop.started, ElementsAre(dospgp("-c " + dir.path() + "ABLAGE.TXT")));

    // Blanks alone do not count as text here, although they do in the recipients field. The file
    // field is emptied, and the transfer file keeps its old content.
    desktop.setClipboardText("   ");
    click(w.button(3));
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, "In der Zwischenablage befindet sich zur Zeit kein Text.");
    EXPECT_EQ(desktop.boxes[0].style, box::Information);
    EXPECT_EQ(desktop.boxes[0].title, "Zwischenablage");
    EXPECT_TRUE(w.dattext()->text().isEmpty());
    EXPECT_EQ(test::readBytes(dir.file("ablage.txt")), "abc\r\n");
}

TEST_F(EncryptWindowTest, TransferFileThatCannotBeWrittenIsNeverEncryptedStale)
{
    showActive();
    EncryptWindow& w = window();
    // A directory in the way stands for any write failure.
    std::filesystem::create_directory(dir.file("ablage.txt"));
    desktop.setClipboardText("neu");
    // A name from before, to show that it does not stay in the field when the transfer fails.
    w.setFile("/home/anna/brief.txt");
    click(w.button(3));
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_THAT(desktop.boxes[0].text, testing::StartsWith("Der Text der Zwischenablage konnte nicht in die Datei " +
                                                           dir.file("ablage.txt") + " geschrieben werden:\r\n"));
    EXPECT_EQ(desktop.boxes[0].style, box::Exclamation);
    // The empty field also disables the encrypt button, so neither the old name nor an old
    // transfer file can be encrypted by the next click.
    EXPECT_TRUE(w.dattext()->text().isEmpty());
}

TEST_F(EncryptWindowTest, FileDialogStartsInTheStoredDirectory)
{
    texts.mkdir("Briefe");
    set("Zifran", "EncryptDir", "  " + text::toUpper(texts.file("Briefe")));
    showActive();
    EncryptWindow& w = window();
    w.setFile("alt.txt");
    // No name stands for a dialog that was cancelled; the field keeps its text then.
    desktop.queueFileName(std::nullopt);
    click(w.button(13));
    ASSERT_EQ(desktop.dialogs.size(), 1u);
    const FileDialogRequest& r = desktop.dialogs[0];
    EXPECT_EQ(r.title, "Datei zum Verschlüsseln auswählen");
    EXPECT_EQ(r.filter, "Alle Dateien (*.*)|*.*|Textdateien (*.txt)|*.txt|Winword Dokumente (*.doc)|*.doc");
    EXPECT_EQ(r.initialName, "*.*");
    // The stored value has two leading blanks and is all in upper case. The request must carry the
    // directory as it is really spelled, so the blanks are dropped and the case is matched against
    // the disk.
    EXPECT_EQ(r.initialDir, texts.file("Briefe"));
    EXPECT_EQ(r.helpContext, 20);
    EXPECT_TRUE(r.fileMustExist);
    EXPECT_EQ(w.dattext()->text(), QStringLiteral("alt.txt"));

    // A name with a blank arrives in the field as it is; quoting is left to the composing of the
    // command.
    desktop.queueFileName(texts.file("Briefe/an Kurt.txt"));
    click(w.button(13));
    EXPECT_EQ(w.dattext()->text(), q(texts.file("Briefe/an Kurt.txt")));

    // A stored directory that is gone: the system's text, and no dialog.
    set("Zifran", "EncryptDir", texts.file("WEG"));
    click(w.button(13));
    // The third click has added no dialog to the two before it, and the file field below is
    // unchanged.
    EXPECT_EQ(desktop.dialogs.size(), 2u);
    ASSERT_EQ(desktop.boxes.size(), 1u);
    // The system's text for the error, a blank, then its number.
    EXPECT_EQ(desktop.boxes[0].text, std::string(std::strerror(ENOENT)) + " " + std::to_string(ENOENT));
    EXPECT_EQ(desktop.boxes[0].style, box::Plain);
    EXPECT_EQ(w.dattext()->text(), q(texts.file("Briefe/an Kurt.txt")));

    set("Zifran", "EncryptDir", "");
    desktop.queueFileName(std::nullopt);
    click(w.button(13));
    EXPECT_EQ(desktop.dialogs.back().initialDir, "");
}

TEST_F(EncryptWindowTest, StartAndViewOpenTheFile)
{
    const std::string brief = texts.write("brief.doc", "x");
    // In an association the caret together with the extension is the place for the file:
    // "textmaker ^.doc" becomes "textmaker " and the full name.
    desktop.setAssociation("doc", "textmaker ^.doc");
    desktop.setAssociation("txt", "gedit ^.txt");
    showActive();
    EncryptWindow& w = window();
    w.setFile(brief);
    click(w.befehl(1));
    click(w.befehl(4));
    // Starting goes by the file's own extension, while viewing uses the program for txt even
    // though this is a doc file.
    EXPECT_THAT(desktop.started, ElementsAre("textmaker " + brief, "gedit " + brief));
}

TEST_F(EncryptWindowTest, ATildeInTheFileFieldIsTheHomeDirectory)
{
    texts.mkdir("Dokumente");
    const std::string brief = texts.write("Dokumente/brief.txt", "Hallo\r\n");
    // The home directory is read from the scripted desktop, so the real one of whoever runs the
    // test plays no part.
    desktop.setEnvironment("HOME", texts.path());
    desktop.setAssociation("txt", "gedit ^.txt");
    showActive();
    EncryptWindow& w = window();
    type(w.dattext(), QStringLiteral("~/Dokumente/brief.txt"));
    type(w.idtext(), QStringLiteral("Greta"));
    click(w.befehl(12));
    click(w.befehl(1));
    click(w.befehl(4));
    // All three buttons work on the full path. The tilde has to be resolved before the command is
    // composed, since the expected one holds the path already.
    EXPECT_THAT(desktop.started, ElementsAre(dospgp("-e " + brief + " Greta"), "gedit " + brief, "gedit " + brief));
    EXPECT_THAT(desktop.boxes, IsEmpty());
    // Only the command gets the full path; the field keeps what the user typed.
    EXPECT_EQ(w.dattext()->text(), QStringLiteral("~/Dokumente/brief.txt"));

    // A missing one is named as typed.
    type(w.dattext(), QStringLiteral("~/fehlt.txt"));
    click(w.befehl(12));
    ASSERT_EQ(desktop.boxes.size(), 1u);
    // The message repeats the tilde instead of the resolved path, so it matches what stands in the
    // field.
    EXPECT_EQ(desktop.boxes[0].text, "Die Datei ~/fehlt.txt wurde nicht gefunden.\r\nBitte Angaben überprüfen.");
}

TEST_F(EncryptWindowTest, DroppedFilesFillTheFileField)
{
    showActive();
    EncryptWindow& w = window();
    // Returns true only if both the entering and the drop were accepted. The events point to mime
    // on the stack, which is enough because sendEvent returns only after the event has been
    // handled.
    const auto drop = [&](QWidget* target, const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        // As a real drag: entered first, so that the drop goes where it was accepted.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        return enter.isAccepted() && event.isAccepted();
    };
    // Dropped on the window itself, away from either field. The blanks and umlauts of the name
    // have to come through the URL unharmed.
    EXPECT_TRUE(drop(&w, {QStringLiteral("/home/anna/Grüße an Kurt.txt")}));
    EXPECT_EQ(w.dattext()->text(), QStringLiteral("/home/anna/Grüße an Kurt.txt"));
    EXPECT_THAT(desktop.boxes, IsEmpty());

    // Onto a field as well; of several files the first, with a word why.
    EXPECT_TRUE(drop(w.idtext(), {QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b.txt")}));
    EXPECT_EQ(w.dattext()->text(), QStringLiteral("/tmp/a.txt"));
    // A line edit would take a drop as text of its own; here the window gets it, and the
    // recipients stay empty.
    EXPECT_TRUE(w.idtext()->text().isEmpty());
    // The first drop was a single file and left no box, so this one is from the second.
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text,
              "Es wird jeweils eine Datei verschlüsselt.\r\nÜbernommen wurde die erste: /tmp/a.txt");
    EXPECT_EQ(desktop.boxes[0].style, box::Information);
}

TEST_F(EncryptWindowTest, F1OpensTheControlsTopic)
{
    showActive();
    EncryptWindow& w = window();
    // Both fields are filled so that the command button is enabled and can take the focus.
    w.setFile("brief.txt");
    w.idtext()->setText(QStringLiteral("Greta"));
    for (QWidget* c : std::vector<QWidget*>{w.dattext(), w.kCheck(0), w.kOption(2), w.befehl(10), w.befehl(2)}) {
        // Moving the focus to a method or a box does not choose or switch it; it only decides
        // which topic F1 opens.
        c->setFocus();
        QTest::keyClick(c, Qt::Key_F1);
    }
    // One entry for each key press, in the order of the loop. The last number in each is the help
    // context of the control that had the focus.
    EXPECT_THAT(desktop.log,
                ElementsAre("showHelp 1 20", "showHelp 1 21", "showHelp 1 21", "showHelp 1 40", "showHelp 1 60"));
    EXPECT_EQ(desktop.helps[0].helpFile, dir.path() + "zifran.hlp");
}

} // namespace
} // namespace zifran
