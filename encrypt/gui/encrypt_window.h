#pragma once

#include "core/gui/conducted_window.h"
#include "core/key_picker.h"
#include "core/settings.h"
#include "core/task_windows.h"
#include "encrypt/compose_encrypt.h"
#include "pgp/runner.h"
#include "platform/desktop.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QGridLayout;
class QGroupBox;
class QMimeData;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zifran {

// The encryption window `encrypt`: a file, its recipients and the options,
// handed to PGP through dospgp.bat. Created once, then only hidden and shown.
class EncryptWindow : public ConductedWindow {
    Q_OBJECT
public:
    EncryptWindow(Desktop& desktop, Settings settings, CommandHandover& handover, TaskWindows& taskWindows,
                  std::string programDir, KeyPicker pickKeys = {});

    void setKeyPicker(KeyPicker pickKeys) { m_pickKeys = std::move(pickKeys); }

    QLineEdit* dattext() const { return m_dattext; }
    QLineEdit* idtext() const { return m_idtext; }
    // 1 "Starten", 2 "&Standard", 4 "Ansehen", 10 "&PGP-Befehl...", 11 "&Abbrechen", 12 "&Verschlüsseln".
    QPushButton* befehl(int index) const;
    // 0 "Empfänger auswählen", 3 clipboard, 13 "Datei zum Verschlüsseln auswählen".
    QPushButton* button(int index) const;
    QCheckBox* kCheck(int index) const { return m_kCheck[static_cast<size_t>(index)]; }
    QRadioButton* kOption(int index) const { return m_kOption[static_cast<size_t>(index)]; }

    // From the bar: modeless, keeping the fields.
    void showFromBar();
    // A file from the command line or a drop.
    void setFile(const std::string& path);

    // The method and the boxes from the stored defaults.
    void loadEncryptDefaults();
    void updateEncryptButtons();

protected:
    void activated() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void build();
    // The two file rows in a grid that takes the options below them.
    QGridLayout* buildFileRows(QFrame* rahmen);
    QGroupBox* buildOptions(QFrame* rahmen);
    void buildCommandRow(QFrame* rahmen);
    void setReadingOrder();
    void connectControls();
    void selectMethod(int method);
    void applyOptionRules();
    void fileChanged();
    void encrypt(HandoverMode mode);
    void chooseFile();
    void pickRecipients();
    void takeClipboard();
    // After the clipboard's text went through PGP: the result back into the clipboard.
    Desktop::ProgramEnded resultToClipboard();
    void tellResult(const std::string& note);
    void cancel();
    EncryptChoices choices() const;
    // The file field's text with "~" read as a shell does.
    std::string filePath() const;
    // The local files of a drag from the file manager; empty for anything else.
    static std::vector<std::string> droppedFiles(const QMimeData* mime);
    void takeDrop(const std::vector<std::string>& files);

    Desktop& m_desktop;
    Settings m_settings;
    CommandHandover& m_handover;
    std::string m_programDir;
    KeyPicker m_pickKeys;

    QLineEdit* m_dattext = nullptr;
    QLineEdit* m_idtext = nullptr;
    QPushButton* m_chooseFile = nullptr; // button(13)
    QPushButton* m_clipboard = nullptr;  // button(3)
    QPushButton* m_recipients = nullptr; // button(0)
    QPushButton* m_start = nullptr;      // befehl(1)
    QPushButton* m_view = nullptr;       // befehl(4)
    QPushButton* m_encrypt = nullptr;    // befehl(12)
    QPushButton* m_command = nullptr;    // befehl(10)
    QPushButton* m_cancel = nullptr;     // befehl(11)
    QPushButton* m_defaults = nullptr;   // befehl(2)
    std::array<QCheckBox*, 3> m_kCheck{};
    std::array<QRadioButton*, 3> m_kOption{};
    // Where the focus goes at the next activation instead of dattext.
    QLineEdit* m_focusOnActivation = nullptr;
};

} // namespace zifran
