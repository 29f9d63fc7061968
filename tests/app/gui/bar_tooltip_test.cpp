/*
 * Drives the tooltip engine through a shown bar by moving the mouse cursor and polling for the
 * result. The engine starts only once the bar is the active window, so the later check can show
 * that a tip does not take activation away. One tip window serves both buttons: the first wait
 * finds it, the second watches its label change. Quitting the bar must then end both the window
 * and the timer.
 */
#include "app/gui/main_window.h"
#include "app/gui/zifran_app.h"
#include "support/scripted_desktop.h"
#include "support/temp_dir.h"
#include "tooltip/gui/tooltip_engine.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace zifran {
namespace {

TEST(BarTooltip, RestingMouseOnABarButtonShowsItsTagUntilTheProgramQuits)
{
    test::TempDir dir{"zifran-bar-tip"};
    AppState state;
    state.programDir = dir.path();
    ScriptedDesktop desktop;
    desktop.setScreen({19200, 15360});
    Settings settings(dir.path() + "zifran.ini");
    ZifranApp app(state, desktop);
    MainWindow* bar = app.mainWindow();
    bar->setSettings(settings);
    bar->arrangeBar(settings);
    bar->show();
    bar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(bar));

    // What start-up does when Tips is -1.
    app.startTooltips();
    QWidget* button = bar->findChild<QPushButton*>(QStringLiteral("button(4)"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->toolTip().isEmpty()) << "the engine, not Qt, shows the tag";
    const QPoint mouse = button->mapToGlobal(QPoint(10, 12));
    QCursor::setPos(mouse);

    QWidget* tip = nullptr;
    // The lambda runs at each poll and keeps the window it finds for the checks below. On a
    // timeout the macro returns from the test, so tip is not null after it.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("frmTip") && w->isVisible())
                    tip = w;
            return tip != nullptr;
        }(),
        3000);
    EXPECT_EQ(tip->findChild<QLabel*>(QStringLiteral("lblTip"))->text(), QStringLiteral("Grundeinstellungen"));
    // The mouse is at (10, 12) in the button, so the tip's corner lies at (8, 30) in button
    // coordinates.
    EXPECT_EQ(tip->pos(), mouse + QPoint(-2, 18));
    EXPECT_EQ(QApplication::activeWindow(), bar);

    // The next button's tip follows quickly.
    QWidget* next = bar->findChild<QPushButton*>(QStringLiteral("button(5)"));
    QCursor::setPos(next->mapToGlobal(QPoint(10, 12)));
    QTRY_COMPARE_WITH_TIMEOUT(tip->findChild<QLabel*>(QStringLiteral("lblTip"))->text(), QStringLiteral("Texteditor"),
                              500);

    QSignalSpy quit(bar, &MainWindow::quitRequested);
    bar->quitProgram();
    EXPECT_EQ(quit.count(), 1);
    // No event loop runs after quitProgram(), so the tip has to be gone by the time the call
    // returns.
    EXPECT_EQ(app.tooltips().tipWindow(), nullptr);
    EXPECT_FALSE(app.tooltips().timer().isActive());
}

} // namespace
} // namespace zifran
