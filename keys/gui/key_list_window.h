#pragma once

#include "core/app_state.h"
#include "core/gui/window_conduct.h"
#include "core/task_windows.h"
#include "keys/key_dialogs.h"
#include "keys/key_reader.h"
#include "platform/desktop.h"

#include <QAbstractListModel>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace zifran {

// The rows of `Liste` or `Liste2`, held as UTF-8 and turned into text only
// for the rows the view asks for, so a ring of 100,000 keys fills in one step.
class KeyRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<std::string> rows);
    const std::vector<std::string>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<std::string> m_rows;
};

// The key list window `keyliste`: the keys of one public ring, from which the
// user marks recipients or the key for a key command. Shown only modally,
// through PickKeysFromList; made once, then hidden and shown.
class KeyListWindow : public ConductedWindow {
    Q_OBJECT
public:
    KeyListWindow(AppState& state, Desktop& desktop, TaskWindows& taskWindows, std::string helpFile);

    QLineEdit* keytext() const { return m_keytext; }
    QLabel* zahlanzeige(int index) const { return m_count[index]; }
    QListView* liste() const { return m_liste; }
    QListView* liste2() const { return m_liste2; }
    // 0 re-read, 1 accept, 2 cancel, 4 all, 5 none, 6 standard ring.
    QPushButton* befehl(int index) const;
    // 0: the ring dialog.
    QPushButton* button(int) const { return m_ringButton; }

    // "ok" after "&Übernehmen", empty otherwise.
    const std::string& resultTag() const { return m_resultTag; }
    // The ring and key file dialogs, which the key management window borrows.
    KeyFileDialogs& dialogs() { return m_dialogs; }

    // Shows the window modally; "0x" + key ID + " " for each marked key.
    std::string pickKeys();

protected:
    void activated() override;
    void hideEvent(QHideEvent* event) override;

private:
    void readRing(const std::string& ring);
    void present(const KeyListView& view);
    void take(KeyListView& view);
    std::vector<std::size_t> markedRows() const;
    void selectionChanged();
    void updateMarked();
    void standardRing();
    void chooseRing();
    void markAll();
    void markNone();
    void doubleClicked(const QModelIndex& index);
    void takeOver();
    void cancel();

    AppState& m_state;
    Desktop& m_desktop;
    TaskWindows& m_taskWindows;
    KeyReader m_reader;
    KeyFileDialogs m_dialogs;
    std::string m_resultTag;
    bool m_single = false;
    bool m_readThisShowing = false;
    bool m_quiet = false; // the selection rule waits while the window itself changes the marks

    QLineEdit* m_keytext;
    QLabel* m_count[2];
    QListView* m_liste;
    QListView* m_liste2;
    KeyRowsModel* m_rows;
    KeyRowsModel* m_ids;
    QPushButton* m_reread;
    QPushButton* m_accept;
    QPushButton* m_cancel;
    QPushButton* m_all;
    QPushButton* m_none;
    QPushButton* m_standard;
    QPushButton* m_ringButton;
};

// What the encryption and key management windows call: the key picker.
using KeyPicker = std::function<std::string()>;
std::string PickKeysFromList(KeyListWindow& window);

} // namespace zifran
