#pragma once

#include "core/app_state.h"
#include "core/gui/conducted_window.h"
#include "core/task_windows.h"
#include "keys/awaited_listing.h"
#include "keys/key_dialogs.h"
#include "keys/key_list.h"
#include "keys/key_reader.h"
#include "keys/gui/key_rows_model.h"
#include "platform/desktop.h"

#include <QItemSelection>

#include <functional>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QFrame;
class QLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;

namespace zifran {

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
    // The search field "Suchen:" above the list.
    QLineEdit* suchtext() const { return m_suchtext; }
    // 0 re-read, 1 accept, 2 cancel, 4 all, 5 none, 6 standard ring.
    QPushButton* befehl(int index) const;
    // 0: the ring dialog.
    QPushButton* button(int) const { return m_ringButton; }

    // "ok" after "&Übernehmen", empty otherwise.
    const std::string& resultTag() const { return m_resultTag; }
    // The ring and key file dialogs, which the key management window borrows.
    KeyFileDialogs& dialogs() { return m_dialogs; }
    const KeyList& keyList() const { return m_list; }

    // Shows the window modally; "0x" + key ID + " " for each marked key.
    std::string pickKeys();

    // The list's context menu (by mouse, Menu key or Shift+F10).
    void showSortMenu(const QPoint& globalPos);
    // The sort menu while it is open.
    QMenu* openSortMenu() const { return m_sortMenu; }

protected:
    void activated() override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The layout, top to bottom.
    QFrame* buildPanel();
    QLayout* buildRingBlock(QFrame* panel);
    QLayout* buildSearchRow(QFrame* panel);
    QWidget* buildList(QFrame* panel);
    QLayout* buildCountRow(QFrame* panel);
    QLayout* buildBottomRow();
    void arrangeWindow(QFrame* panel, std::initializer_list<std::variant<QLayout*, QWidget*>> parts,
                       QLayout* bottomRow);
    void setFocusOrder();
    void connectControls();

    void readRing(const std::string& ring, bool carryMarks = false);
    void present(const KeyListView& view);
    void take(KeyListView& view);
    void refreshRows();
    void showMarks();
    void showCounts();
    void setCount(int index, const QString& text);
    void markedFromView(const QItemSelection& selected, const QItemSelection& deselected);
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void updateMarked();
    void standardRing();
    void chooseRing();
    void markAll();
    void markNone();
    void doubleClicked(const QModelIndex& index);
    void takeOver();
    bool unusableTakenAnyway();
    void cancel();
    void sortBy(KeySort sort);
    void searchChanged(const QString& text);
    void listingEnded(const std::string& listing, int status);

    AppState& m_state;
    Desktop& m_desktop;
    TaskWindows& m_taskWindows;
    KeyReader m_reader;
    KeyFileDialogs m_dialogs;
    KeyList m_list;
    std::string m_resultTag;
    std::string m_keyCount; // the reader's count of keys
    bool m_single = false;
    bool m_readThisShowing = false;
    bool m_showingMarks = false; // the view's selection follows the list's marks (showMarks)

    // keyliste.bat is making this listing; the list fills itself when it has ended.
    AwaitedListing m_awaited;
    QMenu* m_sortMenu = nullptr;

    QLineEdit* m_keytext = nullptr;
    QLineEdit* m_suchtext = nullptr;
    QLabel* m_count[2] = {};
    QListView* m_liste = nullptr;
    QListView* m_liste2 = nullptr;
    KeyRowsModel* m_rows;
    KeyRowsModel* m_ids;
    QPushButton* m_reread = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_all = nullptr;
    QPushButton* m_none = nullptr;
    QPushButton* m_standard = nullptr;
    QPushButton* m_ringButton = nullptr;
};

// What the key picker of the encryption and key management windows runs.
std::string PickKeysFromList(KeyListWindow& window);

} // namespace zifran
