#pragma once

#include "core/app_state.h"
#include "core/gui/conducted_window.h"
#include "core/key_picker.h"
#include "core/task_windows.h"
#include "keys/gui/key_list_window.h"
#include "keys/key_dialogs.h"
#include "pgp/runner.h"
#include "platform/desktop.h"

#include <map>
#include <string>
#include <vector>

class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zifran {

// The key management window `keys`: eleven PGP key commands on a ring and,
// for most of them, a key. Opened modeless from the bar; made once, then
// hidden and shown. The key comes from the key picker, the file dialogs
// from the key list window.
class KeysWindow : public ConductedWindow {
    Q_OBJECT
public:
    KeysWindow(AppState& state, Desktop& desktop, CommandHandover& handover, TaskWindows& taskWindows,
               KeyFileDialogs& dialogs, KeyPicker pickKeys, std::string helpFile);

    QLineEdit* keytext() const { return m_keytext; }
    QLineEdit* idText() const { return m_idText; }
    // 1 to 11.
    QPushButton* kbefehl(int index) const { return m_commands.at(index); }
    // 0 "&Hilfe...", 2 "&Abbrechen", 6 "&P".
    QPushButton* befehl(int index) const;
    // 0 ring dialog, 1 key picker.
    QPushButton* button(int index) const { return index == 0 ? m_ringButton : m_keyButton; }
    QRadioButton* pgpcheck(int index) const { return index == 0 ? m_run : m_show; }

    void showFromBar();
    void setVisible(bool visible) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void activated() override;

private:
    QGroupBox* buildRingAndKey();
    QFrame* buildCommands();
    QHBoxLayout* buildBottomRow();
    std::vector<QPushButton*> commandsInOrder() const;
    void setButtonRoles();
    void setReadingOrder();
    void connectControls();
    void chooseRing();
    void pickKey();

    AppState& m_state;
    Desktop& m_desktop;
    CommandHandover& m_handover;
    KeyFileDialogs& m_dialogs;
    KeyPicker m_pickKeys;
    std::string m_helpFile;
    bool m_focused = false;

    QGroupBox* m_ringFrame = nullptr;
    QLineEdit* m_keytext;
    QLineEdit* m_idText;
    std::map<int, QPushButton*> m_commands;
    QPushButton* m_standard;
    QPushButton* m_ringButton;
    QPushButton* m_keyButton;
    QPushButton* m_help;
    QPushButton* m_cancel;
    QRadioButton* m_run;
    QRadioButton* m_show;
};

} // namespace zifran
