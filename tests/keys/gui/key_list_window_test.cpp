/*
 * Drives the key list window through real mouse and key events while it is shown modally, and
 * checks what it displays, what it returns and what it asks of a scripted desktop. The fixture
 * lays out the directories and a listing file with a chosen time; pick() schedules a test's steps
 * on a timer, then blocks in the modal call until the steps, or its own click on Cancel, hide the
 * window. The window, state and desktop last for a whole test, so several showings in a row reveal
 * what is kept and what is read anew. Programs are not run: the desktop notes each start, and a
 * test calls the stored ending itself. File times relative to kNoon decide whether a listing
 * counts as fresh.
 */
#include "keys/gui/key_list_window.h"
#include "platform/gui/twips.h"
#include "support/scripted_desktop.h"
#include "platform/text.h"
#include "support/key_dirs.h"
#include "tests/keys/gui/window_use.h"
#include "support/temp_dir.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

namespace zifran {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using test::kNoon;
using test::setTime;

// Three keys but four user IDs: the indented second line belongs to the key above it and must not
// make a row of its own. The literals are split after \x94 because a hex escape takes in all hex
// digits that follow, so the "ff" of the type column would otherwise become part of the escape.
const std::string kThreeKeys = "\n"
                               "Schlüsselbund: 'PUBRING.pgp'\n"
                               "Typ  Bits/KeyID    Datum      Benutzer-ID\n"
                               "\x94"
                               "ff  1024/AAAA1111 1996/01/18 Anna \xc3\x84pfel <anna@example.org>\n"
                               "                              Anna <anna@work.example>\n"
                               "\x94"
                               "ff  1024/BBBB2222 1995/11/02 Bernd Brot <bernd@example.org>\n"
                               "\x94"
                               "ff  2048/CCCC3333 2024/12/20 J\xc3\xbcrgen Gro\xc3\x9f\n"
                               "3 passende Schlüssel gefunden.\n";

// Members are built before the constructor body runs, so the window already exists when the ring
// path and the listing are put in place. That works because the ring is read when the window is
// shown, not when it is built.
class KeyListWindowTest : public testing::Test {
protected:
    KeyListWindowTest()
    {
        // The path is kept in upper case, and tests that compare the ring field with it or build
        // another ring's path rely on that.
        state.ringPath = text::toUpper(test::PlaceKeyDirs(state, dir, "zifran", "Mail PGP", "ring"));
        writeListing("pubring.key", kThreeKeys);
    }

    // The default time, kNoon + 1, makes a listing fresh; a test passes kNoon - 1 to make it
    // stale, so that reading it starts keyliste.bat instead of filling the list.
    void writeListing(const std::string& name, const std::string& content, std::int64_t time = kNoon + 1)
    {
        setTime(dir.write("zifran/" + name, content), time);
        // The source is recorded under the name up to the first dot, so "pubring.key" is recorded
        // as "pubring". Tests that call dir.write directly skip this step, which is how they stand
        // in for a file that keyliste.bat left behind.
        KeyReader(state, desktop).recordListingSource(name.substr(0, name.find('.')));
    }

    // Runs `steps` inside the modal showing; returns what the picker returned.
    std::string pick(std::function<void()> steps)
    {
        // A real timer, not a zero-time one (which Qt delivers as a posted
        // event): events the showing posts, the reading of the ring among
        // them, are then delivered before the steps, not held behind them.
        QTimer::singleShot(1, [this, steps = std::move(steps)] {
            // These lines run inside the event loop of the modal call below, which has not yet
            // returned.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
            QTest::qWait(20);
            // Modality has to be noted now, since the window is hidden again by the time pick()
            // returns and a test can look at it.
            modalDuringSteps = QApplication::activeModalWidget() == &window;
            // A failed ASSERT in the steps returns from the steps alone, so the click on Cancel
            // below still happens and the test does not hang.
            steps();
            // Steps that already accepted or closed the window leave nothing to do. Otherwise the
            // window must be cancelled here, because the modal call ends when it hides.
            if (window.isVisible())
                QTest::mouseClick(window.befehl(2), Qt::LeftButton);
        });
        // Blocks until the window hides. The steps therefore run before this returns, and locals
        // they capture by reference in the calling test are still alive.
        return PickKeysFromList(window);
    }

    // Without modifiers a click replaces the marks; tests pass Ctrl to add a row or Shift for a
    // range.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QListView* list = window.liste();
        // visualRect is in viewport coordinates, so the click has to go to the viewport and not to
        // the list widget itself.
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }
    // The text tells two empty states apart: blank after a ring has been read, "0" after the marks
    // were taken away by button. With a search active it can also read "2 (1 ausgeblendet)".
    QString marked() const { return window.zahlanzeige(1)->text(); }
    // The texts of the rows now shown, in display order. Keys hidden by a search are missing here
    // though they may still be marked.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        QAbstractItemModel* m = window.liste()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out.push_back(m->index(r, 0).data().toString().toStdString());
        return out;
    }

    test::TempDir dir{"zifran-keyliste"};
    AppState state;
    ScriptedDesktop desktop;
    TaskWindows tasks;
    // Must stay below the members it is given: they are built before it and destroyed after it.
    KeyListWindow window{state, desktop, tasks, "/opt/zifran/zifran.hlp"};
    bool modalDuringSteps = false;
};

// Pins the object names, captions, tags and accessible names that other tests and the screen
// reader rely on, then checks focus, size and help in a real showing.
TEST_F(KeyListWindowTest, ControlsCarryTheirCaptionsTagsAndHelp)
{
    EXPECT_EQ(window.objectName(), QStringLiteral("keyliste"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Schlüsselliste"));
    auto label = [this](const char* name) { return window.findChild<QLabel*>(QString::fromUtf8(name))->text(); };
    auto button = [this](const char* name) { return window.findChild<QPushButton*>(QString::fromUtf8(name)); };
    EXPECT_EQ(label("Panel3D2(1)"), QStringLiteral("Öffentlicher Schlüssel&bund:"));
    EXPECT_EQ(label("Panel3D3(0)"), QStringLiteral("&Schlüssel:"));
    EXPECT_EQ(label("Panel3D3(1)"), QStringLiteral("Markiert:"));
    EXPECT_EQ(button("befehl(6)")->text(), QStringLiteral("&P"));
    EXPECT_EQ(button("befehl(6)")->property("tag").toString(), QStringLiteral("Standardschlüsselbund"));
    EXPECT_EQ(button("button(0)")->property("tag").toString(), QStringLiteral("Schlüsselbund auswählen"));
    EXPECT_EQ(button("button(0)")->accessibleName(), QStringLiteral("Schlüsselbund auswählen"));
    EXPECT_EQ(button("befehl(0)")->text(), QStringLiteral("Schlüsselbund neu anzeigen..."));
    EXPECT_EQ(button("befehl(4)")->text(), QStringLiteral("A&lle"));
    EXPECT_EQ(button("befehl(5)")->text(), QStringLiteral("&Keiner"));
    EXPECT_EQ(button("befehl(2)")->text(), QStringLiteral("&Abbrechen"));
    EXPECT_EQ(button("befehl(1)")->text(), QStringLiteral("&Übernehmen"));
    EXPECT_TRUE(button("befehl(1)")->isDefault());
    // Nothing is marked yet, so there is nothing to accept.
    EXPECT_FALSE(button("befehl(1)")->isEnabled());
    EXPECT_EQ(window.keytext(), window.findChild<QLineEdit*>(QStringLiteral("keytext")));
    EXPECT_EQ(window.keytext()->accessibleName(), QStringLiteral("Öffentlicher Schlüsselbund:"));
    EXPECT_EQ(window.liste()->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(window.findChild<QListView*>(QStringLiteral("Liste2")), window.liste2());

    pick([&] {
        EXPECT_FALSE(window.liste2()->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), window.liste()) << "the list comes first";
        // The expected size is given in twips and converted to pixels, and it is compared with the
        // frame, which includes the window's borders.
        EXPECT_EQ(window.frameGeometry().size(), QSize(pixelsX(7104), pixelsY(3876)));
        // F1 is pressed on three controls in turn: the list, the ring field and the button that
        // Tab reaches from the field. The log below must show their help contexts in that order:
        // 51, 30, 51.
        QTest::keyClick(window.liste(), Qt::Key_F1);
        window.keytext()->setFocus();
        QTest::keyClick(window.keytext(), Qt::Key_F1);
        QTest::keyClick(window.keytext(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), button("button(0)"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    });
    // Read after the showing, from the value pick() noted while the steps were about to run.
    EXPECT_TRUE(modalDuringSteps);
    EXPECT_THAT(desktop.log, ElementsAre("showHelp 1 51", "showHelp 1 30", "showHelp 1 51"));
}

TEST_F(KeyListWindowTest, ActivationReadsTheRingAndMarkedKeysComeBackInListOrder)
{
    // Rows are marked in the order 2, 0, 1, yet the result lists them as 0, 1, 2: the order of
    // clicking does not reach the caller.
    const std::string picked = pick([&] {
        EXPECT_EQ(window.keytext()->text().toStdString(), state.ringPath);
        EXPECT_EQ(window.zahlanzeige(0)->text(), QStringLiteral("3"));
        EXPECT_EQ(marked(), QString());
        EXPECT_THAT(rows(), ElementsAre("Anna \xc3\x84pfel <anna@example.org>  1024/AAAA1111 1996/01/18",
                                        "Bernd Brot <bernd@example.org>  1024/BBBB2222 1995/11/02",
                                        "J\xc3\xbcrgen Gro\xc3\x9f  2048/CCCC3333 2024/12/20"));
        clickRow(2);
        clickRow(0, Qt::ControlModifier);
        clickRow(1, Qt::ControlModifier);
        EXPECT_EQ(marked(), QStringLiteral("3"));
        EXPECT_TRUE(window.befehl(1)->isEnabled());
        QTest::keyClick(window.liste(), Qt::Key_Return);
        EXPECT_FALSE(window.isVisible());
    });
    // Each key ID gets the prefix "0x" and is followed by a blank, the last one too.
    EXPECT_EQ(picked, "0xAAAA1111 0xBBBB2222 0xCCCC3333 ");
    EXPECT_EQ(window.resultTag(), "ok");
    // Hiding the window does not take it off the list of open task windows.
    EXPECT_TRUE(tasks.isOpen(TaskWindow::KeyList));
    EXPECT_THAT(desktop.started, IsEmpty()) << "a fresh listing starts nothing";

    // The next showing reads the ring anew: no marks survive.
    pick([&] {
        EXPECT_EQ(marked(), QString());
        EXPECT_TRUE(window.liste()->selectionModel()->selectedIndexes().isEmpty());
    });
}

// With the key management window open the list holds one mark at a time. Click on row 0,
// Shift+click on row 2 and Ctrl+click on row 1 each move that mark, and Down takes it from row 1
// to row 2, so the result is CCCC3333.
TEST_F(KeyListWindowTest, FromTheKeyManagementWindowOneKeyIsPicked)
{
    tasks.setOpen(TaskWindow::KeyManagement, true);
    const std::string picked = pick([&] {
        EXPECT_FALSE(window.befehl(4)->isEnabled()) << "A&lle is off in single-selection mode";
        clickRow(0);
        clickRow(2, Qt::ShiftModifier);
        EXPECT_EQ(marked(), QStringLiteral("1"));
        clickRow(1, Qt::ControlModifier);
        EXPECT_EQ(marked(), QStringLiteral("1"));
        QTest::keyClick(window.liste(), Qt::Key_Down);
        EXPECT_EQ(marked(), QStringLiteral("1"));
        QTest::mouseClick(window.befehl(1), Qt::LeftButton);
    });
    EXPECT_EQ(picked, "0xCCCC3333 ");

    // The mode is worked out at each showing, so the same window offers "A&lle" again once key
    // management is closed.
    tasks.setOpen(TaskWindow::KeyManagement, false);
    pick([&] { EXPECT_TRUE(window.befehl(4)->isEnabled()); });
}

// The popup open now, answered with Esc once it is looked at; its name, or
// "none" when no menu opened.
std::shared_ptr<std::string> closeNextPopup()
{
    // Shared between the caller and the timer's lambda, which fills it in later; the caller may
    // read it after the popup has been dealt with.
    auto seen = std::make_shared<std::string>("none");
    // Call this before the key press that opens the menu: the sort menu runs a loop of its own, so
    // code after that press would not run until the menu had closed.
    QTimer::singleShot(50, [seen] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            *seen = menu->objectName().toStdString();
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    });
    return seen;
}

// Tab goes round as the controls stand, every field has an access key of its
// own, and Shift+F10 opens the focused control's menu as the Menu key does.
TEST_F(KeyListWindowTest, KeyboardFollowsTheLayoutAndReachesEveryField)
{
    pick([&] {
        clickRow(1); // so that Tab reaches "&Übernehmen"
        // "befehl(1)" appears in the round because a key is marked; a disabled button would be
        // passed over.
        EXPECT_THAT(test::TabRound(window.liste()),
                    ElementsAre("Liste", "befehl(4)", "befehl(5)", "befehl(2)", "befehl(1)", "befehl(6)", "keytext",
                                "button(0)", "befehl(0)", "suchtext"));

        const std::vector<test::AccessKey> keys = test::AccessKeys(window);
        EXPECT_THAT(test::SharedAccessKeys(keys), IsEmpty());
        // The casts give the braced list one element type, which the loop needs to deduce it.
        for (QWidget* field : {static_cast<QWidget*>(window.keytext()), static_cast<QWidget*>(window.suchtext()),
                               static_cast<QWidget*>(window.liste())}) {
            const auto key = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.target == field; });
            ASSERT_NE(key, keys.end()) << field->objectName().toStdString() << " has no access key";
            // Focus is first moved to another control, so finding it on the field afterwards
            // proves that the access key moved it.
            window.befehl(0)->setFocus();
            // A key sequence can hold several combinations; an access key is the first and is sent
            // with its modifiers.
            const QKeyCombination combination = QKeySequence(key->key)[0];
            QTest::keyClick(QApplication::focusWidget(), combination.key(), combination.keyboardModifiers());
            EXPECT_EQ(QApplication::focusWidget(), field) << key->key.toStdString();
        }
        // The one mark is still the row clicked at the start. Reaching the list by its access key
        // must neither add to it nor replace it.
        EXPECT_EQ(marked(), "1") << "reaching the list marks nothing";

        window.liste()->setFocus();
        auto menu = closeNextPopup();
        QTest::keyClick(window.liste(), Qt::Key_F10, Qt::ShiftModifier);
        // Can be read at once, as the key press returned after the sort menu had been answered
        // with Esc.
        EXPECT_EQ(*menu, "sortmenue");
        window.keytext()->setFocus();
        menu = closeNextPopup();
        QTest::keyClick(window.keytext(), Qt::Key_F10, Qt::ShiftModifier);
        QTest::qWait(100); // this menu does not wait in its own loop
        EXPECT_NE(*menu, "none") << "the field's own menu";
        EXPECT_NE(*menu, "sortmenue");
        EXPECT_EQ(marked(), "1");
    });
}

// The name a control offers through the accessibility interface, which may differ from the text it
// shows.
std::string spoken(QObject* control)
{
    return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).toStdString();
}

// Names no two controls share and that say more than a letter.
void expectDistinctNames(const std::map<std::string, std::string>& names)
{
    // Maps a name back to the control that had it first. When emplace finds the name taken it
    // inserts nothing and returns the earlier entry, so the message can tell both controls.
    std::map<std::string, std::string> byName;
    for (const auto& [object, name] : names) {
        // Counted in the characters of a QString: a lone umlaut takes two bytes in UTF-8 and would
        // pass a check on the std::string.
        EXPECT_GT(QString::fromStdString(name).size(), 1) << object << " is read as '" << name << "'";
        const auto [other, fresh] = byName.emplace(name, object);
        EXPECT_TRUE(fresh) << object << " and " << other->second << " are both read as '" << name << "'";
    }
}

// What a screen reader reads: every control by a name of its own, the counts
// with their captions, and the sort menu, while it is open, in the window.
TEST_F(KeyListWindowTest, ScreenReaderHearsDistinctNamesTheCountsAndTheSortMenu)
{
    pick([&] {
        const std::map<std::string, std::string> names = test::SpokenNames(window);
        EXPECT_EQ(names.size(), 10u);
        expectDistinctNames(names);
        // The caption is just "&P", which would be read as a single letter, so the text of the tag
        // serves as the name.
        EXPECT_EQ(names.at("befehl(6)"), "Standardschlüsselbund");

        EXPECT_EQ(spoken(window.zahlanzeige(0)), "Schlüssel: 3");
        EXPECT_EQ(spoken(window.zahlanzeige(1)), "Markiert:");
        // Rows 0 and 2 are marked, then "anna" leaves row 0 alone in view. The counts must then
        // say that 1 of 3 keys is shown and that 1 of the 2 marks is hidden.
        clickRow(0);
        clickRow(2, Qt::ControlModifier);
        EXPECT_EQ(spoken(window.zahlanzeige(1)), "Markiert: 2");
        QTest::keyClicks(window.suchtext(), "anna");
        EXPECT_EQ(spoken(window.zahlanzeige(0)), "Schlüssel: 1 von 3");
        EXPECT_EQ(spoken(window.zahlanzeige(1)), "Markiert: 2 (1 ausgeblendet)");
        window.suchtext()->clear();

        auto inTree = std::make_shared<std::string>("not open");
        // Runs while the menu is open, since the key press further down does not return until the
        // menu closes. The starting text "not open" survives if no popup appears.
        QTimer::singleShot(50, [this, inTree] {
            QWidget* menu = QApplication::activePopupWidget();
            if (!menu)
                return;
            *inTree = "not in the window";
            QAccessibleInterface* w = QAccessible::queryAccessibleInterface(&window);
            // Looks for the menu among the window's accessible children and accepts it if the way
            // back agrees as well: indexOfChild must give the position at which child() returned
            // it.
            for (int i = 0; i < w->childCount(); ++i) {
                QAccessibleInterface* c = w->child(i);
                if (c && c->object() == menu && w->indexOfChild(c) == i)
                    *inTree = c->text(QAccessible::Name).toStdString() + " " + std::to_string(c->childCount());
            }
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        window.liste()->setFocus();
        QTest::keyClick(window.liste(), Qt::Key_F10, Qt::ShiftModifier);
        // The name of the menu followed by its number of children, four entries.
        EXPECT_EQ(*inTree, "Sortieren 4");
        const int children = QAccessible::queryAccessibleInterface(&window)->childCount();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&window)->child(children - 1)->object(), window.befehl(1))
            << "the closed menu has left the tree";
    });
}

TEST_F(KeyListWindowTest, DoubleClickAcceptsThatEntryAlone)
{
    // All three keys are marked before the double click, so a result with one key shows that the
    // double click dropped the other marks before accepting.
    const std::string picked = pick([&] {
        QTest::mouseClick(window.befehl(4), Qt::LeftButton);
        EXPECT_EQ(marked(), QStringLiteral("3"));
        QListView* list = window.liste();
        clickRow(1);
        QTest::mouseClick(window.befehl(4), Qt::LeftButton);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    });
    EXPECT_EQ(picked, "0xBBBB2222 ");
}

// The rows the view shows selected, and those whose keys the list holds
// marked: the two never part, whoever changed the marks.
std::vector<int> selectedRows(const KeyListWindow& window)
{
    // What the view believes is selected. The indexes come in no promised row order, hence the
    // sort.
    std::vector<int> rows;
    for (const QModelIndex& index : window.liste()->selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}
std::vector<int> markedRows(const KeyListWindow& window)
{
    std::vector<int> rows;
    // Turns a row into the key it shows, since marks belong to keys while rows change with search
    // and order. A marked key that the search hides yields no row here.
    const std::vector<std::uint32_t>& shown = window.keyList().shown();
    for (size_t row = 0; row < shown.size(); ++row)
        if (window.keyList().marked(shown[row]))
            rows.push_back(static_cast<int>(row));
    return rows;
}

TEST_F(KeyListWindowTest, TheViewShowsTheMarksTheListHolds)
{
    // Holds both sides against the same rows, so a change that reached the view but not the list,
    // or the reverse, fails at the step named in the message.
    const auto expectShown = [&](std::vector<int> rows, const char* after) {
        EXPECT_EQ(selectedRows(window), rows) << after;
        EXPECT_EQ(markedRows(window), rows) << after;
    };
    pick([&] {
        QTest::mouseClick(window.befehl(4), Qt::LeftButton);
        expectShown({0, 1, 2}, "Alle");
        QTest::mouseClick(window.befehl(5), Qt::LeftButton);
        expectShown({}, "Keiner");
        clickRow(0);
        clickRow(2, Qt::ControlModifier);
        expectShown({0, 2}, "two clicks");
        // Leaves the unmarked middle key in view. The marks on the other two are kept though no
        // row shows them, and clearing the search brings them back into the selection.
        QTest::keyClicks(window.suchtext(), "bernd");
        expectShown({}, "the search hides both");
        window.suchtext()->clear();
        expectShown({0, 2}, "shown again");
    });
    tasks.setOpen(TaskWindow::KeyManagement, true);
    pick([&] {
        // In single-selection mode the view must follow the list's rule: the Shift range from 0 to
        // 2 ends as row 2 alone, not as three rows.
        clickRow(0);
        clickRow(2, Qt::ShiftModifier);
        expectShown({2}, "one key in single-selection mode");
        clickRow(1, Qt::ControlModifier);
        expectShown({1}, "Ctrl adds none");
    });
}

// A row is marked before each way out, so an empty result shows that the marks were discarded and
// not that there were none.
TEST_F(KeyListWindowTest, CancelEscAndTheCloseBoxReturnNothing)
{
    EXPECT_EQ(pick([&] {
                  clickRow(0);
                  QTest::mouseClick(window.befehl(2), Qt::LeftButton);
              }),
              "");
    EXPECT_EQ(pick([&] {
                  clickRow(1);
                  QTest::keyClick(window.liste(), Qt::Key_Escape);
              }),
              "");
    EXPECT_EQ(pick([&] {
                  clickRow(2);
                  window.close();
              }),
              "");
    // The tag is blank after a cancelled showing and "ok" after an accepted one, which lets a
    // caller tell the two apart.
    EXPECT_EQ(window.resultTag(), "");
    EXPECT_FALSE(window.isVisible());
}

TEST_F(KeyListWindowTest, AllAndNoneFollowTheSelectionRule)
{
    pick([&] {
        QTest::mouseClick(window.befehl(4), Qt::LeftButton);
        EXPECT_EQ(marked(), QStringLiteral("3"));
        EXPECT_TRUE(window.befehl(1)->isEnabled());
        QTest::mouseClick(window.befehl(5), Qt::LeftButton);
        // "0" and not blank: the count was set by an action, whereas a freshly read ring leaves it
        // blank.
        EXPECT_EQ(marked(), QStringLiteral("0"));
        EXPECT_FALSE(window.befehl(1)->isEnabled());
        EXPECT_FALSE(window.liste()->currentIndex().isValid()) << "no focus entry after Keiner";
    });
}

// Reading the ring again drops the marks but leaves the accept button enabled, so accepting has to
// check for itself that something is marked.
TEST_F(KeyListWindowTest, AcceptWithNothingMarkedAfterAReReadTellsAndStays)
{
    const std::string picked = pick([&] {
        clickRow(0);
        QTest::mouseClick(window.befehl(0), Qt::LeftButton); // re-read: marks go, the button stays
        EXPECT_EQ(marked(), QString());
        ASSERT_TRUE(window.befehl(1)->isEnabled());
        window.liste()->setFocus();
        QTest::keyClick(window.liste(), Qt::Key_Return);
        EXPECT_TRUE(window.isVisible());
        // The message keeps the window open and the list filled, so the user can mark a key and
        // accept right after it, as the next steps do.
        ASSERT_EQ(desktop.boxes.size(), 1u);
        EXPECT_EQ(desktop.boxes[0].text, "Bitte mindestens einen Eintrag aus der Liste markieren.");
        EXPECT_EQ(desktop.boxes[0].title, "User ID");
        EXPECT_EQ(desktop.boxes[0].style.value(), 64);
        EXPECT_EQ(rows().size(), 3u);
        clickRow(1);
        QTest::keyClick(window.liste(), Qt::Key_Return);
    });
    EXPECT_EQ(picked, "0xBBBB2222 ");
}

TEST_F(KeyListWindowTest, RingDialogReadsAnotherRingButNotTheOneShown)
{
    writeListing("freunde.key", "pub  1024/DDDD4444 1996/01/18 Dora\n");
    // The three queued answers serve the three clicks in order: the ring already shown, a
    // cancelled dialog, another ring.
    desktop.queueFileName(state.pgpDir + "pubring.pgp"); // the ring shown, in other letter case
    desktop.queueFileName(std::nullopt);
    desktop.queueFileName(state.pgpDir + "freunde.pgp");
    pick([&] {
        // A stale listing shows whether a read happened: it would start keyliste.bat.
        writeListing("pubring.key", kThreeKeys, kNoon - 1);
        QTest::mouseClick(window.button(0), Qt::LeftButton);
        QTest::mouseClick(window.button(0), Qt::LeftButton);
        // Since the listing on disk is now stale, a read would have left a start here. None after
        // two clicks means that neither the same ring in other letter case nor a cancelled dialog
        // reads anything.
        EXPECT_THAT(desktop.started, IsEmpty());
        EXPECT_EQ(rows().size(), 3u);
        QTest::mouseClick(window.button(0), Qt::LeftButton);
        EXPECT_THAT(rows(), ElementsAre("Dora  1024/DDDD4444 1996/01/18"));
        EXPECT_EQ(window.keytext()->text().toStdString(), text::toUpper(state.pgpDir) + "FREUNDE.PGP");
    });
    ASSERT_EQ(desktop.dialogs.size(), 3u);
    const FileDialogRequest& r = desktop.dialogs[0];
    EXPECT_EQ(r.title, "Schlüsselbund auswählen");
    EXPECT_EQ(r.initialDir, state.pgpDir);
    EXPECT_EQ(r.initialName, "*.pgp");
    EXPECT_EQ(r.filter, "PGP Dateien (*.pgp)|*.pgp|Alle Dateien (*.*)|*.*|"
                        "ASCII Dateien (*.asc)|*.asc|GnuPG Dateien (*.gpg)|*.gpg");
    EXPECT_EQ(r.defaultExt, "pgp");
    EXPECT_EQ(r.helpContext, 51);
    EXPECT_TRUE(r.fileMustExist);
    // The chosen ring becomes the program's ring, not just the text of the field.
    EXPECT_EQ(state.ringPath, text::toUpper(state.pgpDir) + "FREUNDE.PGP");
}

TEST_F(KeyListWindowTest, TypedRingIsReadAndStandardButtonReturnsToTheRingLastRead)
{
    // The ring file gets the time kNoon, so its listing at kNoon + 1 is fresh and at kNoon - 1
    // stale.
    setTime(dir.write("Mail PGP/freunde.pgp", "ring"), kNoon);
    writeListing("freunde.key", "pub  1024/DDDD4444 1996/01/18 Dora\n");
    pick([&] {
        window.keytext()->setText(QString::fromStdString(state.pgpDir + "freunde.pgp"));
        QTest::mouseClick(window.befehl(0), Qt::LeftButton);
        EXPECT_EQ(rows().size(), 1u);
        // The field now equals RingPath: "&P" does nothing.
        writeListing("freunde.key", "pub  1024/DDDD4444 1996/01/18 Dora\n", kNoon - 1);
        QTest::mouseClick(window.befehl(6), Qt::LeftButton);
        // The listing was made stale just before, so a read would show up as a started program.
        EXPECT_THAT(desktop.started, IsEmpty());
        window.keytext()->setText(QStringLiteral("irgendwas"));
        QTest::mouseClick(window.befehl(6), Qt::LeftButton);
        // The button goes back to the ring read last, here FREUNDE, and not to the one the test
        // began with. This time the field differed, so the ring is read, and its stale listing
        // starts keyliste.bat with the ring's base name.
        EXPECT_EQ(window.keytext()->text().toStdString(), text::toUpper(state.pgpDir) + "FREUNDE.PGP");
        EXPECT_THAT(desktop.started, ElementsAre(state.programDir + "keyliste.bat FREUNDE"));
    });
}

TEST_F(KeyListWindowTest, StaleListingStartsKeylisteAndTheNextReadShowsTheNewOne)
{
    // Older than the ring, so the first showing has nothing valid to display and starts
    // keyliste.bat; the rows stay empty meanwhile.
    writeListing("pubring.key", kThreeKeys, kNoon - 1);
    // LeseMeldung=-1 switches on the notice checked below; without the setting a stale listing
    // starts the program with no box.
    dir.write("zifran/zifran.ini", "[Zifran]\r\nLeseMeldung=-1\r\n");
    pick([&] {
        EXPECT_THAT(rows(), IsEmpty());
        EXPECT_EQ(window.keytext()->text().toStdString(), state.ringPath);
        ASSERT_EQ(desktop.boxes.size(), 1u);
        EXPECT_EQ(desktop.boxes[0].title, "Schlüsselbund lesen");
        EXPECT_THAT(desktop.started, ElementsAre(state.programDir + "keyliste.bat PUBRING"));
        // A box over the window gives the focus back when it closes: that reads nothing anew.
        QDialog box(&window);
        QTimer::singleShot(50, &box, &QDialog::accept);
        box.exec();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(desktop.started.size(), 1u);

        writeListing("pubring.key", kThreeKeys, kNoon + 2);
        // The ending of the started program is not reported in this test, so it is the button that
        // makes the window read the new listing.
        QTest::mouseClick(window.befehl(0), Qt::LeftButton);
        EXPECT_EQ(rows().size(), 3u);
        EXPECT_EQ(window.zahlanzeige(0)->text(), QStringLiteral("3"));
    });
}

// A re-read that has keyliste.bat list the ring anew fills the list when the
// console ends, the user's marks still on their keys.
TEST_F(KeyListWindowTest, ListFillsItselfWhenKeylisteEndsAndKeepsTheMarks)
{
    const std::string picked = pick([&] {
        // The mark is set before the re-read and must outlive an empty list: rows go while
        // keyliste.bat runs, and the mark returns by key once it ends.
        clickRow(2); // Jürgen
        writeListing("pubring.key", kThreeKeys, kNoon - 1);
        QTest::mouseClick(window.befehl(0), Qt::LeftButton);
        EXPECT_THAT(rows(), IsEmpty());
        ASSERT_EQ(desktop.endings.size(), 1u) << "keyliste.bat is watched";
        setTime(dir.write("zifran/pubring.key", kThreeKeys), kNoon + 2); // PGP's new listing
        // Reports success by calling the ending the window handed over with the start. The list is
        // filled within this call, so the checks can follow at once.
        desktop.endings[0](0);
        EXPECT_EQ(rows().size(), 3u);
        EXPECT_EQ(marked(), "1");
        // The count alone would not show which key came back marked; the selection must be on row
        // 2 as before.
        EXPECT_TRUE(window.liste()->selectionModel()->isRowSelected(2));
        EXPECT_THAT(desktop.boxes, IsEmpty());
        QTest::mouseClick(window.befehl(1), Qt::LeftButton);
    });
    EXPECT_EQ(picked, "0xCCCC3333 ");
}

// keyliste.bat failing after the window was closed: the listing it left is
// not the ring's, so the next showing lists anew and tells the failure.
TEST_F(KeyListWindowTest, ListingThatFailedUnseenIsMadeAnewAndTold)
{
    writeListing("pubring.key", kThreeKeys, kNoon - 1);
    // The steps do nothing but count, so pick() cancels the window while keyliste.bat is still
    // running.
    pick([&] { EXPECT_EQ(desktop.endings.size(), 1u); });
    setTime(dir.write("zifran/pubring.key", ""), kNoon + 2); // PGP's words went to the terminal
    // The failure arrives with the window hidden. The empty file is newer than the ring and would
    // pass as fresh by its time alone, so the window must remember that it is not a valid listing.
    desktop.endings[0](15);
    pick([&] {
        ASSERT_EQ(desktop.endings.size(), 2u) << "listed anew";
        desktop.endings[1](15);
        // One box for two failures: the one that arrived while the window was hidden was not
        // shown.
        ASSERT_EQ(desktop.boxes.size(), 1u);
        // rfind with position 0 can match at the start alone, so this checks how the text begins;
        // the error code is looked for separately below.
        EXPECT_EQ(desktop.boxes[0].text.rfind("PGP konnte den Schlüsselbund " + state.ringPath + " nicht auflisten", 0),
                  0u);
        EXPECT_NE(desktop.boxes[0].text.find("Fehlercode 15"), std::string::npos);
        EXPECT_THAT(rows(), IsEmpty());
        EXPECT_TRUE(window.isVisible());
    });
}

TEST_F(KeyListWindowTest, ListingWithoutKeysIsToldAndEmptiesTheRingField)
{
    // Fresh by its time, but it holds a message from PGP and no key.
    writeListing("pubring.key", "Keyring file 'PUBRING.pgp' does not exist.\n");
    pick([&] {
        ASSERT_EQ(desktop.boxes.size(), 1u);
        EXPECT_EQ(window.keytext()->text(), QString());
        EXPECT_EQ(window.zahlanzeige(0)->text(), QString());
        EXPECT_TRUE(window.isVisible());
    });
    // The useless listing is removed, so a later read cannot take it for the ring's.
    EXPECT_FALSE(test::fileExists(state.programDir + "pubring.key"));
}

// Further user IDs, umlauts, revoked, unusable and disabled keys.
const std::string kMixedKeys = "\n"
                               "Type Bits/KeyID    Date       User ID\n"
                               "pub  1024/AAAA1111 1996/01/18 Anna \xc3\x84pfel <anna@example.org>\n"
                               "                              Anna Arbeit <anna@work.example>\n"
                               "pub  2048/CCCC3333 2024/12/20 J\xc3\xbcrgen Gro\xc3\x9f\n"
                               "pub  1024/EEEE5555 2001/05/05 *** KEY REVOKED ***\n"
                               "                              Erich Alt <erich@example.org>\n"
                               "pub? 1024/DDDD4444 2010/02/02 Dora Abgelaufen\n"
                               "pub- 4096/BBBB2222 1995/11/02 Bernd Gesperrt\n"
                               "5 matching keys found.\n";

TEST_F(KeyListWindowTest, SearchNarrowsAsTypedKeepsMarksAndEscClearsItFirst)
{
    writeListing("pubring.key", kMixedKeys);
    const std::string picked = pick([&] {
        clickRow(0); // Anna
        QLineEdit* search = window.suchtext();
        EXPECT_EQ(search->accessibleName(), "Suchen:");
        QTest::keyClick(window.liste(), Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_TRUE(search->hasFocus()) << "the search field is a Shift+Tab before the list";
        // Typed with a capital umlaut and found in "Jürgen": the search ignores letter case beyond
        // plain ASCII too.
        QTest::keyClicks(search, "J\xc3\x9cR");
        EXPECT_THAT(rows(), ElementsAre("J\xc3\xbcrgen Gro\xc3\x9f  2048/CCCC3333 2024/12/20"));
        EXPECT_EQ(window.zahlanzeige(0)->text(), "1 von 5");
        EXPECT_EQ(marked(), "1 (1 ausgeblendet)");
        // Ctrl+click adds to the marks, including the one hidden by the search. The count goes
        // from 1 to 2 with 1 still hidden.
        clickRow(0, Qt::ControlModifier); // Jürgen too
        EXPECT_EQ(marked(), "2 (1 ausgeblendet)");
        search->clear();
        // This word stands in the second user ID, which no row displays, so the search looks at
        // more than the visible text.
        QTest::keyClicks(search, "arbeit"); // Anna's further user ID
        EXPECT_EQ(rows().size(), 1u);
        // With text in the search field Esc empties it and the window stays; in an empty one it
        // would close the window.
        QTest::keyClick(search, Qt::Key_Escape);
        EXPECT_TRUE(window.isVisible()) << "Esc clears the search first";
        EXPECT_EQ(search->text(), "");
        EXPECT_EQ(rows().size(), 5u);
        EXPECT_EQ(window.zahlanzeige(0)->text(), "5");
        EXPECT_EQ(marked(), "2");
        // Return accepts from the search field as well, and takes over both keys marked under
        // different searches.
        QTest::keyClick(search, Qt::Key_Return);
    });
    EXPECT_EQ(picked, "0xAAAA1111 0xCCCC3333 ");
}

TEST_F(KeyListWindowTest, ContextMenuSortsByKeyboardAndTheOrderIsRemembered)
{
    writeListing("pubring.key", kMixedKeys);
    // The timer is set before the event is sent, because sendEvent returns after the menu has
    // closed. The letter is the entry's access key and picks it.
    auto sortBy = [&](const char* accessKey) {
        QTimer::singleShot(50, [accessKey] {
            QWidget* menu = QApplication::activePopupWidget();
            ASSERT_NE(menu, nullptr);
            QTest::keyClicks(menu, accessKey);
        });
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), window.liste()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(window.liste(), &event);
    };
    // Takes four characters after the first slash of each row, so "1024/AAAA1111" gives "AAAA".
    // The rows' user IDs contain no slash that would come earlier.
    auto firstIds = [&] {
        std::string out;
        for (const std::string& row : rows())
            out += row.substr(row.find('/') + 1, 4) + " ";
        return out;
    };
    pick([&] {
        EXPECT_EQ(firstIds(), "AAAA CCCC EEEE DDDD BBBB ");
        sortBy("b");
        // Ordered by the first letters A, B, D, E, J. The notice *** KEY REVOKED *** does not
        // count as a user ID, so EEEE5555 sorts under its real one.
        EXPECT_EQ(firstIds(), "AAAA BBBB DDDD EEEE CCCC ") << "by user ID";
        sortBy("d");
        // The years run 2024, 2010, 2001, 1996, 1995.
        EXPECT_EQ(firstIds(), "CCCC DDDD EEEE AAAA BBBB ") << "newest first";
        sortBy("i");
        EXPECT_EQ(firstIds(), "AAAA BBBB CCCC DDDD EEEE ");
    });
    // The last order chosen was by key ID, and it is written to the ini file.
    EXPECT_THAT(test::readBytes(state.iniFile), testing::HasSubstr("Sortierung=2"));
    // The next showing reads the order from zifran.ini.
    pick([&] { EXPECT_EQ(firstIds(), "AAAA BBBB CCCC DDDD EEEE "); });
    pick([&] {
        // The ring's own order must remain reachable after a stored sort order has been applied.
        sortBy("s");
        EXPECT_EQ(firstIds(), "AAAA CCCC EEEE DDDD BBBB ") << "the ring's order";
    });
}

// The right button opens the sort menu and leaves the marks and the focus
// entry alone, on a marked, an unmarked and a greyed key, whether the menu
// is left with Esc or used.
TEST_F(KeyListWindowTest, RightClickOpensTheSortMenuAndChangesNoMark)
{
    writeListing("pubring.key", kMixedKeys);
    // An empty string for keys leaves the menu with Esc; otherwise the letters choose an entry.
    auto rightClick = [&](int row, const char* keys) {
        auto opened = std::make_shared<bool>(false);
        QTimer::singleShot(50, [keys, opened] {
            QWidget* menu = QApplication::activePopupWidget();
            ASSERT_NE(menu, nullptr) << "the sort menu is open";
            *opened = true;
            if (*keys)
                QTest::keyClicks(menu, keys);
            else
                QTest::keyClick(menu, Qt::Key_Escape);
        });
        // Through the window, as the window system delivers a click.
        QListView* list = window.liste();
        // The click is sent to the window, so the row's centre has to be translated from viewport
        // to window coordinates.
        const QPoint at = list->viewport()->mapTo(&window, list->visualRect(list->model()->index(row, 0)).center());
        QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, at);
        EXPECT_TRUE(*opened);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    };
    // Hides the function of the same name above within this test. This one reads the view's
    // selection, while that one reads the marks held by the key list.
    auto markedRows = [&] {
        std::vector<int> out;
        for (const QModelIndex& index : window.liste()->selectionModel()->selectedIndexes())
            out.push_back(index.row());
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::string picked = pick([&] {
        clickRow(0);       // Anna
        rightClick(0, ""); // Anna herself
        rightClick(1, ""); // Jürgen
        rightClick(2, ""); // Erich, revoked and greyed
        EXPECT_THAT(markedRows(), ElementsAre(0));
        EXPECT_EQ(marked(), "1");
        EXPECT_EQ(window.liste()->currentIndex().row(), 0);
        // Opened over row 3 and sorted by key ID: AAAA1111 comes first in both orders, so its mark
        // and the focus entry are expected on row 0 again.
        rightClick(3, "i"); // by key ID: Anna stays marked, now still first
        EXPECT_THAT(markedRows(), ElementsAre(0));
        EXPECT_EQ(marked(), "1");
        QTest::keyClick(window.liste(), Qt::Key_Return);
    });
    EXPECT_EQ(picked, "0xAAAA1111 ");
}

TEST_F(KeyListWindowTest, UnusableKeysAreGreyedToldToScreenReadersAndAskedFor)
{
    // The mixed keys, with notices that say when Dora's key expired, and that
    // Sina's can only sign; and Ulla's, unusable without a word why.
    std::string listing = kMixedKeys;
    // The notice takes over the line with the key and the user ID moves to an indented line, the
    // shape a revoked key already has in the fixture.
    listing.replace(listing.find("pub? 1024/DDDD4444"),
                    std::string("pub? 1024/DDDD4444 2010/02/02 Dora Abgelaufen").size(),
                    "pub? 1024/DDDD4444 2010/02/02 *** KEY EXPIRED 2011/02/03 ***\n"
                    "                              Dora Abgelaufen");
    // The closing count line is replaced, not followed, so the new keys stand before it and it
    // says 7.
    listing.replace(listing.find("5 matching keys"), std::string("5 matching keys found.\n").size(),
                    "pub  1024/FFFF6666 2020/06/01 *** KEY FOR SIGNING ONLY ***\n"
                    "                              Sina Signiert\n"
                    "pub? 1024/99997777 2020/06/01 Ulla Ungewiss\n"
                    "7 matching keys found.\n");
    writeListing("pubring.key", listing);
    const std::string picked = pick([&] {
        // The reason is shown and read out with the key; the notice is no user ID.
        const std::vector<std::string> expected = {
            "Anna \xc3\x84pfel <anna@example.org>  1024/AAAA1111 1996/01/18",
            "J\xc3\xbcrgen Gro\xc3\x9f  2048/CCCC3333 2024/12/20",
            "Erich Alt <erich@example.org>  1024/EEEE5555 2001/05/05  (widerrufen)",
            "Dora Abgelaufen  1024/DDDD4444 2010/02/02  (abgelaufen am 03.02.2011)",
            "Bernd Gesperrt  4096/BBBB2222 1995/11/02  (gesperrt)",
            "Sina Signiert  1024/FFFF6666 2020/06/01  (nur zum Unterschreiben)",
            "Ulla Ungewiss  1024/99997777 2020/06/01  (abgelaufen oder ung\xc3\xbcltig)",
        };
        // The reason comes from the notice where there is one, and its date is turned from
        // 2011/02/03 into 03.02.2011. A "pub?" with no notice gets the general "abgelaufen oder
        // ungültig", and "pub-" becomes "gesperrt".
        EXPECT_EQ(rows(), expected);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window.liste());
        ASSERT_NE(list, nullptr);
        std::vector<std::string> names;
        for (int i = 0; i < list->childCount(); ++i)
            names.push_back(list->child(i)->text(QAccessible::Name).toStdString());
        EXPECT_EQ(names, expected);
        // Revoked, unusable and disabled alike are greyed.
        std::vector<bool> greyed;
        // A row carries a foreground colour of its own only when it is greyed; for a usable key
        // the role holds no value.
        for (int row = 0; row < 7; ++row)
            greyed.push_back(window.liste()->model()->index(row, 0).data(Qt::ForegroundRole).isValid());
        EXPECT_THAT(greyed, ElementsAre(false, false, true, true, true, true, true));

        // By keyboard: Down to Erich, Space marks him, Enter takes him over.
        window.liste()->setFocus();
        // Moving by keyboard marks as it goes: Home marks row 0 and each Down passes the mark on,
        // so after two of them row 2 is the one marked.
        QTest::keyClick(window.liste(), Qt::Key_Home);
        QTest::keyClick(window.liste(), Qt::Key_Down);
        QTest::keyClick(window.liste(), Qt::Key_Down);
        EXPECT_EQ(marked(), "1");
        // The answer must be queued before Return, since the question is asked and answered within
        // that key press.
        desktop.queueAnswer(box::No); // the window stays
        QTest::keyClick(window.liste(), Qt::Key_Return);
        EXPECT_TRUE(window.isVisible());
        ASSERT_EQ(desktop.boxes.size(), 1u);
        EXPECT_EQ(desktop.boxes[0].style.value(), 36);
        // The key is described as in its row, except that one blank stands before the reason where
        // the row has two.
        EXPECT_EQ(desktop.boxes[0].text, "Mit diesem Schlüssel kann PGP nicht verschlüsseln:\r\n\r\n"
                                         "Erich Alt <erich@example.org>  1024/EEEE5555 2001/05/05 (widerrufen)"
                                         "\r\n\r\nTrotzdem als Empfänger übernehmen?");
        desktop.queueAnswer(box::Yes);
        QTest::keyClick(window.liste(), Qt::Key_Return);
    });
    EXPECT_EQ(picked, "0xEEEE5555 ");
}

// The window has its fixed size, so a long row does not fit: a usable key
// keeps the start of its user ID, one PGP cannot use keeps its reason.
TEST_F(KeyListWindowTest, ARowTooLongForTheListStillShowsWhyAKeyCannotBeUsed)
{
    // The list takes every row's size from its last one, here the longest.
    writeListing("pubring.key", "\n"
                                "Type Bits/KeyID    Date       User ID\n"
                                "pub  2048/CCCC3333 2024/12/20 Carl\n"
                                "pub  2048/AAAA1111 2024/01/18 Annegret Langename-Beispiel <annegret@example.org>\n"
                                "pub? 2048/DDDD4444 2010/02/02 *** KEY EXPIRED 2011/02/03 ***\n"
                                "                              Dorothea Abgelaufen-Beispiel <dorothea@example.org>\n"
                                "3 matching keys found.\n");
    // Works out the text as it would be drawn, since the model's data holds the full text and
    // cannot show what is cut off.
    pick([&] {
        QListView* list = window.liste();
        auto* delegate = dynamic_cast<KeyRowDelegate*>(list->itemDelegate());
        ASSERT_NE(delegate, nullptr);
        std::vector<std::string> shown;
        // Row 0 is the short one and fits; rows 1 and 2 are the long usable key and the long
        // expired one.
        for (int row = 1; row < 3; ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            option.rect = list->visualRect(index);
            // Were the row wider than the viewport, the text would be cut by the edge of the list
            // and not by the delegate, and the reason could lie out of sight.
            ASSERT_LE(option.rect.width(), list->viewport()->width()) << "the row reaches out of sight";
            // Sets the text and the elide mode for this row, the two values the calculation below
            // depends on.
            delegate->initStyleOption(&option, index);
            // The text as the style draws it in the row, inside its margins.
            const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
            const QString drawn =
                option.fontMetrics.elidedText(option.text, option.textElideMode, option.rect.width() - 2 * margin);
            // Guards the test itself: with a font or width in which the whole text fits, the
            // checks below would pass without proving anything.
            ASSERT_NE(drawn, option.text) << "row " << row << " fits; the fixture shows nothing";
            shown.push_back(drawn.toStdString());
        }
        EXPECT_THAT(shown[0], testing::StartsWith("Annegret Langename-Beispiel <annegret@"));
        // Both ends survive, the start of the user ID and the full reason, so the part left out
        // lies between them.
        EXPECT_THAT(shown[1], testing::StartsWith("Dorothea "));
        EXPECT_THAT(shown[1], testing::EndsWith("(abgelaufen am 03.02.2011)"));
    });
}

} // namespace
} // namespace zifran
