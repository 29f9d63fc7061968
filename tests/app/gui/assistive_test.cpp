// The windows as assistive technology meets them: activation through the
// accessibility interface (AT-SPI "Toggle" and "Press" end there), names that
// tell controls apart, and tags that only the tooltip engine shows.
#include "app/gui/about_window.h"
#include "app/gui/help_viewer.h"
#include "app/gui/main_window.h"
#include "core/setting_keys.h"
#include "decrypt/gui/decrypt_window.h"
#include "encrypt/gui/encrypt_window.h"
#include "keys/gui/key_list_window.h"
#include "keys/gui/keys_window.h"
#include "pgp/gui/review_window.h"
#include "platform/gui/qt_text.h"
#include "support/scripted_desktop.h"
#include "settings/gui/settings_dialog.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace zifran {
namespace {

using testing::ElementsAre;

// Stands in for the tooltip engine: saving the settings dialog switches tooltips on or off each
// time, and here that must have no effect on the test.
class QuietTooltips : public TooltipSwitch {
public:
    void startTooltips() override {}
    void setTooltipTimes(int, int) override {}
    void stopTooltips() override {}
    void hideTooltip() override {}
};

// Gives null both when the control has no accessible interface and when that interface offers no
// actions, so callers check before use. Qt keeps ownership of the interfaces; nothing is to be
// deleted.
QAccessibleActionInterface* actions(QWidget* control)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
    return a ? a->actionInterface() : nullptr;
}

// A screen reader's "Toggle": Qt calls toggle(), no mouse and no clicked.
void toggle(QAbstractButton* control)
{
    // A fatal assertion leaves only this helper. The calling test records the failure and runs on.
    QAccessibleActionInterface* a = actions(control);
    ASSERT_NE(a, nullptr) << control->objectName().toStdString();
    // A control that does not offer the action fails here, instead of letting doAction pass
    // without effect and a later expectation fail for no clear reason.
    ASSERT_TRUE(a->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    a->doAction(QAccessibleActionInterface::toggleAction());
}

// "Press" clicks with a short animation: wait for the click.
void press(QAbstractButton* control)
{
    QAccessibleActionInterface* a = actions(control);
    ASSERT_NE(a, nullptr) << control->objectName().toStdString();
    // The spy has to exist before the action, because the click may already come during doAction.
    // The count catches that case; wait() only notices later signals and gives up after 2000 ms.
    QSignalSpy clicked(control, &QAbstractButton::clicked);
    a->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(clicked.count() > 0 || clicked.wait(2000)) << control->objectName().toStdString();
}

// Gives each test a fresh temporary program directory, with a PGP directory and an ini file path
// inside it, and a desktop that is scripted instead of real.
class AssistiveTest : public testing::Test {
protected:
    AssistiveTest() : settings(dir.path() + "zifran.ini")
    {
        state.programDir = dir.path();
        state.pgpDir = dir.mkdir("pgp");
        state.iniFile = state.programDir + "zifran.ini";
        state.ringPath = state.pgpDir + "pubring.pgp";
        // Commands meant for the review window end up as argument strings in reviewed, in the
        // order they were handed over.
        handover.setShowReview([this](const std::string& arguments) { reviewed.push_back(arguments); });
    }

    // Members are initialised in the order they are declared, so dir has to stay above settings,
    // whose file path is built from it.
    test::TempDir dir{"zifran-assistive"};
    AppState state;
    ScriptedDesktop desktop;
    TaskWindows tasks;
    Settings settings;
    QuietTooltips tooltips;
    CommandHandover handover{desktop, "/opt/z/"};
    std::string helpFile = "/opt/z/zifran.hlp";
    std::vector<std::string> reviewed;
};

// Works through the three methods in one window, pressing the same button after each, and compares
// the three resulting commands at the end. State carries over from step to step, so the order of
// the toggles matters.
TEST_F(AssistiveTest, EncryptionRulesRunWhenTheMethodAndBoxesAreToggled)
{
    const std::string brief = dir.write("brief.txt", "Hallo\r\n");
    EncryptWindow w(desktop, settings, handover, tasks, state.programDir, [] { return std::string(); });
    w.dattext()->setText(q(brief));
    w.idtext()->setText(QStringLiteral("Greta"));

    // This method takes no recipient: the field is locked although it holds "Greta", and the first
    // command, "-c" with the file, leaves the name out.
    toggle(w.kOption(1));
    EXPECT_TRUE(w.kOption(1)->isChecked());
    EXPECT_FALSE(w.idtext()->isEnabled());
    EXPECT_FALSE(w.button(0)->isEnabled());
    EXPECT_TRUE(w.befehl(10)->isEnabled()) << "no recipients needed";
    press(w.befehl(10));

    toggle(w.kOption(2));
    EXPECT_TRUE(w.idtext()->isEnabled());
    // Both boxes are ticked and locked by the method, which puts the "s" and the "a" into "-tsa".
    for (int i : {1, 2}) {
        EXPECT_TRUE(w.kCheck(i)->isChecked()) << i;
        EXPECT_FALSE(w.kCheck(i)->isEnabled()) << i;
    }
    press(w.befehl(10));

    toggle(w.kOption(0));
    EXPECT_TRUE(w.kCheck(1)->isEnabled());
    // The boxes are free again but keep the ticks the previous method gave them, so this toggle
    // clears the signature. The other tick stays, and with wiping switched on the last command
    // becomes "-eaw".
    toggle(w.kCheck(2)); // signature off
    toggle(w.kCheck(0)); // wipe on
    press(w.befehl(10));

    EXPECT_THAT(reviewed, ElementsAre("-c " + brief, "-tsa " + brief + " Greta", "-eaw " + brief + " Greta"));
}

// Follows the settings dialog from loading through repeated saves: a method that locks two boxes
// first, then each remaining control by itself.
TEST_F(AssistiveTest, SettingsRulesRunWhenControlsAreToggledAndTheLockIsStored)
{
    SettingsDialog d(
        state, settings, desktop, tooltips, tasks, [] {}, helpFile);
    d.loadSettingsDialog();
    ASSERT_FALSE(d.befehl(3)->isEnabled());

    toggle(d.enoption(2));
    for (int i : {1, 2}) {
        EXPECT_TRUE(d.encheck(i)->isChecked()) << i;
        EXPECT_FALSE(d.encheck(i)->isEnabled()) << i;
    }
    EXPECT_TRUE(d.befehl(3)->isEnabled());
    press(d.befehl(3));
    EXPECT_EQ(settings.read(setting::Encrypt), 2);
    // Nobody toggled these two boxes; the method ticked and locked them. Reading -1, the value of
    // a set flag, shows that a save includes disabled boxes.
    EXPECT_EQ(settings.read(setting::Signatur), -1);
    EXPECT_EQ(settings.read(setting::ArmorAscii), -1);

    // Every other box and option marks the dialog changed.
    std::vector<QAbstractButton*> others = {d.encheck(0), d.decheck(0), d.decheck(1), d.tipCheck(), d.pgpcheck()};
    // encheck(1) and encheck(2) are missing from the list because the method chosen above still
    // keeps them disabled.
    for (int i = 0; i < 4; ++i)
        others.push_back(d.gcheck(i));
    // Both options must differ from the loaded choice, since toggling a radio button that is
    // already selected changes nothing. They also come after all boxes, for which relayout has to
    // be false.
    others.push_back(d.richtOption(1));
    others.push_back(d.eckeoption(2));
    for (QAbstractButton* control : others) {
        SCOPED_TRACE(control->objectName().toStdString());
        // Holds only if the save at the end of the previous round disabled the button again, so
        // each round also checks the one before it.
        ASSERT_FALSE(d.befehl(3)->isEnabled());
        toggle(control);
        EXPECT_TRUE(d.befehl(3)->isEnabled());
        // Orientation and corner move the bar.
        EXPECT_EQ(d.relayout(), qobject_cast<QRadioButton*>(control) != nullptr);
        press(d.befehl(3));
    }
    d.hide();
}

TEST_F(AssistiveTest, DecryptionAndKeyOptionsTakeEffectWhenToggled)
{
    DecryptWindow dw(desktop, handover, tasks, settings, state.programDir);
    dw.zieltext()->setText(QStringLiteral("ziel.txt"));
    // Each box is switched on and off again by itself, which shows that either one alone locks the
    // target field and its button, and that clearing it frees both.
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        toggle(dw.decheck(i));
        EXPECT_FALSE(dw.zieltext()->isEnabled());
        EXPECT_FALSE(dw.befehl(7)->isEnabled());
        toggle(dw.decheck(i));
        EXPECT_TRUE(dw.zieltext()->isEnabled());
        EXPECT_TRUE(dw.befehl(7)->isEnabled());
    }

    // The keys window is given this list's dialogs, so the list is declared first and destroyed
    // last.
    KeyListWindow keyList{state, desktop, tasks, helpFile};
    KeysWindow kw(
        state, desktop, handover, tasks, keyList.dialogs(), [] { return std::string(); }, helpFile);
    toggle(kw.pgpcheck(1));
    press(kw.kbefehl(9));
    toggle(kw.pgpcheck(0));
    press(kw.kbefehl(9));
    // Two presses must give exactly one reviewed command and one started directly. Both lists are
    // matched in full, so two commands on the same path would fail.
    EXPECT_THAT(reviewed, ElementsAre("-h"));
    EXPECT_THAT(desktop.started, ElementsAre("/opt/z/dospgp.bat -h"));
}

// Every window the program shows, made as the program makes them.
std::vector<std::unique_ptr<QWidget>> everyWindow(AppState& state, ScriptedDesktop& desktop, TaskWindows& tasks,
                                                  Settings& settings, TooltipSwitch& tooltips,
                                                  CommandHandover& handover, const std::string& helpFile,
                                                  KeyListWindow& keyList)
{
    // The caller's keyList only lends its dialogs to the keys window and must outlive the result;
    // the list window among the results is a separate one.
    std::vector<std::unique_ptr<QWidget>> windows;
    windows.push_back(std::make_unique<MainWindow>(state, desktop));
    windows.push_back(std::make_unique<EncryptWindow>(desktop, settings, handover, tasks, state.programDir,
                                                      [] { return std::string(); }));
    windows.push_back(std::make_unique<DecryptWindow>(desktop, handover, tasks, settings, state.programDir));
    windows.push_back(std::make_unique<KeysWindow>(
        state, desktop, handover, tasks, keyList.dialogs(), [] { return std::string(); }, helpFile));
    windows.push_back(std::make_unique<KeyListWindow>(state, desktop, tasks, helpFile));
    windows.push_back(std::make_unique<SettingsDialog>(
        state, settings, desktop, tooltips, tasks, [] {}, helpFile));
    windows.push_back(std::make_unique<ReviewWindow>(desktop, handover, tasks, helpFile));
    windows.push_back(std::make_unique<AboutWindow>(desktop, helpFile));
    return windows;
}

// Checks two things over all windows: texts for the tooltip engine sit in the "tag" property and
// never in Qt's own tooltip, and no two buttons within a window are announced alike.
TEST_F(AssistiveTest, NoWidgetOfAnyWindowCarriesAQtToolTipAndButtonsAreToldApart)
{
    KeyListWindow keyList{state, desktop, tasks, helpFile};
    int tags = 0;
    for (const std::unique_ptr<QWidget>& w :
         everyWindow(state, desktop, tasks, settings, tooltips, handover, helpFile, keyList)) {
        SCOPED_TRACE(w->objectName().toStdString());
        for (QWidget* child : w->findChildren<QWidget*>()) {
            EXPECT_TRUE(child->toolTip().isEmpty()) << child->objectName().toStdString();
            // The comparison's bool adds 1 for each widget with a tag. The total is checked at the
            // end, so that dropping the tags altogether cannot satisfy the test.
            tags += child->property("tag").isValid();
        }

        // Name and description together say which control a button is.
        std::set<std::pair<QString, QString>> seen;
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
            ASSERT_NE(a, nullptr);
            const auto said = std::make_pair(a->text(QAccessible::Name), a->text(QAccessible::Description));
            EXPECT_FALSE(said.first.isEmpty()) << b->objectName().toStdString();
            // A shared name is allowed if the description differs, as it may for the two
            // "Verzeichnis..." buttons of the settings dialog. The set is made anew for each
            // window, so every window can have its own "OK".
            EXPECT_TRUE(seen.insert(said).second)
                << b->objectName().toStdString() << " sounds like another: " << said.first.toStdString();
        }
    }
    EXPECT_GE(tags, 10 + 3 + 3 + 14) << "the tags are still there for the engine";
}

// The bar, the settings dialog, the about window and the help: every control
// a screen reader can land on has a name of its own, and no window is a "filler".
TEST_F(AssistiveTest, EachControlOfTheAppWindowsHasANameOfItsOwn)
{
    // The help viewer has to stay last, because the end of the test takes the last window for it.
    std::vector<std::unique_ptr<QWidget>> windows;
    windows.push_back(std::make_unique<MainWindow>(state, desktop));
    windows.push_back(std::make_unique<SettingsDialog>(
        state, settings, desktop, tooltips, tasks, [] {}, helpFile));
    windows.push_back(std::make_unique<AboutWindow>(desktop, helpFile));
    windows.push_back(std::make_unique<HelpViewer>(desktop, ""));
    for (const std::unique_ptr<QWidget>& w : windows) {
        SCOPED_TRACE(w->objectName().toStdString());
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(w.get());
        ASSERT_NE(window, nullptr);
        // Client is the role Qt gives a plain widget that sets none, and AT-SPI passes it on as a
        // filler.
        EXPECT_NE(window->role(), QAccessible::Client) << "shown as a filler";
        std::map<QString, QString> names;
        for (QWidget* child : w->findChildren<QWidget*>()) {
            // Tests a bit of the policy: NoFocus (0) and TabFocus (1) lack it and are skipped,
            // while ClickFocus (2) and StrongFocus (11) have it.
            if (!(child->focusPolicy() & Qt::ClickFocus))
                continue;
            const QString name = QAccessible::queryAccessibleInterface(child)->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty()) << child->objectName().toStdString();
            // The ampersand only marks the shortcut letter, so a caption such as "&OK" must be
            // announced as "OK".
            EXPECT_FALSE(name.contains(QLatin1Char('&'))) << name.toStdString();
            // For a name already taken, emplace inserts nothing and returns the existing entry,
            // which lets the message name both controls.
            const auto [earlier, fresh] = names.emplace(name, child->objectName());
            EXPECT_TRUE(fresh) << child->objectName().toStdString() << " and " << earlier->second.toStdString()
                               << " are both called " << name.toStdString();
        }
    }
    // The cast is unchecked and relies on the order in which the windows were added above.
    HelpViewer& help = static_cast<HelpViewer&>(*windows.back());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&help)->role(), QAccessible::Window);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(help.suchtext()->parentWidget())->role(), QAccessible::Grouping);
}

TEST_F(AssistiveTest, TheBarIsAToolBar)
{
    MainWindow bar(state, desktop);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::ToolBar);
    // The number must match exactly, so any further child that the bar exposes to assistive
    // technology fails here.
    EXPECT_EQ(a->childCount(), kBarButtonCount);
}

} // namespace
} // namespace zifran
