#include "keys/gui/key_list_window.h"

#include "core/gui/panels.h"
#include "core/gui/placement.h"
#include "core/help_topics.h"
#include "core/settings.h"
#include "platform/gui/context_menu_key.h"
#include "keys/key_listing.h"
#include "platform/file_system.h"
#include "platform/gui/help_key.h"
#include "platform/gui/qt_text.h"
#include "platform/gui/twips.h"
#include "platform/text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QPointer>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zifran {

namespace {

// Free heap pages go back to the system. glibc keeps them otherwise: after
// the first big buffer is freed it serves big buffers from the heap too.
void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// The window as assistive technology walks it, with the sort menu while it
// is open: a popup is no child of the application, so the menu would stand
// outside the tree, though its parent is this window.
class KeyListAccessible : public QAccessibleWidget {
public:
    explicit KeyListAccessible(KeyListWindow* window) : QAccessibleWidget(window, QAccessible::Dialog) {}

    int childCount() const override { return QAccessibleWidget::childCount() + (menu() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override
    {
        if (menu() && index == QAccessibleWidget::childCount())
            return QAccessible::queryAccessibleInterface(menu());
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child && menu() && child->object() == menu())
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    QMenu* menu() const { return static_cast<KeyListWindow*>(widget())->openSortMenu(); }
};

QAccessibleInterface* keyListAccessible(const QString&, QObject* object)
{
    if (auto* window = qobject_cast<KeyListWindow*>(object))
        return new KeyListAccessible(window);
    return nullptr;
}

QLabel* countPanel(const QString& name, const QString& accessibleName, QWidget* parent)
{
    auto* panel = new QLabel(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    panel->setMinimumWidth(pixelsX(700));
    panel->setAccessibleName(accessibleName);
    return panel;
}

QPushButton* commandButton(const QString& name, const QString& caption, QWidget* parent)
{
    return CommandButton(name, caption, topic::KeyList, parent);
}

QPushButton* pictureButton(const QString& name, const QString& tag, QWidget* parent)
{
    PictureLook look;
    look.icon = parent->style()->standardIcon(QStyle::SP_DirOpenIcon);
    look.size = QSize(pixelsX(390), pixelsY(330));
    return PictureButton(name, tag, topic::KeyList, look, parent);
}

} // namespace

KeyListWindow::KeyListWindow(AppState& state, Desktop& desktop, TaskWindows& taskWindows, std::string helpFile)
    : ConductedWindow(QStringLiteral("keyliste"), QStringLiteral("Schlüsselliste"),
                      Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_state(state), m_desktop(desktop), m_taskWindows(taskWindows), m_reader(state, desktop),
      m_dialogs(desktop, state), m_rows(new KeyRowsModel(m_list, KeyRowsModel::Column::DisplayText, this)),
      m_ids(new KeyRowsModel(m_list, KeyRowsModel::Column::KeyId, this))
{
    static const bool accessible = (QAccessible::installFactory(keyListAccessible), true);
    (void)accessible;
    QFrame* panel = buildPanel();
    QLayout* ringBlock = buildRingBlock(panel);
    QLayout* searchRow = buildSearchRow(panel);
    QWidget* list = buildList(panel);
    QLayout* countRow = buildCountRow(panel);
    QLayout* bottomRow = buildBottomRow();
    arrangeWindow(panel, {ringBlock, searchRow, list, countRow}, bottomRow);

    setCommandButtons({m_reread, m_accept, m_cancel, m_all, m_none, m_standard, m_ringButton}, m_accept, m_cancel);
    setFocusOrder();
    setHelp(m_desktop, std::move(helpFile));
    connectControls();

    setOuterSizeTwips(7104, 3876);
    setPlacement([&desktop](QWidget& w) { CenterOnScreen(w, desktop); });
    setTaskWindow(taskWindows, TaskWindow::KeyList);
}

// All visible controls but the two bottom buttons sit on this panel.
QFrame* KeyListWindow::buildPanel()
{
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel3D1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return panel;
}

// The ring's caption; "&P", the ring field and the folder button; the re-read button.
QLayout* KeyListWindow::buildRingBlock(QFrame* panel)
{
    const QString ringCaption = QStringLiteral("Öffentlicher Schlüsselbund:");
    QLabel* ringPanel = CaptionPanel(QStringLiteral("Panel3D2(1)"), QStringLiteral("Öffentlicher Schlüssel&bund:"),
                                     panel, {.filled = false});
    m_standard = commandButton(QStringLiteral("befehl(6)"), QStringLiteral("&P"), panel);
    SetTag(*m_standard, QStringLiteral("Standardschlüsselbund"));
    m_standard->setAccessibleName(QStringLiteral("Standardschlüsselbund"));
    m_standard->setFixedSize(pixelsX(360), pixelsY(330));
    m_keytext = new QLineEdit;
    m_keytext->setObjectName(QStringLiteral("keytext"));
    m_keytext->setFrame(false);
    m_keytext->setAccessibleName(ringCaption);
    SetHelpContext(*m_keytext, topic::Decrypt);
    ringPanel->setBuddy(m_keytext);
    QFrame* keyPanel = SunkenPanel(QStringLiteral("Panel3D3(2)"), m_keytext, panel);
    m_ringButton = pictureButton(QStringLiteral("button(0)"), QStringLiteral("Schlüsselbund auswählen"), panel);

    m_reread = commandButton(QStringLiteral("befehl(0)"), QStringLiteral("Schlüsselbund neu anzeigen..."), panel);

    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(m_standard);
    row->addWidget(keyPanel, 1);
    row->addWidget(m_ringButton);
    auto* block = new QVBoxLayout;
    block->setSpacing(3);
    block->addWidget(ringPanel);
    block->addLayout(row);
    block->addWidget(m_reread);
    return block;
}

// "Suchen:" and its field, right above the list.
QLayout* KeyListWindow::buildSearchRow(QFrame* panel)
{
    const QString caption = QStringLiteral("Suchen:");
    QLabel* label = CaptionPanel(QStringLiteral("suchtitel"), QStringLiteral("Such&en:"), panel, {.filled = false});
    m_suchtext = new QLineEdit;
    m_suchtext->setObjectName(QStringLiteral("suchtext"));
    m_suchtext->setFrame(false);
    m_suchtext->setAccessibleName(caption);
    SetHelpContext(*m_suchtext, topic::KeyList);
    m_suchtext->installEventFilter(this);
    label->setBuddy(m_suchtext);
    QFrame* fieldPanel = SunkenPanel(QStringLiteral("suchfeld"), m_suchtext, panel);

    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(label);
    row->addWidget(fieldPanel, 1);
    return row;
}

// `Liste` in its sunken panel, and the hidden `Liste2` beside it.
QWidget* KeyListWindow::buildList(QFrame* panel)
{
    m_liste = new QListView;
    m_liste->setObjectName(QStringLiteral("Liste"));
    m_liste->setModel(m_rows);
    m_liste->setItemDelegate(new KeyRowDelegate(m_liste));
    m_liste->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_liste->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_liste->setUniformItemSizes(true);
    m_liste->setFrameShape(QFrame::NoFrame);
    m_liste->setAccessibleName(QStringLiteral("Schlüssel des Schlüsselbunds"));
    m_liste->setContextMenuPolicy(Qt::CustomContextMenu);
    m_liste->viewport()->installEventFilter(this);
    SetHelpContext(*m_liste, topic::KeyList);
    QFrame* listPanel = SunkenPanel(QStringLiteral("Panel3D2(0)"), m_liste, panel);
    // Never shown: it only holds the key IDs, row for row.
    m_liste2 = new QListView(this);
    m_liste2->setObjectName(QStringLiteral("Liste2"));
    m_liste2->setModel(m_ids);
    m_liste2->setAccessibleName(QStringLiteral("Schlüsselkennungen"));
    m_liste2->hide();
    return listPanel;
}

// "Schlüssel:" and "Markiert:" with their counts, "A&lle" and "&Keiner".
QLayout* KeyListWindow::buildCountRow(QFrame* panel)
{
    // Alt+S goes to the keys themselves.
    QLabel* keysCaption =
        CaptionPanel(QStringLiteral("Panel3D3(0)"), QStringLiteral("&Schlüssel:"), panel, {.filled = false});
    keysCaption->setBuddy(m_liste);
    m_count[0] = countPanel(QStringLiteral("zahlanzeige(0)"), QStringLiteral("Schlüssel:"), panel);
    QLabel* markedCaption =
        CaptionPanel(QStringLiteral("Panel3D3(1)"), QStringLiteral("Markiert:"), panel, {.filled = false});
    m_count[1] = countPanel(QStringLiteral("zahlanzeige(1)"), QStringLiteral("Markiert:"), panel);
    m_all = commandButton(QStringLiteral("befehl(4)"), QStringLiteral("A&lle"), panel);
    m_all->setAccessibleName(QStringLiteral("Alle markieren"));
    m_none = commandButton(QStringLiteral("befehl(5)"), QStringLiteral("&Keiner"), panel);
    m_none->setAccessibleName(QStringLiteral("Keinen markieren"));

    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(keysCaption);
    row->addWidget(m_count[0]);
    row->addSpacing(pixelsX(120));
    row->addWidget(markedCaption);
    row->addWidget(m_count[1]);
    row->addStretch(1);
    row->addWidget(m_all);
    row->addWidget(m_none);
    return row;
}

// "&Abbrechen" and "&Übernehmen", outside the panel.
QLayout* KeyListWindow::buildBottomRow()
{
    m_cancel = commandButton(QStringLiteral("befehl(2)"), QStringLiteral("&Abbrechen"), this);
    m_accept = commandButton(QStringLiteral("befehl(1)"), QStringLiteral("&Übernehmen"), this);
    // Stays off until updateMarked finds at least one marked key.
    m_accept->setEnabled(false);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addWidget(m_accept);
    return row;
}

// The panel's parts top to bottom, the list taking the height; the bottom row below the panel.
void KeyListWindow::arrangeWindow(QFrame* panel, std::initializer_list<std::variant<QLayout*, QWidget*>> parts,
                                  QLayout* bottomRow)
{
    // The kind of each part decides its height: layouts keep what they need, while a widget gets
    // stretch 1. The list is the only widget passed in, so it takes the spare height; a second one
    // would share it.
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(4, 4, 4, 4);
    panelLayout->setSpacing(3);
    for (const auto& part : parts) {
        if (auto* layout = std::get_if<QLayout*>(&part))
            panelLayout->addLayout(*layout);
        else
            panelLayout->addWidget(std::get<QWidget*>(part), 1);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(panel, 1);
    layout->addLayout(bottomRow);
}

// `Liste` first, then on as the controls stand, left to right, top to
// bottom, round to the search field just before the list.
void KeyListWindow::setFocusOrder()
{
    setTabOrder(m_liste, m_all);
    setTabOrder(m_all, m_none);
    setTabOrder(m_none, m_cancel);
    setTabOrder(m_cancel, m_accept);
    setTabOrder(m_accept, m_standard);
    setTabOrder(m_standard, m_keytext);
    setTabOrder(m_keytext, m_ringButton);
    setTabOrder(m_ringButton, m_reread);
    setTabOrder(m_reread, m_suchtext);
}

void KeyListWindow::connectControls()
{
    connect(m_reread, &QPushButton::clicked, this, [this] { readRing(m_keytext->text().toStdString(), true); });
    connect(m_standard, &QPushButton::clicked, this, &KeyListWindow::standardRing);
    connect(m_ringButton, &QPushButton::clicked, this, &KeyListWindow::chooseRing);
    connect(m_all, &QPushButton::clicked, this, &KeyListWindow::markAll);
    connect(m_none, &QPushButton::clicked, this, &KeyListWindow::markNone);
    connect(m_accept, &QPushButton::clicked, this, &KeyListWindow::takeOver);
    connect(m_cancel, &QPushButton::clicked, this, &KeyListWindow::cancel);
    connect(m_liste, &QListView::doubleClicked, this, &KeyListWindow::doubleClicked);
    connect(m_liste->selectionModel(), &QItemSelectionModel::selectionChanged, this, &KeyListWindow::selectionChanged);
    connect(m_liste, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { showSortMenu(m_liste->viewport()->mapToGlobal(at)); });
    connect(m_suchtext, &QLineEdit::textChanged, this, &KeyListWindow::searchChanged);
    OpenContextMenusWithShiftF10(*this);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] { m_suchtext->setFocus(Qt::ShortcutFocusReason); });
    m_reader.setListingEnded([self = QPointer<KeyListWindow>(this)](const std::string& listing, int status) {
        if (self)
            self->listingEnded(listing, status);
    });
    m_reader.setPresent([this](const KeyListView& view) { present(view); });
}

// The numbers are those in the buttons' object names, such as befehl(4). There is no button 3, so
// 3 gives null like any other unknown number.
QPushButton* KeyListWindow::befehl(int index) const
{
    switch (index) {
    case 0: return m_reread;
    case 1: return m_accept;
    case 2: return m_cancel;
    case 4: return m_all;
    case 5: return m_none;
    case 6: return m_standard;
    default: return nullptr;
    }
}

std::string KeyListWindow::pickKeys()
{
    // A close other than by the two buttons leaves the tag empty.
    m_resultTag.clear();
    // Hiding a window that is still open runs hideEvent, which clears m_readThisShowing. Otherwise
    // activated would take the new showing for one already read and leave the old ring's keys in
    // place.
    if (isVisible())
        hide();
    exec();
    if (m_resultTag != "ok")
        return {};
    // Hiding does not empty m_list, so the marks can still be read here after the window has gone.
    return m_list.references();
}

std::string PickKeysFromList(KeyListWindow& window)
{
    return window.pickKeys();
}

void KeyListWindow::activated()
{
    // Modal, so the window becomes active once per showing; message boxes and
    // dialogs over it must not read the ring again when they close.
    if (m_readThisShowing)
        return;
    m_readThisShowing = true;
    // Settled once for the whole showing. selectionChanged uses it to allow one mark, and
    // unusableTakenAnyway uses it to skip its question.
    m_single = m_taskWindows.isOpen(TaskWindow::KeyManagement);
    // One key is picked in single-selection mode: "all" cannot be meant.
    m_all->setEnabled(!m_single);
    m_liste->setFocus();
    m_keytext->setText(q(m_state.ringPath));
    // Read once the window is on screen: a notice shown while it is still
    // being shown would stand before an invisible window and spoil its size.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The call waits in the event queue, and the window may have been closed before it
            // runs.
            if (isVisible())
                readRing(m_keytext->text().toStdString());
        },
        Qt::QueuedConnection);
}

void KeyListWindow::hideEvent(QHideEvent* event)
{
    m_readThisShowing = false;
    // The next showing reads the ring anew and waits again if it must.
    m_awaited.forget();
    ConductedWindow::hideEvent(event);
}

bool KeyListWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The right button only opens the sort menu: the list never sees it, so
    // it marks nothing and moves no focus entry.
    if (m_liste && watched == m_liste->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
                return true;
            break;
        case QEvent::MouseMove:
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::RightButton)
                return true;
            break;
        default: break;
        }
    }
    // Esc in a search field with text clears it; only an empty field's Esc cancels.
    if (watched == m_suchtext && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !m_suchtext->text().isEmpty()) {
        m_suchtext->clear();
        return true;
    }
    return ConductedWindow::eventFilter(watched, event);
}

void KeyListWindow::readRing(const std::string& ring, bool carryMarks)
{
    // Marks the user set stay on the keys still there when the list that
    // keyliste.bat makes of the same ring fills itself.
    const bool sameRing = text::toUpper(ring) == text::toUpper(m_keytext->text().toStdString());
    std::vector<std::string> marks = carryMarks && sameRing ? m_list.markedKeyIds() : std::vector<std::string>();
    m_awaited.forget();

    KeyListView view;
    view.keytext = m_keytext->text().toStdString();
    view.keyCount = m_count[0]->text().toStdString();
    view.markedCount = m_count[1]->text().toStdString();
    m_list.setSort(KeySortFromSetting(Settings(m_state.iniFile).read(setting::Sortierung)));
    // The old keys go before the new ones come, so that the new listing
    // takes the old one's memory instead of growing the heap beside it.
    m_list.clear();
    refreshRows();
    m_reader.readKeyRing(view, ring);
    take(view);
    // The read's buffers (the listing's bytes, the parse's working copies)
    // are free again but stay resident in the heap, as does each later
    // read's: they go back to the system once the list has been painted.
    QTimer::singleShot(0, this, [] { releaseFreedMemory(); });
    if (!m_reader.startedListing().empty())
        m_awaited.await({m_reader.startedListing(), view.keytext, std::move(marks)});
}

// keyliste.bat has ended: the list fills itself from what PGP made, or says
// why PGP made nothing usable.
void KeyListWindow::listingEnded(const std::string& listing, int status)
{
    std::optional<AwaitedListing::Wait> wait = isVisible() ? m_awaited.ended(listing) : std::nullopt;
    if (!wait) {
        if (status != 0)
            m_reader.distrustListing(listing);
        return;
    }
    KeyListView view;
    view.keytext = wait->ring;
    if (!m_reader.listingIsUsable(view, listing, status)) {
        take(view);
        return;
    }
    readRing(wait->ring);
    if (m_awaited.awaiting()) {
        m_awaited.carryMarks(std::move(wait->marks));
    } else if (!wait->marks.empty()) {
        m_list.markKeyIds(wait->marks);
        refreshRows();
        if (m_list.markedCount() != 0)
            updateMarked();
    }
}

void KeyListWindow::present(const KeyListView& view)
{
    // A box comes next. It belongs over this window, which the window manager
    // may not have made the active one yet right after showing it.
    if (isVisible() && QApplication::activeWindow() != this)
        QApplication::setActiveWindow(this);
    // take moves the lists out of the view it gets, so the reader's own view is spared by working
    // on a copy.
    KeyListView copy = view;
    take(copy);
}

void KeyListWindow::take(KeyListView& view)
{
    m_keytext->setText(q(view.keytext));
    m_keyCount = view.keyCount;
    KeyListing keys;
    keys.displayTexts = std::move(view.liste);
    keys.keyIds = std::move(view.liste2);
    keys.facts = std::move(view.facts);
    m_list.assign(std::move(keys));
    refreshRows();
    showCounts();
    setCount(1, q(view.markedCount));
}

// Rows anew from the list, with the marks of the keys they show.
void KeyListWindow::refreshRows()
{
    m_rows->refresh();
    m_ids->refresh();
    showMarks();
}

// The list holds the marks; the view shows those of the rows it shows. This is
// the one place the window sets the view's selection, so that selectionChanged
// hears only the user.
void KeyListWindow::showMarks()
{
    QItemSelection marks;
    const std::vector<std::uint32_t>& shown = m_list.shown();
    for (size_t row = 0; row < shown.size();) {
        if (!m_list.marked(shown[row])) {
            ++row;
            continue;
        }
        size_t end = row;
        while (end + 1 < shown.size() && m_list.marked(shown[end + 1]))
            ++end;
        marks.select(m_rows->index(static_cast<int>(row)), m_rows->index(static_cast<int>(end)));
        row = end + 1;
    }
    m_showingMarks = true;
    m_liste->selectionModel()->select(marks, QItemSelectionModel::ClearAndSelect);
    m_showingMarks = false;
}

// A screen reader reads the number with its caption.
void KeyListWindow::setCount(int index, const QString& text)
{
    static const QString kCaptions[2] = {QStringLiteral("Schlüssel:"), QStringLiteral("Markiert:")};
    m_count[index]->setText(text);
    m_count[index]->setAccessibleName(text.isEmpty() ? kCaptions[index] : kCaptions[index] + QLatin1Char(' ') + text);
}

// "Schlüssel:" says how many keys the search leaves of all.
void KeyListWindow::showCounts()
{
    if (m_list.searchText().empty() || m_keyCount.empty())
        setCount(0, q(m_keyCount));
    else
        setCount(0, QStringLiteral("%1 von %2").arg(m_list.shown().size()).arg(q(m_keyCount)));
}

// Applies only the rows that changed, never the whole selection. A marked key hidden by the search
// has no row and so appears in neither list; copying the view's full selection into m_list would
// lose its mark.
void KeyListWindow::markedFromView(const QItemSelection& selected, const QItemSelection& deselected)
{
    const std::vector<std::uint32_t>& shown = m_list.shown();
    auto apply = [&](const QItemSelection& ranges, bool on) {
        for (const QItemSelectionRange& range : ranges)
            for (int r = range.top(); r <= range.bottom(); ++r)
                if (static_cast<size_t>(r) < shown.size())
                    m_list.setMarked(shown[static_cast<size_t>(r)], on);
    };
    apply(deselected, false);
    apply(selected, true);
}

void KeyListWindow::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (m_showingMarks)
        return;
    markedFromView(selected, deselected);
    if (m_single) {
        // One key at most: the focused one, if the user marked it.
        const QModelIndex focus = m_liste->currentIndex();
        const bool keep = focus.isValid() && m_liste->selectionModel()->isSelected(focus);
        m_list.markAll(false);
        if (keep)
            m_list.setMarked(m_list.shown()[static_cast<size_t>(focus.row())], true);
        showMarks();
    }
    updateMarked();
}

// "Markiert:" counts every marked key, also those the search hides.
void KeyListWindow::updateMarked()
{
    const size_t n = m_list.markedCount();
    const size_t hidden = m_list.hiddenMarkedCount();
    m_accept->setEnabled(n != 0);
    setCount(1, hidden == 0 ? QString::number(n) : QStringLiteral("%1 (%2 ausgeblendet)").arg(n).arg(hidden));
}

void KeyListWindow::standardRing()
{
    // Case is ignored, so a path that differs only in capitals counts as the ring already shown
    // and is not read again. The re-read button is the way to force that.
    if (text::toUpper(m_keytext->text().toStdString()) != text::toUpper(m_state.ringPath))
        readRing(m_state.ringPath);
}

void KeyListWindow::chooseRing()
{
    const std::optional<std::string> chosen = m_dialogs.chooseRing();
    if (!chosen)
        return;
    if (text::toUpper(*chosen) != text::toUpper(m_keytext->text().toStdString()))
        readRing(*chosen);
}

void KeyListWindow::markAll()
{
    m_list.markAll(true);
    showMarks();
    updateMarked();
}

void KeyListWindow::markNone()
{
    m_list.markAll(false);
    showMarks();
    m_liste->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    updateMarked();
}

void KeyListWindow::doubleClicked(const QModelIndex& index)
{
    if (!m_accept->isEnabled() || !index.isValid())
        return;
    m_list.markAll(false);
    m_list.setMarked(m_list.shown()[static_cast<size_t>(index.row())], true);
    showMarks();
    m_liste->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    updateMarked();
    takeOver();
}

// Each early return leaves the window open with its marks, so the user can correct the choice.
void KeyListWindow::takeOver()
{
    if (m_list.markedCount() == 0) {
        m_desktop.messageBox("Bitte mindestens einen Eintrag aus der Liste markieren.", box::Information, "User ID");
        return;
    }
    if (!unusableTakenAnyway())
        return;
    // Set before hiding, because pickKeys looks at the tag as soon as exec returns and takes
    // anything but "ok" as cancelled.
    m_resultTag = "ok";
    hide();
}

// A recipient PGP cannot encrypt to is taken only when the user says so. The
// key management window picks keys to act on them, revoked ones too.
bool KeyListWindow::unusableTakenAnyway()
{
    if (m_single)
        return true;
    std::vector<std::size_t> unusable;
    for (std::size_t key : m_list.markedInOrder())
        if (m_list.use(key) != KeyUse::Usable)
            unusable.push_back(key);
    if (unusable.empty())
        return true;
    constexpr size_t kNamed = 5;
    std::string text = unusable.size() == 1 ? "Mit diesem Schlüssel kann PGP nicht verschlüsseln:\r\n"
                                            : "Mit diesen Schlüsseln kann PGP nicht verschlüsseln:\r\n";
    for (size_t i = 0; i < unusable.size() && i < kNamed; ++i)
        text += std::string("\r\n") + m_list.displayText(unusable[i]) + " (" + m_list.reason(unusable[i]) + ")";
    if (unusable.size() > kNamed)
        text += "\r\nund " + std::to_string(unusable.size() - kNamed) + " weitere";
    text += "\r\n\r\nTrotzdem als Empfänger übernehmen?";
    return m_desktop.messageBox(text, box::Question | box::YesNo, "Empfänger übernehmen") == box::Yes;
}

void KeyListWindow::cancel()
{
    // The marks stay in m_list; the empty tag alone makes pickKeys return nothing.
    m_resultTag.clear();
    hide();
}

void KeyListWindow::showSortMenu(const QPoint& globalPos)
{
    struct Choice {
        const char* caption;
        KeySort sort;
    };
    static constexpr Choice kChoices[] = {
        {"Reihenfolge des &Schlüsselbunds", KeySort::RingOrder},
        {"Nach &Benutzer-ID", KeySort::UserId},
        {"Nach Schlüssel-&ID", KeySort::KeyId},
        {"Nach &Datum (neueste zuerst)", KeySort::NewestFirst},
    };
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("sortmenue"));
    m_sortMenu = &menu;
    menu.setAccessibleName(QStringLiteral("Sortieren"));
    auto* group = new QActionGroup(&menu);
    const KeySort current = KeySortFromSetting(Settings(m_state.iniFile).read(setting::Sortierung));
    for (const Choice& choice : kChoices) {
        QAction* action = menu.addAction(QString::fromUtf8(choice.caption));
        action->setCheckable(true);
        action->setChecked(choice.sort == current);
        group->addAction(action);
        const KeySort sort = choice.sort;
        connect(action, &QAction::toggled, this, [this, sort](bool on) {
            if (on)
                sortBy(sort);
        });
    }
    menu.exec(globalPos);
    m_sortMenu = nullptr;
}

void KeyListWindow::sortBy(KeySort sort)
{
    Settings(m_state.iniFile).write(setting::Sortierung, static_cast<int>(sort));
    const QModelIndex focus = m_liste->currentIndex();
    const std::optional<std::uint32_t> focusKey =
        focus.isValid() ? std::optional<std::uint32_t>(m_list.shown()[static_cast<size_t>(focus.row())]) : std::nullopt;
    m_list.setSort(sort);
    refreshRows();
    // The focus stays on its key.
    if (focusKey) {
        const auto& shown = m_list.shown();
        const auto at = std::find(shown.begin(), shown.end(), *focusKey);
        if (at != shown.end()) {
            const QModelIndex index = m_rows->index(static_cast<int>(at - shown.begin()));
            // Moves the focus only; the marks stay as they are.
            m_liste->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            m_liste->scrollTo(index);
        }
    }
}

void KeyListWindow::searchChanged(const QString& text)
{
    // Changes which keys have rows, so the rows and counts below must follow it. The key numbers
    // stay, and with them the marks.
    m_list.setSearchText(text.toStdString());
    refreshRows();
    showCounts();
    // A search leaves the marks alone but changes how many of them are hidden, so the text is made
    // anew. An empty label stays empty instead of turning into "0".
    if (!m_count[1]->text().isEmpty())
        updateMarked();
}

} // namespace zifran
