#pragma once

#include "core/app_state.h"
#include "core/gui/conducted_window.h"
#include "core/settings.h"
#include "core/task_windows.h"
#include "platform/desktop.h"
#include "settings/settings_dialog_logic.h"
#include "tooltip/tooltip.h"

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QGroupBox;
class QVBoxLayout;
class QWidget;
class QPushButton;
class QRadioButton;

namespace zifran {

// The settings dialog `Einstell`, "Grundeinstellungen": made anew for every
// opening, filled from the stored settings, and written back in one pass by
// "&OK" or "&Übernehmen".
class SettingsDialog : public ConductedWindow {
    Q_OBJECT
public:
    // arrangeBar re-arranges the main bar from the stored settings.
    SettingsDialog(const AppState& state, const Settings& settings, Desktop& desktop, TooltipSwitch& tooltips,
                   TaskWindows& taskWindows, std::function<void()> arrangeBar, std::string helpFile);

    // Fills every control as a click would, disables "&Übernehmen" and shows
    // the dialog modeless.
    void loadSettingsDialog();
    void saveSettings();

    // The values the controls hold now.
    SettingsChoices choices() const;
    const PendingDirectories& pendingDirectories() const { return m_pending; }
    bool relayout() const { return m_relayout; }

    QRadioButton* enoption(int i) const { return m_enoption.at(static_cast<size_t>(i)); }
    QCheckBox* encheck(int i) const { return m_encheck.at(static_cast<size_t>(i)); }
    QCheckBox* decheck(int i) const { return m_decheck.at(static_cast<size_t>(i)); }
    QCheckBox* gcheck(int i) const { return m_gcheck.at(static_cast<size_t>(i)); }
    QCheckBox* tipCheck() const { return m_tipCheck; }
    QCheckBox* pgpcheck() const { return m_pgpcheck; }
    QRadioButton* richtOption(int i) const { return m_richtOption.at(static_cast<size_t>(i)); }
    QRadioButton* eckeoption(int i) const { return m_eckeoption.at(static_cast<size_t>(i)); }
    // 0 "&Hilfe...", 1 "&Abbrechen", 2 "&OK", 3 "&Übernehmen", 4 and 5 "Verzeichnis...".
    QPushButton* befehl(int i) const { return m_befehl.at(static_cast<size_t>(i)); }

private:
    void build();
    void buildEncryptFrame(QVBoxLayout* root);
    void buildDecryptFrame(QVBoxLayout* root);
    void buildPgpFrame(QVBoxLayout* root);
    void buildLowerPanel(QVBoxLayout* root);
    QGroupBox* buildOwnFrame(QWidget* lower);
    QGroupBox* buildPositionFrame(QWidget* lower);
    void buildCommandRow(QVBoxLayout* root);
    void connectControls();
    void befehlClicked(int index);
    void changed();
    void methodClicked();
    void layoutClicked();
    void askDirectory(DirectoryKind which);

    const AppState& m_state;
    Settings m_settings;
    Desktop& m_desktop;
    TaskWindows& m_taskWindows;
    std::string m_helpFile;
    StoredSettingsTarget m_target;
    PendingDirectories m_pending;
    bool m_relayout = false;

    std::array<QRadioButton*, 3> m_enoption{};
    std::array<QCheckBox*, 3> m_encheck{};
    std::array<QCheckBox*, 2> m_decheck{};
    std::array<QCheckBox*, 4> m_gcheck{};
    QCheckBox* m_tipCheck = nullptr;
    QCheckBox* m_pgpcheck = nullptr;
    std::array<QRadioButton*, 2> m_richtOption{};
    std::array<QRadioButton*, 4> m_eckeoption{};
    std::array<QPushButton*, 6> m_befehl{};
};

} // namespace zifran
