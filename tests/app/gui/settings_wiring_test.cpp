/*
 * Opens the settings dialog from the bar, changes three options and checks that saving reaches the
 * bar, the tooltip engine and the ini file without a restart. The tooltips are started first, so
 * that switching them off has something to stop. The dialog is fetched again after each opening,
 * because a hidden one is not reused.
 */
#include "app/gui/main_window.h"
#include "app/gui/zifran_app.h"
#include "platform/gui/twips.h"
#include "support/scripted_desktop.h"
#include "settings/gui/settings_dialog.h"
#include "support/temp_dir.h"
#include "tooltip/gui/tooltip_engine.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zifran {
namespace {

TEST(SettingsWiring, BarButtonFourOpensAFreshDialogWhoseSaveMovesTheBarAndSwitchesTooltips)
{
    test::TempDir dir{"zifran-wiring"};
    AppState state;
    state.programDir = dir.mkdir("zifran");
    state.pgpDir = dir.mkdir("pgp");
    dir.write("pgp/config.txt", "VERBOSE = 1\r\n");
    ScriptedDesktop desktop;
    desktop.setScreen({19200, 15360});
    Settings settings(state.programDir + "zifran.ini");
    // Written before the dialog opens, which takes the state of its tooltip box from this entry.
    settings.writeSetting("Zifran", "Tips", "-1");
    ZifranApp app(state, desktop);
    MainWindow* bar = app.mainWindow();
    bar->setSettings(settings);
    bar->arrangeBar(settings);
    bar->show();
    app.startTooltips();
    ASSERT_NE(app.tooltips().tipWindow(), nullptr);

    auto button = [&](int i) { return bar->findChild<QPushButton*>(QStringLiteral("button(%1)").arg(i)); };
    QTest::mouseClick(button(4), Qt::LeftButton);
    SettingsDialog* first = app.settingsDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    const QRect barOuter = bar->frameGeometry();
    // The same placing as for other task windows: flush with the clicked button, directly below
    // the bar's frame.
    EXPECT_EQ(first->pos(),
              QPoint(barOuter.x() + button(4)->x() + (barOuter.width() - bar->width()), barOuter.bottom() + 1));
    EXPECT_TRUE(first->tipCheck()->isChecked());

    // Another task button hides it; the next opening makes a new one.
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first));
    QTest::mouseClick(button(2), Qt::LeftButton);
    EXPECT_FALSE(first->isVisible());
    QTest::mouseClick(button(4), Qt::LeftButton);
    SettingsDialog* dialog = app.settingsDialog();
    ASSERT_TRUE(dialog->isVisible());

    // The offset aims at the indicator near the left edge. The middle of a wide box can lie beyond
    // its label, where a click does not toggle it.
    QTest::mouseClick(dialog->tipCheck(), Qt::LeftButton, {}, QPoint(6, 6));
    QTest::mouseClick(dialog->richtOption(1), Qt::LeftButton, {}, QPoint(6, 6));
    QTest::mouseClick(dialog->eckeoption(2), Qt::LeftButton, {}, QPoint(6, 6));
    QTest::mouseClick(dialog->befehl(2), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());

    // Vertical in the bottom right corner, at once.
    EXPECT_EQ(bar->size(), QSize(pixelsX(624), 10 * pixelsY(624)));
    // bottomRight() is the last pixel inside the frame, hence the -1: at 15 twips per pixel 19200
    // gives 1280, so the last column is 1279.
    EXPECT_EQ(bar->frameGeometry().bottomRight(), QPoint(pixelsX(19200) - 1, pixelsY(15360) - 1));
    EXPECT_EQ(app.tooltips().tipWindow(), nullptr) << "tooltips off at once";
    // The default of 9 tells a missing entry from a stored 0.
    EXPECT_EQ(settings.readIntSetting("Zifran", "Tips", 9), 0);
    EXPECT_TRUE(test::fileExists(state.programDir + "dospgp.bat"));
}

} // namespace
} // namespace zifran
