/*
 * Drives the key management window with simulated mouse and key events and checks what comes out
 * of it: commands started, commands handed over for display, message boxes, file dialogs and help
 * calls. The fixture prepares directories with two key listings, and a scripted desktop records
 * the effects instead of performing them. Tests show the window and wait until it is active, since
 * focus and the ring field depend on that. Most use a canned picker answer; the last one opens the
 * real key list window and follows key and ring back into a command.
 */
#include "keys/gui/key_list_window.h"
#include "keys/gui/keys_window.h"
#include "platform/gui/twips.h"
#include "support/scripted_desktop.h"
#include "platform/text.h"
#include "support/key_dirs.h"
#include "tests/keys/gui/window_use.h"
#include "support/temp_dir.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace zifran {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using test::kNoon;
using test::setTime;

// The order of the members matters: they are initialised as declared, and handover, keyList and
// keys are built from state, desktop and tasks above them. The constructor body runs after all of
// them, so the ring path is set when the window already exists; the window picks it up when it is
// activated.
class KeysWindowTest : public testing::Test {
protected:
    KeysWindowTest()
    {
        // The ring path is kept in upper case, the form in which it must later appear in the field
        // and the command lines.
        state.ringPath = text::toUpper(test::PlaceKeyDirs(state, dir, "zifran", "pgp", "ring"));
        setTime(dir.write("zifran/pubring.key", "pub  1024/AAAA1111 1996/01/18 Anna\n"
                                                "pub  1024/BBBB2222 1996/01/18 Bernd\n"
                                                "pub  1024/CCCC3333 1996/01/18 Carl\n"),
                kNoon + 1);
        setTime(dir.write("zifran/freunde.key", "pub  1024/DDDD4444 1996/01/18 Dora\n"), kNoon + 1);
        // A desktop of its own keeps anything the recording does out of the log, boxes and dialogs
        // the tests count on the fixture's desktop.
        ScriptedDesktop noDesktop;
        KeyReader(state, noDesktop).recordListingSource("pubring");
        KeyReader(state, noDesktop).recordListingSource("freunde");
    }

    void showActive()
    {
        // The ASSERT needs a function returning void, and a failure leaves this helper but not the
        // calling test.
        keys.showFromBar();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&keys));
    }

    test::TempDir dir{"zifran-keys-window"};
    AppState state;
    ScriptedDesktop desktop;
    TaskWindows tasks;
    // Collects the arguments of commands that are to be shown instead of run. They arrive without
    // the program's path, unlike the entries in desktop.started.
    std::vector<std::string> reviewed;
    CommandHandover handover{desktop, "/opt/zifran/", [this](const std::string& a) { reviewed.push_back(a); }};
    KeyListWindow keyList{state, desktop, tasks, "/opt/zifran/zifran.hlp"};
    int picks = 0;
    // Empty by default, which stands for a picker closed without a choice.
    std::string pickAnswer;
    KeysWindow keys{state,
                    desktop,
                    handover,
                    tasks,
                    keyList.dialogs(),
                    [this] {
                        ++picks;
                        return pickAnswer;
                    },
                    "/opt/zifran/zifran.hlp"};
};

TEST_F(KeysWindowTest, ControlsCarryTheirCaptionsTagsAndHelp)
{
    EXPECT_EQ(keys.objectName(), QStringLiteral("keys"));
    EXPECT_EQ(keys.windowTitle(), QStringLiteral("Schlüsselverwaltung"));
    auto frame = [this](const char* name) { return keys.findChild<QGroupBox*>(QString::fromUtf8(name))->title(); };
    // In a Qt title a single & marks the access key and && shows one ampersand, so this frame
    // reads "Öffentlicher Schlüsselbund & ggf. Schlüssel:" and answers to Alt+B.
    EXPECT_EQ(frame("Frame3D2(0)"), QStringLiteral("Öffentlicher Schlüssel&bund && ggf. Schlüssel:"));
    EXPECT_EQ(frame("Frame3D1(1)"), QStringLiteral("Schlüssel:"));
    EXPECT_EQ(frame("Frame3D1(0)"), QStringLiteral("Schlüsselbund:"));
    EXPECT_EQ(frame("Frame3D1(2)"), QStringLiteral("Generell:"));
    EXPECT_EQ(frame("Frame3D3"), QStringLiteral("Optionen:"));
    EXPECT_EQ(keys.findChild<QLabel*>(QStringLiteral("Panel3D2"))->text(), QStringLiteral("&ID"));
    EXPECT_EQ(keys.findChild<QLineEdit*>(QStringLiteral("idText")), keys.idText());
    EXPECT_EQ(keys.findChild<QLineEdit*>(QStringLiteral("keytext")), keys.keytext());

    // The rows are listed by frame and from top to bottom, not by index: the first frame runs 1,
    // 4, 2, 5, 3, 6. The position check in the loop relies on this order.
    struct Command {
        int index;
        const char* frame;
        const char* caption;
        const char* tag;
    } commands[] = {
        {1, "Frame3D1(1)", "Schlüssel hinzufügen", "-ka"},
        {4, "Frame3D1(1)", "Schlüssel löschen", "-kr"},
        {2, "Frame3D1(1)", "Schlüssel extrahieren", "-kx"},
        {5, "Frame3D1(1)", "Fingerabdruck ansehen", "-kvc"},
        {3, "Frame3D1(1)", "Schlüssel signieren", "-ks"},
        {6, "Frame3D1(1)", "Signatur entfernen", "-krs"},
        {7, "Frame3D1(0)", "Schlüsselbund ansehen", "-kvv"},
        {8, "Frame3D1(0)", "Detaillierte Überprüfung", "-kc"},
        {9, "Frame3D1(2)", "Übersicht der Befehle", "-h"},
        {10, "Frame3D1(2)", "Schlüsselpaar generieren", "-kg"},
        {11, "Frame3D1(2)", "User ID / Mantra editieren", "-ke"},
    };
    showActive();
    int previousTop = -1;
    QString previousFrame;
    for (const Command& c : commands) {
        QPushButton* b = keys.findChild<QPushButton*>(QStringLiteral("kbefehl(%1)").arg(c.index));
        ASSERT_NE(b, nullptr) << c.index;
        EXPECT_EQ(b, keys.kbefehl(c.index));
        EXPECT_EQ(b->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(b->property("tag").toString(), QString::fromUtf8(c.tag));
        EXPECT_EQ(b->parentWidget()->objectName(), QString::fromUtf8(c.frame));
        // y() counts from the parent's top, so heights compare only within one frame. From
        // kbefehl(6) to kbefehl(7) the frame changes and the check is skipped.
        if (previousFrame == b->parentWidget()->objectName()) {
            EXPECT_GT(b->y(), previousTop) << c.caption << " stands below the one before";
        }
        previousFrame = b->parentWidget()->objectName();
        previousTop = b->y();
        EXPECT_FALSE(b->isDefault());
    }
    EXPECT_EQ(keys.befehl(0)->text(), QStringLiteral("&Hilfe..."));
    EXPECT_EQ(keys.befehl(2)->text(), QStringLiteral("&Abbrechen"));
    EXPECT_EQ(keys.befehl(6)->text(), QStringLiteral("&P"));
    EXPECT_EQ(keys.befehl(6)->property("tag").toString(), QStringLiteral("Standardschlüsselbund"));
    EXPECT_EQ(keys.button(0)->property("tag").toString(), QStringLiteral("Schlüsselbund auswählen"));
    EXPECT_EQ(keys.button(1)->property("tag").toString(), QStringLiteral("Schlüsselbund auswählen"));
    EXPECT_EQ(keys.pgpcheck(0)->text(), QStringLiteral("Befehl &direkt ausführen"));
    EXPECT_EQ(keys.pgpcheck(1)->text(), QStringLiteral("PGP Befehl a&nzeigen"));
    EXPECT_TRUE(keys.pgpcheck(0)->isChecked());

    // The size in twips covers the whole window including its border and title bar, hence
    // frameGeometry() and not size().
    EXPECT_EQ(keys.frameGeometry().size(), QSize(pixelsX(7104), pixelsY(5088)));
    for (QPushButton* b : keys.findChildren<QPushButton*>())
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString() << ": there is no default button";
    EXPECT_EQ(QApplication::focusWidget(), keys.idText());
    // F1 depends on the control that has the focus: the key field and a command lead to 50, the
    // option to 40. The fourth log entry comes from the help button.
    for (QWidget* w : {static_cast<QWidget*>(keys.idText()), static_cast<QWidget*>(keys.kbefehl(7)),
                       static_cast<QWidget*>(keys.pgpcheck(1))}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_F1);
    }
    QTest::mouseClick(keys.befehl(0), Qt::LeftButton);
    EXPECT_THAT(desktop.log, ElementsAre("showHelp 1 50", "showHelp 1 50", "showHelp 1 40", "showHelp 1 50"));
}

// Tab goes as the controls stand: the ring row, the key row, the frames
// (left, then right top to bottom), the options, the bottom row. Every field
// and option has an access key of its own; the frame's goes to the ring field.
TEST_F(KeysWindowTest, KeyboardFollowsTheLayoutAndReachesEveryFieldAndOption)
{
    showActive();
    // There are nineteen stops for twenty controls: pgpcheck(1) is missing because Tab stops only
    // at the checked button of an exclusive group, and pgpcheck(0) is checked at the start.
    EXPECT_THAT(test::TabRound(keys.befehl(6)),
                ElementsAre("befehl(6)", "keytext", "button(0)", "idText", "button(1)", "kbefehl(1)", "kbefehl(4)",
                            "kbefehl(2)", "kbefehl(5)", "kbefehl(3)", "kbefehl(6)", "kbefehl(7)", "kbefehl(8)",
                            "kbefehl(9)", "kbefehl(10)", "kbefehl(11)", "pgpcheck(0)", "befehl(0)", "befehl(2)"));

    const std::vector<test::AccessKey> accessKeys = test::AccessKeys(keys);
    EXPECT_THAT(test::SharedAccessKeys(accessKeys), IsEmpty());
    // Presses the access key that belongs to a target and returns false if it has none. The target
    // is the control carrying the caption, or a label's buddy, so the ring field is reached by
    // passing its frame.
    auto press = [&](QWidget* target) {
        const auto key =
            std::find_if(accessKeys.begin(), accessKeys.end(), [&](const auto& k) { return k.target == target; });
        if (key == accessKeys.end())
            return false;
        // Focus is parked on a button that is none of the targets, so finding it on a field
        // afterwards proves that the access key moved it.
        keys.kbefehl(7)->setFocus();
        // The stored text, such as "Alt+B", is parsed back, and its first chord gives the key and
        // the modifiers to send.
        const QKeyCombination combination = QKeySequence(key->key)[0];
        QTest::keyClick(QApplication::focusWidget(), combination.key(), combination.keyboardModifiers());
        QTest::qWait(200); // a button's access key clicks it with a short animation
        return true;
    };
    ASSERT_TRUE(press(keys.findChild<QGroupBox*>(QStringLiteral("Frame3D2(0)"))));
    EXPECT_EQ(QApplication::focusWidget(), keys.keytext());
    ASSERT_TRUE(press(keys.idText()));
    EXPECT_EQ(QApplication::focusWidget(), keys.idText());
    // The second option goes first because pgpcheck(0) is already checked; pressing that one first
    // would prove nothing.
    ASSERT_TRUE(press(keys.pgpcheck(1)));
    EXPECT_TRUE(keys.pgpcheck(1)->isChecked());
    ASSERT_TRUE(press(keys.pgpcheck(0)));
    EXPECT_TRUE(keys.pgpcheck(0)->isChecked());
    EXPECT_THAT(desktop.started, IsEmpty());
}

// A screen reader tells every control apart by its name alone.
TEST_F(KeysWindowTest, ScreenReaderHearsEveryControlByANameOfItsOwn)
{
    showActive();
    // Maps object names to spoken names; the loop below turns this round to find names used twice.
    const std::map<std::string, std::string> names = test::SpokenNames(keys);
    EXPECT_EQ(names.size(), 20u);
    std::map<std::string, std::string> byName;
    for (const auto& [object, name] : names) {
        // Two characters are too few, so captions like "P" or "ID" do not pass as names and need a
        // spoken one.
        EXPECT_GT(QString::fromStdString(name).size(), 2) << object << " is read as '" << name << "'";
        // emplace() does not overwrite: for a name already present it returns the earlier entry,
        // which lets the message name both controls.
        const auto [other, fresh] = byName.emplace(name, object);
        EXPECT_TRUE(fresh) << object << " and " << other->second << " are both read as '" << name << "'";
    }
    EXPECT_EQ(names.at("befehl(6)"), "Standardschlüsselbund");
    // Both picker buttons carry the same tag, "Schlüsselbund auswählen", so this one needs a
    // different spoken name to be told from button(0).
    EXPECT_EQ(names.at("button(1)"), "Schlüssel auswählen");
    // The panels that hold the fields are read by their fields' names, not as the frame.
    for (const char* panel : {"Panel3D3(2)", "Panel3D3(0)"}) {
        QWidget* w = keys.findChild<QWidget*>(QString::fromUtf8(panel));
        EXPECT_EQ(
            QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).toStdString(),
            QAccessible::queryAccessibleInterface(w->findChild<QLineEdit*>())->text(QAccessible::Name).toStdString());
    }
}

TEST_F(KeysWindowTest, EnterInAFieldRunsNothingAndPressesAFocusedButton)
{
    showActive();
    // With a key and a ring filled in, a command could really start, so an empty desktop.started
    // shows that Enter triggered none.
    keys.idText()->setText(QStringLiteral("0xAAAA1111 "));
    QTest::keyClick(keys.idText(), Qt::Key_Return);
    QTest::keyClick(keys.keytext(), Qt::Key_Return);
    EXPECT_THAT(desktop.started, IsEmpty());
    EXPECT_EQ(picks, 0);
    keys.hide();
    showActive();
    QTest::keyClick(keys.idText(), Qt::Key_Return);
    EXPECT_EQ(picks, 0) << "also at the next showing";
    EXPECT_TRUE(keys.isVisible());
    keys.kbefehl(5)->setFocus();
    QTest::keyClick(keys.kbefehl(5), Qt::Key_Return);
    // The field's text ends in a space, yet exactly one space stands between key and ring.
    EXPECT_THAT(desktop.started, ElementsAre("/opt/zifran/dospgp.bat -kvc 0xAAAA1111 " + state.ringPath));
}

TEST_F(KeysWindowTest, ActivationShowsTheRingLastReadAndCommandsRunOrShow)
{
    showActive();
    EXPECT_EQ(keys.keytext()->text().toStdString(), state.ringPath);
    EXPECT_TRUE(tasks.isOpen(TaskWindow::KeyManagement));
    keys.idText()->setText(QStringLiteral("0xAAAA1111 "));
    QTest::mouseClick(keys.kbefehl(4), Qt::LeftButton);
    QTest::mouseClick(keys.kbefehl(3), Qt::LeftButton);
    // From here on commands go to the review callback, so the next click adds to reviewed and
    // leaves desktop.started at two entries.
    keys.pgpcheck(1)->click();
    QTest::mouseClick(keys.kbefehl(7), Qt::LeftButton);
    // Deleting takes key and ring, signing the key alone. The signing line also ends without a
    // space, so the one typed after the key is trimmed.
    EXPECT_THAT(desktop.started, ElementsAre("/opt/zifran/dospgp.bat -kr 0xAAAA1111 " + state.ringPath,
                                             "/opt/zifran/dospgp.bat -ks 0xAAAA1111"));
    // Viewing the ring passes "" in the key's place even though the key field is filled.
    EXPECT_THAT(reviewed, ElementsAre("-kvv \"\" " + state.ringPath));
    EXPECT_TRUE(keys.isVisible()) << "the window stays open";

    // Editing needs a key and the detailed check needs a ring. With the field empty, each ends in
    // a box titled after what is missing, and neither list of commands grows.
    keys.idText()->clear();
    QTest::mouseClick(keys.kbefehl(11), Qt::LeftButton);
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].title, "Schlüssel");
    keys.keytext()->clear();
    QTest::mouseClick(keys.kbefehl(8), Qt::LeftButton);
    ASSERT_EQ(desktop.boxes.size(), 2u);
    EXPECT_EQ(desktop.boxes[1].title, "Schlüsselbund");
    EXPECT_EQ(desktop.started.size(), 2u);
    EXPECT_EQ(reviewed.size(), 1u);
}

TEST_F(KeysWindowTest, StandardButtonAndTheRingDialogSetTheRing)
{
    showActive();
    // A path typed by hand lives in the field alone; the standard button puts the ring from state
    // back.
    keys.keytext()->setText(QStringLiteral("/von/hand.pgp"));
    QTest::mouseClick(keys.befehl(6), Qt::LeftButton);
    EXPECT_EQ(keys.keytext()->text().toStdString(), state.ringPath);

    // No file name plays the part of Cancel, which must leave field and state as they were.
    desktop.queueFileName(std::nullopt);
    QTest::mouseClick(keys.button(0), Qt::LeftButton);
    EXPECT_EQ(keys.keytext()->text().toStdString(), state.ringPath);
    desktop.queueFileName(state.pgpDir + "freunde.pgp");
    QTest::mouseClick(keys.button(0), Qt::LeftButton);
    // The choice is written to state in upper case, so "freunde.pgp" becomes "FREUNDE.PGP", and
    // the field shows that same path.
    EXPECT_EQ(state.ringPath, text::toUpper(state.pgpDir) + "FREUNDE.PGP");
    EXPECT_EQ(keys.keytext()->text().toStdString(), state.ringPath);
    ASSERT_EQ(desktop.dialogs.size(), 2u);
    EXPECT_EQ(desktop.dialogs[0].title, "Schlüsselbund auswählen");
    EXPECT_EQ(desktop.dialogs[0].initialDir, state.pgpDir);
    EXPECT_EQ(desktop.dialogs[1].initialName, "*.pgp") << "Cancel keeps the proposal";
}

TEST_F(KeysWindowTest, PickerResultReplacesTheKeyOnlyWhenSomethingWasPicked)
{
    showActive();
    keys.idText()->setText(QStringLiteral("Anna"));
    // The picker is called but answers with an empty string, so the typed name must survive.
    QTest::mouseClick(keys.button(1), Qt::LeftButton);
    EXPECT_EQ(keys.idText()->text(), QStringLiteral("Anna"));
    pickAnswer = "0xBBBB2222 ";
    QTest::mouseClick(keys.button(1), Qt::LeftButton);
    // The answer replaces the whole text and keeps its trailing space; nothing is appended to
    // "Anna".
    EXPECT_EQ(keys.idText()->text(), QStringLiteral("0xBBBB2222 "));
    EXPECT_EQ(picks, 2);
}

TEST_F(KeysWindowTest, CancelAndEscHideButKeepTheOpenFlag)
{
    showActive();
    QTest::mouseClick(keys.befehl(2), Qt::LeftButton);
    EXPECT_FALSE(keys.isVisible());
    // Hiding the window does not close the task: the flag stays set after the button and after
    // Esc, and is cleared by hideTaskWindows() at the end.
    EXPECT_TRUE(tasks.isOpen(TaskWindow::KeyManagement));
    showActive();
    QTest::keyClick(keys.idText(), Qt::Key_Escape);
    EXPECT_FALSE(keys.isVisible());
    EXPECT_TRUE(tasks.isOpen(TaskWindow::KeyManagement));
    tasks.hideTaskWindows();
    EXPECT_FALSE(tasks.isOpen(TaskWindow::KeyManagement));
}

// The real picker: from here the key list window marks one key only, and the
// ring chosen inside it is the one this window shows afterwards.
class KeysWithRealPickerTest : public KeysWindowTest {
protected:
    KeysWithRealPickerTest()
    {
        // A second window on the same state, desktop and tasks as the fixture's own, which is
        // never shown here. It differs in its picker, which opens keyList and returns what was
        // marked there.
        keysReal = std::make_unique<KeysWindow>(
            state, desktop, handover, tasks, keyList.dialogs(), [this] { return PickKeysFromList(keyList); },
            "/opt/zifran/zifran.hlp");
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        // Item views take mouse events on their viewport, and visualRect() is given in its
        // coordinates. The row has to be laid out by then, or the rectangle is empty.
        QListView* list = keyList.liste();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualRect(list->model()->index(row, 0)).center());
    }
    // Being a member of the derived class, it is destroyed before the base's keyList, state and
    // desktop that it works with.
    std::unique_ptr<KeysWindow> keysReal;
};

TEST_F(KeysWithRealPickerTest, OneKeyIsPickedAndKeyAndRingBelongTogether)
{
    keysReal->showFromBar();
    ASSERT_TRUE(QTest::qWaitForWindowActive(keysReal.get()));
    keysReal->keytext()->setText(QStringLiteral("/von/hand.pgp"));
    desktop.queueFileName(state.pgpDir + "freunde.pgp");
    // The click further down returns only when the picker is finished, so the steps inside it are
    // queued beforehand and run from the picker's own event loop. The short wait gives its window
    // time to appear.
    QTimer::singleShot(0, [&] {
        QTest::qWait(20);
        clickRow(0);
        // In a list with multiple selection a Shift click would mark rows 0 to 2; the counter must
        // still say 1.
        clickRow(2, Qt::ShiftModifier);
        EXPECT_EQ(keyList.zahlanzeige(1)->text(), QStringLiteral("1"));
        QTest::mouseClick(keyList.button(0), Qt::LeftButton); // another ring
        // The other ring holds a single key, so row 0 is now DDDD4444 and no longer AAAA1111.
        clickRow(0);
        QTest::mouseClick(keyList.befehl(1), Qt::LeftButton);
    });
    QTest::mouseClick(keysReal->button(1), Qt::LeftButton);
    EXPECT_EQ(keysReal->idText()->text(), QStringLiteral("0xDDDD4444 "));
    // Activating the window again makes it take the ring from state, which replaces the path typed
    // by hand with the one chosen in the picker.
    keysReal->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(keysReal.get()));
    EXPECT_EQ(keysReal->keytext()->text().toStdString(), text::toUpper(state.pgpDir) + "FREUNDE.PGP");
    // Removing a signature names both key and ring, so the command line shows that the picked key
    // is paired with the ring it came from.
    QTest::mouseClick(keysReal->kbefehl(6), Qt::LeftButton);
    EXPECT_THAT(desktop.started,
                ElementsAre("/opt/zifran/dospgp.bat -krs 0xDDDD4444 " + text::toUpper(state.pgpDir) + "FREUNDE.PGP"));
}

} // namespace
} // namespace zifran
