/*
 * Drives the window in which a command's parameters are reviewed or typed before they run. Text
 * gets in through the keyboard or through a Show handover, and leaves through the same handover
 * object as a start of dospgp.bat, once the window has hidden. The fixture ties window, handover
 * and scripted desktop together, so a test can follow one text from the field to the recorded
 * command. Further tests cover the size and position under different frames, focus and keys, modal
 * and modeless showing, and the open flag kept in TaskWindows.
 */
#include "pgp/gui/review_window.h"
#include "platform/gui/twips.h"
#include "platform/gui/window_frame.h"
#include "support/keyboard_checks.h"
#include "support/scripted_desktop.h"
#include "core/gui/panels.h"

#include <QApplication>
#include <QExposeEvent>
#include <QWindow>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zifran {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Notes whether the review window was still on screen when the command started.
class WatchingDesktop : public ScriptedDesktop {
public:
    // Notes the visibility before passing the call on, so the entry shows the state at the moment
    // of the start. Without a watched window it notes false.
    std::string startProgram(const Command& command) override
    {
        visibleAtStart.push_back(watched && watched->isVisible());
        return ScriptedDesktop::startProgram(command);
    }
    QWidget* watched = nullptr;
    std::vector<bool> visibleAtStart;
};

class ReviewWindowTest : public testing::Test {
protected:
    // Handover and window need each other: the window is built with a reference to the handover,
    // so the way back to showModal can only be set here, once both exist. The placement callback
    // counts its calls, which lets tests check when the window is positioned.
    ReviewWindowTest()
    {
        desktop.watched = &review;
        handover.setShowReview([this](const std::string& arguments) { review.showModal(arguments); });
        review.setPlacement([this](QWidget& w) {
            ++placements;
            w.move(123, 45);
        });
    }

    // Focus and key handling depend on the active window, so tests that type wait here until
    // activation has arrived. A failed ASSERT leaves this helper but not the calling test.
    void showActive()
    {
        review.showFromBar();
        review.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&review));
    }

    WatchingDesktop desktop;
    CommandHandover handover{desktop, "/opt/Zifran Programm/"};
    TaskWindows tasks;
    ReviewWindow review{desktop, handover, tasks, "/opt/Zifran Programm/zifran.hlp"};
    int placements = 0;
};

TEST_F(ReviewWindowTest, HasItsCaptionsNamesAndSize)
{
    EXPECT_EQ(review.objectName(), QStringLiteral("run"));
    EXPECT_EQ(review.windowTitle(), QStringLiteral("PGP Befehl"));
    EXPECT_EQ(review.findChild<QLabel*>(QStringLiteral("Panel3D2"))->text(), QStringLiteral("&PGP.EXE"));
    EXPECT_EQ(review.findChild<QLabel*>(QStringLiteral("Panel3D3"))->text(),
              QStringLiteral("Nur Parameter angeben, also z.B.: -e Brief.txt Greta"));
    EXPECT_EQ(review.findChild<QLineEdit*>(QStringLiteral("runtext")), review.runtext());
    EXPECT_EQ(review.findChild<QPushButton*>(QStringLiteral("befehl(1)"))->text(), QStringLiteral("Aus&führen"));
    EXPECT_EQ(review.findChild<QPushButton*>(QStringLiteral("befehl(2)"))->text(), QStringLiteral("&Abbrechen"));
    EXPECT_TRUE(review.befehl(1)->isDefault());
    // The field is still empty, so the default button starts out disabled.
    EXPECT_FALSE(review.befehl(1)->isEnabled());
    review.show();
    // The expected size includes the frame, and it is converted from twips to pixels, so it
    // follows the screen's resolution.
    EXPECT_EQ(review.frameGeometry().size(), QSize(pixelsX(7104), pixelsY(948)));
}

TEST_F(ReviewWindowTest, AltLettersAreUniqueAndAltPLeadsToTheField)
{
    showActive();
    EXPECT_THAT(test::AccessKeysOf(review), testing::UnorderedElementsAre("P", "F", "A")) << "each letter once";
    auto* pgpExe = review.findChild<QLabel*>(QStringLiteral("Panel3D2"));
    EXPECT_EQ(PlainCaption(pgpExe->text()), QStringLiteral("PGP.EXE")) << "the caption reads as before";
    EXPECT_EQ(pgpExe->buddy(), review.runtext());
    // Focus is moved away from the field first, otherwise Alt+P would have nothing to prove. The
    // label passes the focus on to its buddy.
    review.befehl(2)->setFocus();
    QTest::keyClick(&review, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), review.runtext());
    EXPECT_TRUE(review.isVisible());
}

TEST(ReviewWindowFrame, IsSizedAndPlacedAgainWithItsOwnFrameOnceFramed)
{
    ScriptedDesktop desktop;
    CommandHandover handover{desktop, "/opt/z/"};
    TaskWindows tasks;
    // Before it is framed, the window can only assume the frame seen last, on the bar.
    SimulateFrame(QMargins(4, 24, 4, 4));
    ReviewWindow review{desktop, handover, tasks, "/opt/z/zifran.hlp"};
    // The simulated frame applies while the window is being built. Taking it back before the first
    // showing lets the window meet its real frame, which may differ from the one assumed.
    SimulateFrame(std::nullopt);
    std::vector<QSize> framesAtPlacement;
    review.setPlacement([&](QWidget& w) { framesAtPlacement.push_back(FrameAllowance(w)); });
    review.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&review));
    // The correction for the real frame may still be waiting in the event queue after the window
    // is exposed, so the queue is emptied before the placements are counted.
    QApplication::processEvents();
    ASSERT_TRUE(IsFramed(review)) << "the offscreen platform frames its windows";
    // The first placement happens on showing and the second once the frame is known. The last one
    // must have seen the real frame, or the window would be positioned with the wrong outer size.
    ASSERT_EQ(framesAtPlacement.size(), 2u);
    EXPECT_EQ(framesAtPlacement.back(), review.frameGeometry().size() - review.size());
    EXPECT_EQ(review.frameGeometry().size(), QSize(pixelsX(7104), pixelsY(948)));
}

TEST(ReviewWindowFrame, BothLinesFitBelowATitleBar)
{
    ScriptedDesktop desktop;
    CommandHandover handover{desktop, "/opt/z/"};
    TaskWindows tasks;
    SimulateFrame(QMargins(3, 20, 3, 3));
    ReviewWindow review{desktop, handover, tasks, "/opt/z/zifran.hlp"};
    review.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&review));
    QApplication::processEvents();
    SimulateFrame(std::nullopt);
    // The frame takes 3 + 3 = 6 pixels of the width and 20 + 3 = 23 of the height, so the inside
    // shrinks by these amounts and the outer size stays fixed.
    EXPECT_EQ(review.size(), QSize(pixelsX(7104) - 6, pixelsY(948) - 23));
    const auto* hint = review.findChild<QLabel*>(QStringLiteral("Panel3D3"));
    // The bottom of a QRect is the last row inside it, hence the comparison with height minus one.
    // The checks below make sure that both rows still have room for a line of text and do not
    // overlap.
    EXPECT_LE(hint->geometry().bottom(), review.height() - 1);
    EXPECT_GE(hint->contentsRect().height(), hint->fontMetrics().height());
    EXPECT_GE(review.runtext()->height(), review.runtext()->fontMetrics().height());
    EXPECT_LE(review.befehl(1)->geometry().bottom(), hint->geometry().top());
}

TEST_F(ReviewWindowTest, TypedTextRunsUnchangedThroughDospgpAfterTheWindowHides)
{
    showActive();
    EXPECT_EQ(QApplication::focusWidget(), review.runtext());
    EXPECT_TRUE(tasks.isOpen(TaskWindow::Review));
    QTest::keyClicks(review.runtext(), QStringLiteral("-e Brief.txt Greta"));
    // Return in the field presses the default button. The window must be hidden and its open flag
    // cleared by the time the command starts, which the recorded false confirms.
    QTest::keyClick(review.runtext(), Qt::Key_Return);
    EXPECT_THAT(desktop.started, ElementsAre("/opt/Zifran Programm/dospgp.bat -e Brief.txt Greta"));
    EXPECT_THAT(desktop.visibleAtStart, ElementsAre(false));
    EXPECT_FALSE(review.isVisible());
    EXPECT_FALSE(tasks.isOpen(TaskWindow::Review));

    // The window neither trims nor quotes: the text's own words, as the
    // user wrote them, are the batch file's parameters.
    showActive();
    QTest::keyClicks(review.runtext(), QStringLiteral("  -kv  \"mein ring\" "));
    QTest::mouseClick(review.befehl(1), Qt::LeftButton);
    const Command typed{"/opt/Zifran Programm/dospgp.bat", {"-kv", "mein ring"}, RunIn::Console};
    EXPECT_EQ(desktop.commands.back(), typed);
    // Placed at the first showing and again once framed; later showings keep the place.
    EXPECT_EQ(placements, 2);
}

TEST_F(ReviewWindowTest, EmptyTextDisablesExecuteAndEnterThenDoesNothing)
{
    showActive();
    QTest::keyClicks(review.runtext(), QStringLiteral("x"));
    EXPECT_TRUE(review.befehl(1)->isEnabled());
    QTest::keyClick(review.runtext(), Qt::Key_Backspace);
    EXPECT_FALSE(review.befehl(1)->isEnabled());
    // The default button is disabled while the field is empty, so Return has nothing to press and
    // the window stays open.
    QTest::keyClick(review.runtext(), Qt::Key_Return);
    EXPECT_TRUE(review.isVisible());
    EXPECT_THAT(desktop.started, IsEmpty());

    // Only blanks count as text and run: dospgp.bat without parameters.
    QTest::keyClicks(review.runtext(), QStringLiteral("   "));
    EXPECT_TRUE(review.befehl(1)->isEnabled());
    QTest::keyClick(review.runtext(), Qt::Key_Return);
    EXPECT_THAT(desktop.commands, ElementsAre(Command{"/opt/Zifran Programm/dospgp.bat", {}, RunIn::Console}));
}

TEST_F(ReviewWindowTest, EscAndCancelDiscardWithoutRunning)
{
    showActive();
    QTest::keyClicks(review.runtext(), QStringLiteral("-kg"));
    QTest::keyClick(review.runtext(), Qt::Key_Escape);
    EXPECT_FALSE(review.isVisible());
    EXPECT_FALSE(tasks.isOpen(TaskWindow::Review));

    showActive();
    // Text given up with Esc must not come back at the next showing from the bar.
    EXPECT_TRUE(review.runtext()->text().isEmpty());
    QTest::mouseClick(review.befehl(2), Qt::LeftButton);
    EXPECT_FALSE(review.isVisible());
    review.showFromBar();
    review.close();
    EXPECT_FALSE(review.isVisible());
    EXPECT_THAT(desktop.started, IsEmpty());
}

TEST_F(ReviewWindowTest, TabGoesFromTheFieldToCancelToExecute)
{
    showActive();
    // Tab skips disabled buttons, so the field needs some text before the execute button can take
    // part in the round.
    QTest::keyClicks(review.runtext(), QStringLiteral("-h"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), review.befehl(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), review.befehl(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), review.runtext());
}

TEST_F(ReviewWindowTest, EnterPressesTheFocusedButton)
{
    showActive();
    QTest::keyClicks(review.runtext(), QStringLiteral("-kv"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Execute is the default button, but the focused one takes precedence, so Return here cancels
    // and starts nothing.
    ASSERT_EQ(QApplication::focusWidget(), review.befehl(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(review.isVisible());
    EXPECT_THAT(desktop.started, IsEmpty());

    showActive();
    QTest::keyClicks(review.runtext(), QStringLiteral("-kv"));
    review.befehl(1)->setFocus();
    // Key_Enter is the key on the number pad and must work like Return.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    EXPECT_THAT(desktop.started, ElementsAre("/opt/Zifran Programm/dospgp.bat -kv"));
}

TEST_F(ReviewWindowTest, F1OpensTopicForty)
{
    showActive();
    // Help has to open from the field as well as from a button, so the key is sent to one of each.
    // The casts give the list a common element type.
    for (QWidget* w : {static_cast<QWidget*>(review.runtext()), static_cast<QWidget*>(review.befehl(2))}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_F1);
    }
    EXPECT_THAT(desktop.log, ElementsAre("showHelp 1 40", "showHelp 1 40"));
    EXPECT_EQ(desktop.helps[0].helpFile, "/opt/Zifran Programm/zifran.hlp");
}

TEST_F(ReviewWindowTest, ShowHandoverIsModalAndTheBarOpensItModelessAndEmpty)
{
    bool modal = false;
    QString text;
    bool flagged = false;
    // The handover below does not return until the modal window closes, so the checks are queued
    // beforehand and run inside its event loop. They store what they see for the expectations
    // further down, and the click on the execute button ends the loop.
    QTimer::singleShot(0, [&] {
        modal = QApplication::activeModalWidget() == &review;
        text = review.runtext()->text();
        flagged = tasks.isOpen(TaskWindow::Review);
        QTest::mouseClick(review.befehl(1), Qt::LeftButton);
    });
    handover.handOver(HandoverMode::Show, "-ka schluessel.asc");
    EXPECT_TRUE(modal);
    EXPECT_EQ(text, QStringLiteral("-ka schluessel.asc"));
    EXPECT_TRUE(flagged);
    EXPECT_FALSE(review.isVisible());
    EXPECT_THAT(desktop.started, ElementsAre("/opt/Zifran Programm/dospgp.bat -ka schluessel.asc"));

    review.showFromBar();
    EXPECT_TRUE(review.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(review.runtext()->text().isEmpty());
    EXPECT_FALSE(review.befehl(1)->isEnabled());

    // Opened modal while showing modeless, it becomes modal.
    QTimer::singleShot(0, [&] {
        modal = QApplication::activeModalWidget() == &review;
        QTest::keyClick(review.runtext(), Qt::Key_Escape);
    });
    // The window is already open without being modal, and this call has to turn it into a modal
    // one. Esc closes it again, so the number of started commands stays at one.
    handover.handOver(HandoverMode::Show, "-kv");
    EXPECT_TRUE(modal);
    EXPECT_EQ(desktop.started.size(), 1u);
    // Placed at the first showing and again once framed; later showings keep the place.
    EXPECT_EQ(placements, 2);
}

TEST_F(ReviewWindowTest, HidingTaskWindowsHidesItAndKeepsItsText)
{
    review.showFromBar();
    review.runtext()->setText(QStringLiteral("-kvc"));
    // Hiding with the other task windows is not a cancel: the window goes and its flag is cleared,
    // but the text stays in the field.
    tasks.hideTaskWindows();
    EXPECT_FALSE(review.isVisible());
    EXPECT_FALSE(tasks.isOpen(TaskWindow::Review));
    EXPECT_EQ(review.runtext()->text(), QStringLiteral("-kvc"));
}

TEST_F(ReviewWindowTest, StartFailureIsReportedAfterTheWindowHides)
{
    showActive();
    desktop.queueStartError("Keine Berechtigung");
    QTest::keyClicks(review.runtext(), QStringLiteral("-kv"));
    QTest::mouseClick(review.befehl(1), Qt::LeftButton);
    // The queued error must come up as one box, and the window stays hidden instead of returning
    // for another try.
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, "Keine Berechtigung");
    EXPECT_FALSE(review.isVisible());
}

} // namespace
} // namespace zifran
