/*
 * Drives the real Qt windows with synthetic mouse and key events and checks what reaches the user
 * or the desktop. WindowsTest gives a test its own temporary directory, AppState, Settings and
 * ScriptedDesktop; the desktop answers dialogs from a queue and records what it was asked, so
 * answers are queued before the click that needs them. Tests of the bar alone build a MainWindow,
 * those that need other windows build a ZifranApp. Where a click enters a modal loop, a zero-delay
 * timer is armed first and does its checks inside that loop. HelpViewerTest adds a help file.
 */
#include "app/gui/about_window.h"
#include "app/gui/help_viewer.h"
#include "app/gui/main_window.h"
#include "app/gui/splash_window.h"
#include "app/gui/zifran_app.h"
#include "encrypt/gui/encrypt_window.h"
#include "pgp/gui/review_window.h"
#include "platform/gui/hatch.h"
#include "platform/gui/twips.h"
#include "support/scripted_desktop.h"
#include "support/temp_dir.h"
#include "support/keyboard_checks.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QContextMenuEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <malloc.h>

#include <algorithm>
#include <map>

namespace zifran {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// In twips, 15 to a pixel: 19200 / 15 = 1280 and 15360 / 15 = 1024, the pixel screen that the
// corner and centring tests compare with.
constexpr ScreenSize kScreen{19200, 15360};

class WindowsTest : public testing::Test {
protected:
    // The ini path comes from dir, so dir has to be declared before settings: members are
    // initialised in declaration order. The file name is appended without a separator, so path()
    // must end in one for the file to land inside the directory.
    WindowsTest() : settings(dir.path() + "zifran.ini")
    {
        state.programDir = dir.path();
        desktop.setScreen(kScreen);
    }

    // Looks the button up by object name, button(0) to button(9), among the bar's descendants. The
    // result is null when no child has that name, hence the assertion before the first use in the
    // icon test.
    QPushButton* barButton(QWidget& bar, int i)
    {
        return bar.findChild<QPushButton*>(QStringLiteral("button(%1)").arg(i));
    }

    test::TempDir dir{"zifran-windows"};
    AppState state;
    ScriptedDesktop desktop;
    Settings settings;
};

// The tags array is in button order, index 0 to 9, and serves for both the tag property and the
// accessible name. Moving a button on the bar means moving its entry here and in the help contexts
// of the F1 test.
TEST_F(WindowsTest, BarButtonsCarryTagsNamesAndDistinctIcons)
{
    MainWindow bar(state, desktop);
    const char* tags[] = {"Verschlüsseln",
                          "Entschlüsseln",
                          "PGP Befehl",
                          "Schlüsselverwaltung",
                          "Grundeinstellungen",
                          "Texteditor",
                          "Textverarbeitung",
                          "Online-Hilfe",
                          "Info",
                          "Beenden"};
    std::vector<QImage> icons;
    QStringList descriptions;
    for (int i = 0; i < 10; ++i) {
        QPushButton* b = barButton(bar, i);
        ASSERT_NE(b, nullptr) << i;
        EXPECT_EQ(b->property("tag").toString(), QString::fromUtf8(tags[i]));
        EXPECT_EQ(b->accessibleName(), QString::fromUtf8(tags[i]));
        // The description says what the button does; repeating the name says nothing.
        const QString description = b->accessibleDescription();
        // At least six characters longer than the name: "Info" has 4, so its description needs 10
        // or more.
        EXPECT_GT(description.size(), b->accessibleName().size() + 5) << i;
        EXPECT_FALSE(descriptions.contains(description)) << i;
        descriptions << description;
        EXPECT_TRUE(b->toolTip().isEmpty()) << "tips come from the tooltip engine only";
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_EQ(b->size(), QSize(pixelsX(624), pixelsY(624)));
        const QImage icon = b->icon().pixmap(32, 32).toImage();
        ASSERT_FALSE(icon.isNull()) << "icon of button " << i << " did not load";
        // Counts pixels that are not fully transparent. A picture that loads but draws next to
        // nothing passes the null check above and is caught by this number instead.
        int opaque = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                opaque += qAlpha(icon.pixel(x, y)) > 0;
        EXPECT_GT(opaque, 150) << "icon of button " << i << " is (nearly) empty";
        for (const QImage& other : icons)
            EXPECT_NE(icon, other) << "icon of button " << i << " repeats another";
        // Added after the comparison, so an icon is compared with its predecessors and not with
        // itself.
        icons.push_back(icon);
    }
}

// One stored pair of settings and the geometry it must lead to. The settings are kept as text
// because values that are no valid number belong to the cases too.
struct BarCase {
    const char* storedOrientation;
    const char* storedCorner;
    QSize size;
    QPoint button9;
    Qt::Corner corner;
};

TEST_F(WindowsTest, ArrangeBarAppliesOrientationAndCornerWithTheRealFrame)
{
    const int b = pixelsX(624);
    // Orientation 0 lays the ten buttons in a row, 1 in a column; corners count 0 to 3 clockwise
    // from the top left. The last two rows hold values out of range or not numeric, and both fall
    // back to a row in the top left corner.
    const BarCase cases[] = {
        {"0", "0", {10 * b, b}, {9 * b, 0}, Qt::TopLeftCorner},
        {"0", "2", {10 * b, b}, {9 * b, 0}, Qt::BottomRightCorner},
        {"1", "1", {b, 10 * b}, {0, 9 * b}, Qt::TopRightCorner},
        {"1", "2", {b, 10 * b}, {0, 9 * b}, Qt::BottomRightCorner},
        {"1", "3", {b, 10 * b}, {0, 9 * b}, Qt::BottomLeftCorner},
        {"5", "9", {10 * b, b}, {9 * b, 0}, Qt::TopLeftCorner},
        {"kaputt", "-1", {10 * b, b}, {9 * b, 0}, Qt::TopLeftCorner},
    };
    const QRect screen(0, 0, 1280, 1024);
    for (const BarCase& c : cases) {
        SCOPED_TRACE(std::string(c.storedOrientation) + "/" + c.storedCorner);
        // The settings go in before arrangeBar reads them, and each round overwrites the same two
        // keys, so no case inherits values from the one before.
        settings.writeSetting("Zifran", "Ausrichtung", c.storedOrientation);
        settings.writeSetting("Zifran", "Ecke", c.storedCorner);
        MainWindow bar(state, desktop);
        bar.arrangeBar(settings);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        // Once exposed and framed, the bar is arranged anew with its real frame.
        QApplication::processEvents();
        EXPECT_EQ(bar.size(), c.size);
        EXPECT_EQ(bar.button(BarButton::Quit)->pos(), c.button9);
        const QRect outer = bar.frameGeometry();
        // QRect's right and bottom are the last pixel inside, for a 1280 wide screen x = 1279.
        // Both rectangles follow that convention, so equal corners mean that the frame touches the
        // screen edge with no gap and no overlap.
        switch (c.corner) {
        case Qt::TopLeftCorner: EXPECT_EQ(outer.topLeft(), screen.topLeft()); break;
        case Qt::TopRightCorner: EXPECT_EQ(outer.topRight(), screen.topRight()); break;
        case Qt::BottomRightCorner: EXPECT_EQ(outer.bottomRight(), screen.bottomRight()); break;
        case Qt::BottomLeftCorner: EXPECT_EQ(outer.bottomLeft(), screen.bottomLeft()); break;
        }
        for (int i = 1; i < 10; ++i)
            EXPECT_EQ(bar.button(BarButtonAt(i))->geometry().topLeft(),
                      bar.button(BarButtonAt(i - 1))->geometry().topLeft() +
                          (c.size.width() > c.size.height() ? QPoint(b, 0) : QPoint(0, b)));
    }
}

// The steps build on each other. With nothing stored, the first left click on button 6 asks for a
// program and the second starts it; a cancelled right click then asks again but changes neither
// the stored path nor the count of started programs.
TEST_F(WindowsTest, ClickingRealBarButtonsReachesTheDesktop)
{
    MainWindow bar(state, desktop);
    bar.setSettings(settings);
    QSignalSpy quit(&bar, &MainWindow::quitRequested);

    // The execute bit set next is needed: the choice is refused for a file that cannot run, and
    // the dialog would open again.
    const std::string writer = dir.write("schreiber", "#!/bin/sh\n");
    ::chmod(writer.c_str(), 0755);
    desktop.queueFileName(writer);
    QTest::mouseClick(barButton(bar, 6), Qt::LeftButton);
    EXPECT_THAT(desktop.log, ElementsAre("openFileDialog Bevorzugte Textverarbeitung angeben"));
    QTest::mouseClick(barButton(bar, 6), Qt::LeftButton);
    EXPECT_THAT(desktop.started, ElementsAre(writer));

    desktop.queueFileName(std::nullopt);
    QTest::mouseClick(barButton(bar, 6), Qt::RightButton);
    EXPECT_EQ(desktop.dialogs.size(), 2u);
    EXPECT_EQ(settings.readStringSetting("Zifran", "Textverarbeitung"), writer);
    EXPECT_EQ(desktop.started.size(), 1u);

    QTest::mouseClick(barButton(bar, 7), Qt::LeftButton);
    ASSERT_EQ(desktop.helps.size(), 1u);
    EXPECT_EQ(desktop.helps[0].command, help::Index);
    EXPECT_EQ(desktop.helps[0].helpFile, dir.file("zifran.hlp"));

    dir.write("empfang.lst", "0x1\r\n");
    QTest::mouseClick(barButton(bar, 9), Qt::LeftButton);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_FALSE(test::fileExists(dir.file("empfang.lst")));
    bar.show();
    // Closing the window asks to quit just as the button does, so the signal count goes from 1 to
    // 2.
    bar.close();
    EXPECT_EQ(quit.count(), 2);
}

// Each button is focused and gets F1 itself, so the topic depends on the focused button. Contexts
// run in tens from 20 for button 0 to 90 for button 7, then 91 and 92 for the last two.
TEST_F(WindowsTest, F1OnABarButtonOpensItsHelpTopic)
{
    MainWindow bar(state, desktop);
    bar.show();
    bar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    const int contexts[] = {20, 30, 40, 50, 60, 70, 80, 90, 91, 92};
    for (int i = 0; i < 10; ++i) {
        barButton(bar, i)->setFocus();
        QTest::keyClick(barButton(bar, i), Qt::Key_F1);
        // Asserted, not expected, because back() on an empty list is undefined. The exact count
        // also shows that one key press opens help once.
        ASSERT_EQ(desktop.helps.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(desktop.helps.back().command, help::Context);
        EXPECT_EQ(desktop.helps.back().data, contexts[i]);
    }
}

// What the right button does on "Textverarbeitung", the Menu key (X11 sends a
// keyboard context menu event) and Shift+F10 do from the keyboard.
TEST_F(WindowsTest, MenuKeyAndShiftF10ChooseTheWordProcessor)
{
    MainWindow bar(state, desktop);
    bar.setSettings(settings);
    bar.show();
    bar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    // Two cancelled answers, one for each gesture that opens the dialog. Cancelling keeps the
    // second gesture independent of the first, since nothing gets stored in between.
    desktop.queueFileName(std::nullopt);
    desktop.queueFileName(std::nullopt);
    QPushButton* wordProcessor = barButton(bar, 6);
    const QPoint at = wordProcessor->rect().center();
    // Built by hand because the platform, not a key press in QTest, turns the Menu key into this
    // event. sendEvent delivers it synchronously and takes no ownership, so it may live on the
    // stack.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, wordProcessor->mapToGlobal(at));
    QApplication::sendEvent(wordProcessor, &menuKey);
    ASSERT_EQ(desktop.dialogs.size(), 1u);
    EXPECT_EQ(desktop.dialogs[0].title, "Bevorzugte Textverarbeitung angeben");

    wordProcessor->setFocus();
    QTest::keyClick(wordProcessor, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(desktop.dialogs.size(), 2u);
    barButton(bar, 5)->setFocus();
    QTest::keyClick(barButton(bar, 5), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(desktop.dialogs.size(), 2u) << "the other buttons have no menu";
    EXPECT_TRUE(desktop.started.empty());
}

// Minimising first matters: raising alone would leave a minimised window iconified, so
// bringToFront has to clear that state as well.
TEST_F(WindowsTest, BringingTheBarToTheFrontRestoresItWhenMinimised)
{
    MainWindow bar(state, desktop);
    bar.showMinimized();
    ASSERT_TRUE(bar.isMinimized());
    bar.bringToFront();
    EXPECT_FALSE(bar.isMinimized());
    EXPECT_TRUE(bar.isVisible());
}

// Return, the keypad's Enter and Space are separate key codes, and a plain push button reacts by
// itself to Space alone. Button 7 is used because help is recorded by the desktop, one entry per
// press, and opens no blocking window.
TEST_F(WindowsTest, EnterAndSpacePressTheFocusedBarButton)
{
    MainWindow bar(state, desktop);
    bar.show();
    bar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        barButton(bar, 7)->setFocus();
        QTest::keyClick(barButton(bar, 7), key);
    }
    ASSERT_EQ(desktop.helps.size(), 3u);
    for (const auto& h : desktop.helps)
        EXPECT_EQ(h.command, help::Index);
}

// Follows one review window through its life on the bar: opened without blocking, cleared on
// reopening, left alone by Info and hidden by another task button. The open flag in taskWindows()
// is checked beside the visibility because the two have to change together.
TEST_F(WindowsTest, BarOpensTheReviewWindowModelessBesideButtonTwoAndTheAboutWindowModal)
{
    ZifranApp app(state, desktop);
    MainWindow* bar = app.mainWindow();
    bar->setSettings(settings);
    bar->arrangeBar(settings);
    bar->show();

    QTest::mouseClick(barButton(*bar, 2), Qt::LeftButton);
    ReviewWindow* review = app.reviewWindow();
    ASSERT_TRUE(review->isVisible());
    EXPECT_FALSE(review->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Directly below the bar, its left edge at button 2 plus the bar's frame allowance.
    const QRect barOuter = bar->frameGeometry();
    // The frame allowance is outer width minus inner width, so left and right borders together.
    // bottom() is the last row inside the frame: for a bar at y = 0 and 60 high it is 59, and the
    // window starts at 59 + 1 = 60.
    EXPECT_EQ(review->pos(), QPoint(barOuter.x() + barButton(*bar, 2)->x() + (barOuter.width() - bar->width()),
                                    barOuter.bottom() + 1));
    EXPECT_TRUE(bar->taskWindows().isOpen(TaskWindow::Review));

    // The next opening starts empty and hides nothing else.
    review->runtext()->setText(QStringLiteral("-kv"));
    QTest::mouseClick(barButton(*bar, 2), Qt::LeftButton);
    EXPECT_TRUE(review->isVisible());
    EXPECT_TRUE(review->runtext()->text().isEmpty());

    // Info hides no task window and waits until the about window closes.
    QString caption;
    bool reviewShownMeanwhile = false;
    // Armed before the click, because the click does not return until the about window closes. The
    // zero timer fires in that window's own event loop, reads the state while it is open and ends
    // it with Escape; the locals captured by reference are still alive then.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        caption = modal->windowTitle();
        reviewShownMeanwhile = review->isVisible();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    QTest::mouseClick(barButton(*bar, 8), Qt::LeftButton);
    EXPECT_EQ(caption, QStringLiteral("Info - Zifran v1.2"));
    EXPECT_TRUE(reviewShownMeanwhile);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Any task button hides it again.
    QTest::mouseClick(barButton(*bar, 0), Qt::LeftButton);
    EXPECT_FALSE(review->isVisible());
    EXPECT_FALSE(bar->taskWindows().isOpen(TaskWindow::Review));
}

// Covers the path from the encrypt fields to the review: file and recipient are filled in,
// befehl(10) builds the command, and the review shows it modally. Escape there cancels, which is
// why nothing may have been started afterwards.
TEST_F(WindowsTest, BarOpensTheEncryptWindowBesideButtonZeroAndItsCommandGoesToTheReview)
{
    ZifranApp app(state, desktop);
    MainWindow* bar = app.mainWindow();
    bar->setSettings(settings);
    bar->arrangeBar(settings);
    bar->show();

    QTest::mouseClick(barButton(*bar, 0), Qt::LeftButton);
    EncryptWindow* encrypt = app.encryptWindow();
    ASSERT_NE(encrypt, nullptr);
    ASSERT_TRUE(encrypt->isVisible());
    const QRect barOuter = bar->frameGeometry();
    EXPECT_EQ(encrypt->pos(), QPoint(barOuter.x() + barButton(*bar, 0)->x() + (barOuter.width() - bar->width()),
                                     barOuter.bottom() + 1));
    EXPECT_TRUE(bar->taskWindows().isOpen(TaskWindow::Encrypt));

    const std::string brief = dir.write("brief.txt", "Hallo\r\n");
    encrypt->findChild<QLineEdit*>(QStringLiteral("dattext"))->setText(QString::fromStdString(brief));
    encrypt->findChild<QLineEdit*>(QStringLiteral("idtext"))->setText(QStringLiteral("Greta"));
    QString reviewed;
    QTimer::singleShot(0, [&] {
        // The cast makes sure that the modal window is the review. Otherwise reviewed stays empty
        // and the comparison after the click fails.
        if (auto* review = qobject_cast<ReviewWindow*>(QApplication::activeModalWidget())) {
            reviewed = review->runtext()->text();
            QTest::keyClick(review->runtext(), Qt::Key_Escape);
        }
    });
    QTest::mouseClick(encrypt->findChild<QPushButton*>(QStringLiteral("befehl(10)")), Qt::LeftButton);
    EXPECT_EQ(reviewed, QString::fromStdString("-e " + brief + " Greta"));
    EXPECT_TRUE(desktop.started.empty());

    // Another task window hides it; its fields stay for the next opening.
    QTest::mouseClick(barButton(*bar, 2), Qt::LeftButton);
    EXPECT_FALSE(encrypt->isVisible());
    QTest::mouseClick(barButton(*bar, 0), Qt::LeftButton);
    EXPECT_TRUE(encrypt->isVisible());
    EXPECT_EQ(encrypt->dattext()->text(), QString::fromStdString(brief));
}

// The smallest widget that shows the hatch. The drawing sits in paintEvent because Qt allows
// painting on a widget there and not from outside.
class HatchedWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { PaintHatchedBackground(*this); }
};

// A pixel is white where both coordinates are even and grey elsewhere, so (2,2) is white while
// (2,1) and (1,0) are grey. The odd size 37 by 23 ends in the middle of a pattern cell, so the
// cut-off edge is checked too.
TEST_F(WindowsTest, HatchIsTheExactPatternFromTheClientOrigin)
{
    HatchedWidget w;
    w.resize(37, 23);
    const QImage image = w.grab().toImage();
    ASSERT_EQ(image.size(), QSize(37, 23));
    // The mask drops the alpha byte, leaving the colour to compare.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, (x % 2 == 0 && y % 2 == 0) ? 0xFFFFFFu : 0xC0C0C0u)
                << x << "," << y;

    // The splash's margins and the review window's show it too.
    SplashWindow splash;
    const QImage s = splash.grab().toImage();
    ASSERT_FALSE(s.isNull());
    // Clearing the lowest bit rounds the middle column down to an even one: a width of 303 gives
    // 151, then 150. Row 4 is even, so that column must be white and the next one grey.
    EXPECT_EQ(s.pixel(splash.width() / 2 & ~1, 4) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(s.pixel((splash.width() / 2 & ~1) + 1, 4) & 0xFFFFFF, 0xC0C0C0u);
    ZifranApp app(state, desktop);
    ReviewWindow* review = app.reviewWindow();
    review->show();
    const QImage r = review->grab().toImage();
    EXPECT_EQ(r.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(r.pixel(1, 0) & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(r.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(r.pixel(2, 1) & 0xFFFFFF, 0xC0C0C0u);
}

// Checks the fixed texts, then records the panel's position at each timer tick through one full
// pass. It starts at 1464 and moves 15 twips a tick, so -981 is reached after (1464 + 981) / 15 =
// 163 ticks, and the next tick returns it to 1464.
TEST_F(WindowsTest, AboutWindowShowsTextsAndScrollsWithOneWrap)
{
    AboutWindow about(desktop, dir.file("zifran.hlp"));
    EXPECT_EQ(about.objectName(), QStringLiteral("info"));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Info - Zifran v1.2"));
    EXPECT_EQ(about.anzeige()->text(), QStringLiteral("Zifran v1.2  (1.21.00)\n"));
    EXPECT_EQ(about.befehl(1)->text(), QStringLiteral("&Weiter"));
    EXPECT_EQ(about.befehl(2)->text(), QStringLiteral("&Hilfe..."));
    EXPECT_EQ(about.anzeigeTop(), 1464);
    EXPECT_EQ(about.timer()->interval(), 10);
    EXPECT_THAT(desktop.pointers, ElementsAre(PointerDefault));

    std::vector<int> tops;
    // Qt calls slots in the order they were connected. This one comes after those made in the
    // constructor, so it sees the position after the step: the first entry is 1449, not 1464.
    QObject::connect(about.timer(), &QTimer::timeout, &about, [&] { tops.push_back(about.anzeigeTop()); });
    about.show();
    // The outer size, frame included, and centred on the screen.
    const QRect outer = about.frameGeometry();
    EXPECT_EQ(outer.size(), QSize(pixelsX(5316), pixelsY(2856)));
    EXPECT_EQ(outer.topLeft(), QPoint((1280 - outer.width()) / 2, (1024 - outer.height()) / 2));

    // The starting value 1464 is never recorded, so finding it in the list means that the panel
    // has jumped back.
    auto wrapped = [&] { return std::find(tops.begin(), tops.end(), 1464) != tops.end(); };
    QTRY_VERIFY_WITH_TIMEOUT(wrapped(), 20000);
    // Straight up in 15-twip steps until the panel has left the frame, then back below it.
    const size_t wrap = static_cast<size_t>(std::find(tops.begin(), tops.end(), 1464) - tops.begin());
    ASSERT_GT(wrap, 0u);
    EXPECT_EQ(tops[0], 1449);
    EXPECT_EQ(tops[wrap - 1], -981);
    for (size_t i = 1; i < wrap; ++i)
        ASSERT_EQ(tops[i], tops[i - 1] - 15) << i;
    // Waits until an entry after the wrap exists; reading it earlier would run past the end of the
    // vector.
    QTRY_VERIFY(tops.size() > wrap + 1);
    EXPECT_EQ(tops[wrap + 1], 1449);

    QTest::mouseClick(about.befehl(2), Qt::LeftButton);
    EXPECT_THAT(desktop.log, ElementsAre("showHelp 1 99"));
}

// Both closing keys are tried on a fresh window, and the two windows also serve to compare their
// background text. open() returns at once, unlike exec(), so the key can be sent from here without
// a timer.
TEST_F(WindowsTest, AboutWindowClosesOnEnterAndEscAndDiffersEachOpening)
{
    QStringList first;
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        AboutWindow about(desktop, dir.file("zifran.hlp"));
        about.open();
        ASSERT_TRUE(about.isVisible());
        QTest::keyClick(about.focusWidget() ? about.focusWidget() : &about, static_cast<Qt::Key>(key));
        EXPECT_FALSE(about.isVisible()) << key;
        EXPECT_EQ(about.result(), key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);

        const QFontMetrics metrics(about.font());
        const QStringList& lines = about.backgroundLines();
        // The lines must fill the window from top to bottom, and each holds as many characters as
        // strokes fit across: at 354 pixels and a 4 pixel stroke, 354 / 4 = 88.
        EXPECT_GE(lines.size() * metrics.height(), about.height());
        for (const QString& line : lines)
            EXPECT_EQ(line.size(), about.width() / metrics.horizontalAdvance(QLatin1Char('|')));
        // The first round keeps its lines, the second has to differ from them.
        if (first.isEmpty())
            first = lines;
        else
            EXPECT_NE(lines, first);
    }
}

// Return normally triggers a dialog's default button. With the focus on the help button it must
// press that one and leave the window open.
TEST_F(WindowsTest, EnterOnTheFocusedHelpButtonOfTheAboutWindowOpensHelp)
{
    AboutWindow about(desktop, dir.file("zifran.hlp"));
    about.open();
    about.befehl(2)->setFocus();
    QTest::keyClick(about.befehl(2), Qt::Key_Return);
    EXPECT_TRUE(about.isVisible());
    EXPECT_THAT(desktop.log, ElementsAre("showHelp 1 99"));
}

// One opening goes uncounted, so that things created once are already in the baseline. After 100
// more, the numbers of widgets, windows and child objects must be the same as before, not merely
// close.
TEST_F(WindowsTest, AboutWindowLeavesNothingBehindWhenClosed)
{
    ZifranApp app(state, desktop);
    auto openAndClose = [&] {
        QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
        QTest::mouseClick(barButton(*app.mainWindow(), 8), Qt::LeftButton);
        // deleteLater() takes effect when an event loop gets to it. The test is outside one here,
        // so the pending deletions are carried out by hand; otherwise closed windows would still
        // be counted.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    openAndClose();
    const qsizetype widgets = QApplication::allWidgets().size();
    const qsizetype windows = QGuiApplication::allWindows().size();
    const qsizetype children = app.mainWindow()->findChildren<QObject*>().size();
    // glibc's count of allocated bytes. It covers memory that belongs to no widget or child
    // object.
    const size_t heapBefore = mallinfo2().uordblks;
    for (int i = 0; i < 100; ++i)
        openAndClose();
    EXPECT_EQ(QApplication::allWidgets().size(), widgets);
    EXPECT_EQ(QGuiApplication::allWindows().size(), windows);
    EXPECT_EQ(app.mainWindow()->findChildren<QObject*>().size(), children);
    // Caches that grow with every opening count too (each one kept about 3 KB).
    const size_t heapAfter = mallinfo2().uordblks;
    // The comparison comes first because the values are unsigned: a shrunken heap would wrap to a
    // huge number. The limit is 100 KB for 100 openings, so 1 KB each, while 3 KB each would add
    // up to 300 KB.
    EXPECT_LT(heapAfter > heapBefore ? heapAfter - heapBefore : 0, 100u * 1024);
}

class HelpViewerTest : public WindowsTest {
protected:
    // Writes a help file with three topics, 0, 20 and -1, and four keywords in total, which the
    // tests count on. Keywords are split at semicolons, and a link is a topic number, with its
    // caption after a bar if it has one.
    std::string writeHelp(const std::string& name = "zifran.hlp")
    {
        return dir.write(name, "ZIFRAN-HILFE 1\n"
                               "@thema 0 Inhalt\n@stichwörter Inhalt\nSiehe [[20]].\n"
                               "@thema 20 Verschlüsseln\n@stichwörter Verschlüsseln; Empfänger\nDateien [[0|zurück]].\n"
                               "@thema -1 Hilfe zur Hilfe\n@stichwörter Hilfe benutzen\nSo geht es.\n");
    }
};

TEST_F(HelpViewerTest, ShowsTopicsFollowsLinksAndGoesBack)
{
    const std::string file = writeHelp();
    HelpViewer viewer(desktop, "");
    viewer.request(file, help::Context, 20);
    ASSERT_TRUE(viewer.isVisible());
    EXPECT_EQ(viewer.currentContext(), 20);
    EXPECT_THAT(viewer.thema()->toPlainText().toStdString(), HasSubstr("Verschlüsseln"));
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Hilfe - Verschlüsseln"));

    // Emits the browser's own signal, so the test needs no pixel position of the link in the
    // laid-out text.
    emit viewer.thema()->anchorClicked(QUrl(QStringLiteral("topic:0")));
    EXPECT_EQ(viewer.currentContext(), 0);
    QTest::mouseClick(viewer.findChild<QPushButton*>(QStringLiteral("zurueck")), Qt::LeftButton);
    EXPECT_EQ(viewer.currentContext(), 20);

    viewer.request(file, help::Index, 0);
    EXPECT_EQ(viewer.currentContext(), 0);
    // Index leads to topic 0 and HelpOnHelp to topic -1; the last argument does not choose the
    // topic for these two.
    viewer.request(file, help::HelpOnHelp, 0);
    EXPECT_EQ(viewer.currentContext(), -1);
    EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(HelpViewerTest, KeywordSearchNarrowsByTheFirstLetters)
{
    const std::string file = writeHelp();
    HelpViewer viewer(desktop, "");
    viewer.request(file, help::PartialKey, 0);
    ASSERT_TRUE(viewer.isVisible());
    EXPECT_EQ(viewer.stichwoerter()->count(), 4);
    // Typed in lower case, yet it finds "Empfänger", so case does not count. The list shrinks from
    // four entries to one, and Return then opens that keyword's topic 20.
    QTest::keyClicks(viewer.suchtext(), QStringLiteral("em"));
    ASSERT_EQ(viewer.stichwoerter()->count(), 1);
    EXPECT_EQ(viewer.stichwoerter()->item(0)->text(), QStringLiteral("Empfänger"));
    QTest::keyClick(viewer.suchtext(), Qt::Key_Return);
    EXPECT_EQ(viewer.currentContext(), 20);
}

// Goes through four failures: no file, an empty one, one without the header line and an unknown
// topic number. Each gives one box, and the good request between them gives none, so the boxes can
// be checked by index. The unknown number leaves topic 20 in place.
TEST_F(HelpViewerTest, ProblemsBecomeGermanMessagesAndNothingShows)
{
    HelpViewer viewer(desktop, "");
    const std::string missing = dir.file("zifran.hlp");
    viewer.request(missing, help::Context, 20);
    const std::string empty = dir.write("leer.hlp", "");
    viewer.request(empty, help::Index, 0);
    const std::string damaged = dir.write("kaputt.hlp", "Hilfe\n");
    viewer.request(damaged, help::Index, 0);
    EXPECT_FALSE(viewer.isVisible());

    const std::string good = writeHelp("gut.hlp");
    viewer.request(good, help::Context, 20);
    viewer.request(good, help::Context, 4711);
    EXPECT_EQ(viewer.currentContext(), 20);

    ASSERT_EQ(desktop.boxes.size(), 4u);
    EXPECT_EQ(desktop.boxes[0].text, "Die Hilfedatei " + missing + " wurde nicht gefunden.");
    EXPECT_EQ(desktop.boxes[1].text, "Die Hilfedatei " + empty + " ist leer.");
    EXPECT_THAT(desktop.boxes[2].text, HasSubstr("ist beschädigt (Zeile 1"));
    EXPECT_EQ(desktop.boxes[3].text, "Zur Hilfenummer 4711 gibt es in der Hilfedatei " + good + " kein Thema.");
    for (const MessageBoxCall& b : desktop.boxes) {
        EXPECT_EQ(b.style.value(), 48);
        EXPECT_EQ(b.title, "Hilfe");
    }
}

TEST_F(HelpViewerTest, FallsBackToTheFileBesideTheExecutable)
{
    const std::string exeDir = dir.mkdir("bin");
    writeHelp("bin/zifran.hlp");
    HelpViewer viewer(desktop, exeDir);
    // Nothing was written under data, so the requested path does not exist. The viewer must find
    // the same file name in the directory given to its constructor, and report nothing.
    viewer.request(dir.file("data/zifran.hlp"), help::Context, 20);
    EXPECT_TRUE(desktop.boxes.empty());
    EXPECT_EQ(viewer.currentContext(), 20);
}

TEST_F(HelpViewerTest, TheKeyboardClosesItReachesItsFieldsAndOpensTheTextMenu)
{
    const std::string file = writeHelp();
    HelpViewer viewer(desktop, "");
    // Shows the viewer again after it was closed and returns whether it became active; key presses
    // and focus checks depend on that.
    const auto open = [&] {
        viewer.request(file, help::Context, 20);
        viewer.activateWindow();
        return QTest::qWaitForWindowActive(&viewer);
    };
    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_W}) {
        ASSERT_TRUE(open());
        viewer.thema()->setFocus();
        QTest::keyClick(viewer.thema(), keys.key(), keys.keyboardModifiers());
        EXPECT_FALSE(viewer.isVisible()) << QKeySequence(keys).toString().toStdString();
    }

    ASSERT_TRUE(open());
    std::map<QChar, QString> letters;
    // Takes the letter after the ampersand in lower case, so "&Hilfe..." gives h, and files it
    // under the widget's name. emplace reports false for a letter already taken, which exposes two
    // captions sharing one shortcut.
    const auto letterOf = [&](const QString& caption, const QString& name) {
        const qsizetype amp = caption.indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << name.toStdString();
        EXPECT_TRUE(letters.emplace(caption.at(amp + 1).toLower(), name).second) << name.toStdString();
    };
    for (QPushButton* b : viewer.findChildren<QPushButton*>())
        letterOf(b->text(), b->objectName());
    for (QLabel* l : viewer.findChildren<QLabel*>()) {
        // A label's shortcut moves the focus to its buddy; a label without one would have a letter
        // that leads nowhere.
        ASSERT_NE(l->buddy(), nullptr) << l->text().toStdString();
        letterOf(l->text(), l->buddy()->objectName());
    }
    for (QWidget* field : {static_cast<QWidget*>(viewer.suchtext()), static_cast<QWidget*>(viewer.stichwoerter())}) {
        const auto found = std::find_if(letters.begin(), letters.end(),
                                        [&](const auto& entry) { return entry.second == field->objectName(); });
        ASSERT_NE(found, letters.end()) << field->objectName().toStdString();
        // The focus is put elsewhere first, so that finding it on the field proves that the Alt
        // shortcut moved it.
        viewer.thema()->setFocus();
        QTest::keyClick(&viewer, found->first.toLatin1(), Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), field);
    }

    // Shift+F10 does what the Menu key does: the focused field's own menu.
    for (QWidget* field : {static_cast<QWidget*>(viewer.thema()), static_cast<QWidget*>(viewer.suchtext())})
        EXPECT_TRUE(test::ShiftF10OpensAMenu(field)) << field->objectName().toStdString();
}

// The help request is made inside the about window's modal loop. The viewer has to become a
// transient of that window, or Qt would block its input; reject() then ends exec() whether or not
// that held.
TEST_F(HelpViewerTest, StaysUsableWhileAModalWindowWaits)
{
    const std::string file = writeHelp();
    HelpViewer viewer(desktop, "");
    AboutWindow about(desktop, file);
    bool usable = false;
    QTimer::singleShot(0, [&] {
        viewer.request(file, help::Context, 20);
        // Modal windows block every window except their own transients.
        usable = viewer.windowHandle() && viewer.windowHandle()->transientParent() == about.windowHandle();
        about.reject();
    });
    about.exec();
    EXPECT_TRUE(usable);
}

} // namespace
} // namespace zifran
