#include "keys/gui/key_list_window.h"

#include "core/gui/panels.h"
#include "core/gui/placement.h"
#include "core/help_topics.h"
#include "keys/key_listing.h"
#include "platform/gui/help_key.h"
#include "platform/gui/qt_text.h"
#include "platform/gui/twips.h"
#include "platform/text.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace zifran {

void KeyRowsModel::setRows(std::vector<std::string> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int KeyRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant KeyRowsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || static_cast<size_t>(index.row()) >= m_rows.size())
        return {};
    const std::string& row = m_rows[static_cast<size_t>(index.row())];
    return QString::fromUtf8(row.data(), static_cast<qsizetype>(row.size()));
}

namespace {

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
      m_dialogs(desktop, state)
{
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel3D1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);

    const QString ringCaption = QStringLiteral("Öffentlicher Schlüsselbund:");
    auto* ringPanel = CaptionPanel(QStringLiteral("Panel3D2(1)"), ringCaption, panel, {.filled = false});
    m_standard = commandButton(QStringLiteral("befehl(6)"), QStringLiteral("&P"), panel);
    SetTag(*m_standard, QStringLiteral("Standardschlüsselbund"));
    m_standard->setFixedSize(pixelsX(360), pixelsY(330));
    m_keytext = new QLineEdit;
    m_keytext->setObjectName(QStringLiteral("keytext"));
    m_keytext->setFrame(false);
    m_keytext->setAccessibleName(ringCaption);
    SetHelpContext(*m_keytext, topic::Decrypt);
    auto* keyPanel = SunkenPanel(QStringLiteral("Panel3D3(2)"), m_keytext, panel);
    m_ringButton = pictureButton(QStringLiteral("button(0)"), QStringLiteral("Schlüsselbund auswählen"), panel);
    m_reread = commandButton(QStringLiteral("befehl(0)"), QStringLiteral("Schlüsselbund neu anzeigen..."), panel);

    m_rows = new KeyRowsModel(this);
    m_ids = new KeyRowsModel(this);
    m_liste = new QListView;
    m_liste->setObjectName(QStringLiteral("Liste"));
    m_liste->setModel(m_rows);
    m_liste->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_liste->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_liste->setUniformItemSizes(true);
    m_liste->setFrameShape(QFrame::NoFrame);
    m_liste->setAccessibleName(QStringLiteral("Schlüssel des Schlüsselbunds"));
    SetHelpContext(*m_liste, topic::KeyList);
    auto* listPanel = SunkenPanel(QStringLiteral("Panel3D2(0)"), m_liste, panel);
    // Never shown: it only holds the key IDs, row for row.
    m_liste2 = new QListView(this);
    m_liste2->setObjectName(QStringLiteral("Liste2"));
    m_liste2->setModel(m_ids);
    m_liste2->setAccessibleName(QStringLiteral("Schlüsselkennungen"));
    m_liste2->hide();

    auto* keysCaption = CaptionPanel(QStringLiteral("Panel3D3(0)"), QStringLiteral("Schlüssel:"), panel, {.filled = false});
    m_count[0] = countPanel(QStringLiteral("zahlanzeige(0)"), QStringLiteral("Schlüssel:"), panel);
    auto* markedCaption = CaptionPanel(QStringLiteral("Panel3D3(1)"), QStringLiteral("Markiert:"), panel, {.filled = false});
    m_count[1] = countPanel(QStringLiteral("zahlanzeige(1)"), QStringLiteral("Markiert:"), panel);
    m_all = commandButton(QStringLiteral("befehl(4)"), QStringLiteral("A&lle"), panel);
    m_none = commandButton(QStringLiteral("befehl(5)"), QStringLiteral("&Keiner"), panel);

    m_cancel = commandButton(QStringLiteral("befehl(2)"), QStringLiteral("&Abbrechen"), this);
    m_accept = commandButton(QStringLiteral("befehl(1)"), QStringLiteral("&Übernehmen"), this);
    m_accept->setEnabled(false);

    auto* ringRow = new QHBoxLayout;
    ringRow->setSpacing(2);
    ringRow->addWidget(m_standard);
    ringRow->addWidget(keyPanel, 1);
    ringRow->addWidget(m_ringButton);
    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(2);
    countRow->addWidget(keysCaption);
    countRow->addWidget(m_count[0]);
    countRow->addSpacing(pixelsX(120));
    countRow->addWidget(markedCaption);
    countRow->addWidget(m_count[1]);
    countRow->addStretch(1);
    countRow->addWidget(m_all);
    countRow->addWidget(m_none);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(4, 4, 4, 4);
    panelLayout->setSpacing(3);
    panelLayout->addWidget(ringPanel);
    panelLayout->addLayout(ringRow);
    panelLayout->addWidget(m_reread);
    panelLayout->addWidget(listPanel, 1);
    panelLayout->addLayout(countRow);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_accept);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(panel, 1);
    layout->addLayout(bottom);

    setCommandButtons({m_reread, m_accept, m_cancel, m_all, m_none, m_standard, m_ringButton}, m_accept, m_cancel);
    setTabOrder(m_liste, m_all);
    setTabOrder(m_all, m_none);
    setTabOrder(m_none, m_accept);
    setTabOrder(m_accept, m_cancel);
    setTabOrder(m_cancel, m_standard);
    setTabOrder(m_standard, m_keytext);
    setTabOrder(m_keytext, m_ringButton);
    setTabOrder(m_ringButton, m_reread);
    setHelp(m_desktop, std::move(helpFile));

    connect(m_reread, &QPushButton::clicked, this, [this] { readRing(m_keytext->text().toStdString()); });
    connect(m_standard, &QPushButton::clicked, this, &KeyListWindow::standardRing);
    connect(m_ringButton, &QPushButton::clicked, this, &KeyListWindow::chooseRing);
    connect(m_all, &QPushButton::clicked, this, &KeyListWindow::markAll);
    connect(m_none, &QPushButton::clicked, this, &KeyListWindow::markNone);
    connect(m_accept, &QPushButton::clicked, this, &KeyListWindow::takeOver);
    connect(m_cancel, &QPushButton::clicked, this, &KeyListWindow::cancel);
    connect(m_liste, &QListView::doubleClicked, this, &KeyListWindow::doubleClicked);
    connect(m_liste->selectionModel(), &QItemSelectionModel::selectionChanged, this, &KeyListWindow::selectionChanged);
    m_reader.setPresent([this](const KeyListView& view) { present(view); });

    setOuterSizeTwips(7104, 3876);

    setPlacement([&desktop](QWidget& w) { CenterOnScreen(w, desktop); });
    setTaskWindow(taskWindows, TaskWindow::KeyList);
}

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
    if (isVisible())
        hide();
    exec();
    if (m_resultTag != "ok")
        return {};
    return KeyReferences(m_ids->rows(), markedRows());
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
            if (isVisible())
                readRing(m_keytext->text().toStdString());
        },
        Qt::QueuedConnection);
}

void KeyListWindow::hideEvent(QHideEvent* event)
{
    m_readThisShowing = false;
    ConductedWindow::hideEvent(event);
}

void KeyListWindow::readRing(const std::string& ring)
{
    KeyListView view;
    view.keytext = m_keytext->text().toStdString();
    view.keyCount = m_count[0]->text().toStdString();
    view.markedCount = m_count[1]->text().toStdString();
    m_reader.ReadKeyRing(view, ring);
    take(view);
}

void KeyListWindow::present(const KeyListView& view)
{
    // A box comes next. It belongs over this window, which the window manager
    // may not have made the active one yet right after showing it.
    if (isVisible() && QApplication::activeWindow() != this)
        QApplication::setActiveWindow(this);
    m_quiet = true;
    m_keytext->setText(q(view.keytext));
    m_count[0]->setText(q(view.keyCount));
    m_count[1]->setText(q(view.markedCount));
    m_rows->setRows(view.liste);
    m_ids->setRows(view.liste2);
    m_quiet = false;
}

void KeyListWindow::take(KeyListView& view)
{
    m_quiet = true;
    m_keytext->setText(q(view.keytext));
    m_count[0]->setText(q(view.keyCount));
    m_count[1]->setText(q(view.markedCount));
    m_rows->setRows(std::move(view.liste));
    m_ids->setRows(std::move(view.liste2));
    m_quiet = false;
}

std::vector<std::size_t> KeyListWindow::markedRows() const
{
    std::vector<std::size_t> rows;
    for (const QItemSelectionRange& range : m_liste->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.push_back(static_cast<std::size_t>(r));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void KeyListWindow::selectionChanged()
{
    if (m_quiet)
        return;
    if (m_single) {
        QItemSelectionModel* marks = m_liste->selectionModel();
        const QModelIndex focus = m_liste->currentIndex();
        m_quiet = true;
        if (focus.isValid() && marks->isSelected(focus))
            marks->select(focus, QItemSelectionModel::ClearAndSelect);
        else
            marks->clearSelection();
        m_quiet = false;
    }
    updateMarked();
}

void KeyListWindow::updateMarked()
{
    const size_t n = markedRows().size();
    m_accept->setEnabled(n != 0);
    m_count[1]->setText(QString::number(n));
}

void KeyListWindow::standardRing()
{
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
    m_quiet = true;
    m_liste->selectAll();
    m_quiet = false;
    updateMarked();
}

void KeyListWindow::markNone()
{
    m_quiet = true;
    m_liste->clearSelection();
    m_liste->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    m_quiet = false;
    updateMarked();
}

void KeyListWindow::doubleClicked(const QModelIndex& index)
{
    if (!m_accept->isEnabled() || !index.isValid())
        return;
    m_quiet = true;
    m_liste->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_quiet = false;
    takeOver();
}

void KeyListWindow::takeOver()
{
    if (markedRows().empty()) {
        m_desktop.messageBox("Bitte mindestens einen Eintrag aus der Liste markieren.", box::Information, "User ID");
        return;
    }
    m_resultTag = "ok";
    hide();
}

void KeyListWindow::cancel()
{
    m_resultTag.clear();
    hide();
}

} // namespace zifran
