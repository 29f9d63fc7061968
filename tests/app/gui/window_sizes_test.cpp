/*
 * Builds each listed window under a simulated frame, takes that frame away, shows the window and
 * measures it with its real one. The table gives the outer size in twips and whether the user may
 * resize it. Building and showing must stay separate steps, because the correction under test
 * happens between the guess made in the constructor and the arrival of the frame.
 */
#include "app/gui/about_window.h"
#include "decrypt/gui/decrypt_window.h"
#include "encrypt/gui/encrypt_window.h"
#include "keys/gui/key_list_window.h"
#include "keys/gui/keys_window.h"
#include "pgp/gui/review_window.h"
#include "platform/gui/twips.h"
#include "platform/gui/window_frame.h"
#include "support/scripted_desktop.h"
#include "settings/gui/settings_dialog.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zifran {
namespace {

// Fills the tooltip parameter of the settings dialog without an engine, so no tip window or timer
// joins in.
class QuietTooltips : public TooltipSwitch {
public:
    void startTooltips() override {}
    void setTooltipTimes(int, int) override {}
    void stopTooltips() override {}
    void hideTooltip() override {}
};

// Every window is built before it is framed, so it can only guess its frame
// from the last window seen; once framed it must come out at its twips.
class WindowSizesTest : public testing::Test {
protected:
    // settings is opened from dir.path(), which works because dir is declared before it; members
    // are initialised in declaration order, whatever this list says.
    WindowSizesTest() : settings(dir.path() + "zifran.ini")
    {
        state.programDir = dir.path();
        state.pgpDir = dir.mkdir("pgp");
        state.iniFile = state.programDir + "zifran.ini";
        state.ringPath = state.pgpDir + "pubring.pgp";
    }

    test::TempDir dir{"zifran-window-sizes"};
    AppState state;
    ScriptedDesktop desktop;
    TaskWindows tasks;
    Settings settings;
    QuietTooltips tooltips;
    CommandHandover handover{desktop, "/opt/z/"};
    std::string helpFile = "/opt/z/zifran.hlp";
};

TEST_F(WindowSizesTest, EveryWindowTakesItsOuterSizeInTwipsOnceTheWindowManagerHasFramedIt)
{
    // Lives through the whole loop, as the keys window made there is given its dialogs().
    KeyListWindow keyList{state, desktop, tasks, helpFile};
    struct Case {
        const char* window;
        QSize twips;
        bool fixed;
        // A factory and not a finished window: construction has to wait until the simulated frame
        // is in place.
        std::function<std::unique_ptr<ConductedWindow>()> make;
    };
    const Case cases[] = {
        {"keys",
         {7104, 5088},
         false,
         [&] {
             return std::make_unique<KeysWindow>(
                 state, desktop, handover, tasks, keyList.dialogs(), [] { return std::string(); }, helpFile);
         }},
        {"keyliste",
         {7104, 3876},
         false,
         [&] { return std::make_unique<KeyListWindow>(state, desktop, tasks, helpFile); }},
        {"Einstell",
         {7104, 5424},
         true,
         [&] {
             return std::make_unique<SettingsDialog>(
                 state, settings, desktop, tooltips, tasks, [] {}, helpFile);
         }},
        {"encrypt",
         {7104, 3432},
         true,
         [&] {
             return std::make_unique<EncryptWindow>(desktop, settings, handover, tasks, state.programDir,
                                                    [] { return std::string(); });
         }},
        {"decrypt",
         {7104, 3180},
         true,
         [&] { return std::make_unique<DecryptWindow>(desktop, handover, tasks, settings, state.programDir); }},
        {"run", {7104, 948}, false, [&] { return std::make_unique<ReviewWindow>(desktop, handover, tasks, helpFile); }},
        {"info", {5316, 2856}, true, [&] { return std::make_unique<AboutWindow>(desktop, helpFile); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // The bar's frame, which is not the frame these windows get.
        SimulateFrame(QMargins(4, 24, 4, 4));
        std::unique_ptr<ConductedWindow> w = c.make();
        // Withdrawn before show(), so that the frame measured below is the one the window manager
        // gives.
        SimulateFrame(std::nullopt);
        ASSERT_EQ(w->objectName(), QLatin1String(c.window));
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QApplication::processEvents();
        ASSERT_TRUE(IsFramed(*w));
        // 8 is 4 + 4 from the sides and 28 is 24 + 4 from top and bottom. With a real frame of
        // that size the guess would already be right and the size check would prove nothing.
        ASSERT_NE(FrameAllowance(*w), QSize(8, 28)) << "the real frame differs from the guess";
        // The size includes the frame: at 15 twips per pixel the 3180 of "decrypt" are 212 pixels
        // from the top of the caption to the lower edge.
        EXPECT_EQ(w->frameGeometry().size(), QSize(pixelsX(c.twips.width()), pixelsY(c.twips.height())));
        // Equal minimum and maximum sizes are what makes a window fixed. Correcting the size must
        // move both limits for a fixed window and must not pin a sizable one.
        EXPECT_EQ(w->minimumSize() == w->maximumSize(), c.fixed) << "a fixed frame stays fixed, a sizable one sizable";
        w->hide();
    }
}

} // namespace
} // namespace zifran
