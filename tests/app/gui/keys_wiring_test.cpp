/*
 * Clicks through the path from the bar to key management and on to the key list, with a scripted
 * desktop in place of the real one. The key listing and its recorded source must exist before the
 * app is built. The picked key travels from the modal list back into the key field of the window
 * that opened it. Opening another task window then closes key management.
 */
#include "app/gui/main_window.h"
#include "app/gui/zifran_app.h"
#include "keys/gui/key_list_window.h"
#include "keys/gui/keys_window.h"
#include "keys/key_reader.h"
#include "support/scripted_desktop.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace zifran {
namespace {

TEST(KeysWiring, BarButtonThreeOpensKeyManagementBesideItAndItsPickerIsTheKeyList)
{
    test::TempDir dir{"zifran-keys-wiring"};
    AppState state;
    state.programDir = dir.mkdir("zifran");
    state.pgpDir = dir.mkdir("pgp");
    state.iniFile = state.programDir + "zifran.ini";
    state.ringPath = text::toUpper(state.pgpDir + "pubring.pgp");
    dir.write("zifran/pubring.key", "pub  1024/AAAA1111 1996/01/18 Anna \xc3\x84pfel\n");
    ScriptedDesktop desktop;
    KeyReader(state, desktop).recordListingSource("pubring");
    desktop.setScreen({19200, 15360});
    Settings settings(state.iniFile);

    ZifranApp app(state, desktop);
    MainWindow* bar = app.mainWindow();
    bar->setSettings(settings);
    bar->arrangeBar(settings);
    bar->show();

    QTest::mouseClick(bar->button(BarButton::Keys), Qt::LeftButton);
    KeysWindow* keys = app.keysWindow();
    ASSERT_TRUE(keys->isVisible());
    EXPECT_FALSE(keys->isModal());
    const QRect barOuter = bar->frameGeometry();
    // The bar's side frames are added to the button's x: with the bar at 100, the button at 90 and
    // 4 pixels of frame on each side, the window starts at 198. QRect::bottom() is the last row
    // inside, so 1 more is the first row below.
    EXPECT_EQ(keys->pos(), QPoint(barOuter.x() + bar->button(BarButton::Keys)->x() + (barOuter.width() - bar->width()),
                                  barOuter.bottom() + 1));
    EXPECT_EQ(keys->keytext()->text().toStdString(), state.ringPath);

    bool modal = false;
    // Queued before the click that opens the list, because that click does not return while the
    // modal list is open. The lambda runs in the list's own event loop, and its second click ends
    // it.
    QTimer::singleShot(0, [&] {
        KeyListWindow* list = app.keyListWindow();
        modal = QApplication::activeModalWidget() == list;
        QTest::qWait(20);
        QListView* view = list->liste();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        QTest::mouseClick(list->befehl(1), Qt::LeftButton);
    });
    QTest::mouseClick(keys->button(1), Qt::LeftButton);
    EXPECT_TRUE(modal);
    // The trailing space is part of the text the picker puts in.
    EXPECT_EQ(keys->idText()->text(), QStringLiteral("0xAAAA1111 "));

    // Another task button hides it; the flag goes with it.
    QTest::mouseClick(bar->button(BarButton::Review), Qt::LeftButton);
    EXPECT_FALSE(keys->isVisible());
    EXPECT_FALSE(bar->taskWindows().isOpen(TaskWindow::KeyManagement));
}

} // namespace
} // namespace zifran
