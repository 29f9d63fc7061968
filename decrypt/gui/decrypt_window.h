#pragma once

#include "core/gui/conducted_window.h"
#include "core/help_topics.h"
#include "core/settings.h"
#include "decrypt/decrypt_command.h"
#include "core/task_windows.h"
#include "pgp/runner.h"
#include "platform/desktop.h"

#include <map>
#include <string>

class QCheckBox;
class QFrame;
class QGroupBox;
class QVBoxLayout;
class QLineEdit;
class QPushButton;

namespace zifran {

// The decryption window `decrypt`: a PGP file, an optional target and two
// options become PGP's arguments. Created once, then only hidden and shown,
// so its fields keep their contents until "Abbrechen" clears them.
class DecryptWindow : public ConductedWindow {
    Q_OBJECT
public:
    DecryptWindow(Desktop& desktop, CommandHandover& handover, TaskWindows& taskWindows, Settings settings,
                  std::string programDir);

    QLineEdit* dattext() const { return m_dattext; }
    QLineEdit* zieltext() const { return m_zieltext; }
    // 1 "&Entschlüsseln", 2 "&Abbrechen", 3 "&PGP-Befehl...", 5 "&Standard",
    // 6/9 "Starten"/"Ansehen" of the source, 7/10 those of the target.
    QPushButton* befehl(int index) const { return m_befehl.at(index); }
    // Picture buttons: 0 source, 4 target, 8 target text to the clipboard.
    QPushButton* button(int index) const { return m_button.at(index); }
    // 0 "Recover File Name", 1 "For Eyes only".
    QCheckBox* decheck(int index) const { return m_decheck[index]; }

    void showWindow();
    // Run starts the command, Show puts it into the review window first.
    void runDecryption(HandoverMode mode);
    void loadDecryptDefaults();

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls();
    QPushButton* addCommand(int index, const QString& caption, Topic help, QWidget* parent);
    QPushButton* addPicture(int index, const QString& tag, const char* icon, QWidget* parent);
    void sizeFileRow(QWidget* caption, QFrame* field, int view, int start, int row);
    void buildSourceRows(QFrame* panel, QVBoxLayout* into, int row);
    void buildTargetRows(QFrame* panel, QVBoxLayout* into, int row);
    QGroupBox* buildOptions(QFrame* panel);
    void buildCommandRow(QFrame* panel, int row);
    void setReadingOrder();
    void connectControls();
    void chooseSource();
    void chooseTarget();
    void cancel();
    // A path field's text with "~" read as a shell does.
    std::string path(const QLineEdit* field) const;
    // The enabling rules: source buttons, target buttons, and the options
    // that make PGP choose the target itself.
    void enableSourceButtons();
    void enableTargetButtons();
    void applyOptionRule();

    Desktop& m_desktop;
    CommandHandover& m_handover;
    Settings m_settings;
    std::string m_programDir;
    QLineEdit* m_dattext = nullptr;
    QLineEdit* m_zieltext = nullptr;
    std::map<int, QPushButton*> m_befehl;
    std::map<int, QPushButton*> m_button;
    QCheckBox* m_decheck[2] = {nullptr, nullptr};
    TargetPrefill m_prefill;
};

} // namespace zifran
