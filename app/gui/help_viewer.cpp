#include "app/gui/help_viewer.h"

#include "platform/gui/context_menu_key.h"
#include "core/gui/placement.h"
#include "platform/file_system.h"
#include "platform/gui/twips.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace zifran {

namespace {
constexpr const char* kTitle = "Hilfe";

// Plain widgets are "filler" to assistive technology: the help is a window,
// its keyword side a group.
QAccessibleInterface* helpAccessible(const QString& className, QObject* object)
{
    if (!object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String(HelpViewer::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (widget->objectName() == QLatin1String("stichwortsuche"))
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    return nullptr;
}
} // namespace

HelpViewer::HelpViewer(Desktop& desktop, std::string executableDir, QWidget* parent)
    : QWidget(parent, Qt::Window), m_desktop(desktop), m_executableDir(std::move(executableDir))
{
    static const bool factory = (QAccessible::installFactory(helpAccessible), true);
    (void)factory;
    setObjectName(QStringLiteral("hilfe"));
    setWindowTitle(QStringLiteral("Zifran-Hilfe"));

    QLayout* buttons = buildButtonRow();
    QWidget* left = buildKeywordSide();
    buildTopicPane();

    auto* splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(m_thema);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({pixelsX(2700), pixelsX(6600)});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(buttons);
    layout->addWidget(splitter, 1);
    resize(pixelsX(9600), pixelsY(6900));

    // Closed as other viewers close: Esc, or Ctrl+W.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
    OpenContextMenusWithShiftF10(*this);

    connect(m_thema, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme() == QLatin1String("topic"))
            request(m_path, help::Context, url.path().toLong());
    });
    connect(m_suchtext, &QLineEdit::textChanged, this, &HelpViewer::fillKeywords);
    connect(m_suchtext, &QLineEdit::returnPressed, this, [this] {
        if (m_stichwoerter->count() > 0) {
            m_stichwoerter->setCurrentRow(std::max(0, m_stichwoerter->currentRow()));
            openKeyword();
        }
    });
    connect(m_stichwoerter, &QListWidget::itemActivated, this, &HelpViewer::openKeyword);
}

// Inhalt, Zurück, Suchen, Hilfe zur Hilfe.
QLayout* HelpViewer::buildButtonRow()
{
    auto* contents = new QPushButton(QStringLiteral("&Inhalt"), this);
    contents->setObjectName(QStringLiteral("inhalt"));
    m_back = new QPushButton(QStringLiteral("&Zurück"), this);
    m_back->setObjectName(QStringLiteral("zurueck"));
    m_back->setEnabled(false);
    auto* search = new QPushButton(QStringLiteral("&Suchen"), this);
    search->setObjectName(QStringLiteral("suchen"));
    auto* helpOnHelp = new QPushButton(QStringLiteral("Hilfe zur &Hilfe"), this);
    helpOnHelp->setObjectName(QStringLiteral("hilfeZurHilfe"));

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {contents, m_back, search, helpOnHelp}) {
        b->setAutoDefault(false);
        b->setAccessibleName(b->text().remove(QLatin1Char('&')));
        buttons->addWidget(b);
    }
    buttons->addStretch(1);

    connect(contents, &QPushButton::clicked, this, [this] { showTopic(0); });
    connect(m_back, &QPushButton::clicked, this, &HelpViewer::back);
    connect(search, &QPushButton::clicked, this, [this] {
        m_suchtext->setFocus();
        m_suchtext->selectAll();
    });
    connect(helpOnHelp, &QPushButton::clicked, this, [this] { request(m_path, help::HelpOnHelp, 0); });
    return buttons;
}

// The keyword search: the field, and the keywords it finds.
QWidget* HelpViewer::buildKeywordSide()
{
    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("stichwortsuche"));
    left->setAccessibleName(QStringLiteral("Stichwortsuche"));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("S&tichwort:"), left);
    m_suchtext = new QLineEdit(left);
    m_suchtext->setObjectName(QStringLiteral("suchtext"));
    m_suchtext->setAccessibleName(QStringLiteral("Stichwort"));
    label->setBuddy(m_suchtext);
    m_stichwoerter = new QListWidget(left);
    m_stichwoerter->setObjectName(QStringLiteral("stichwoerter"));
    m_stichwoerter->setAccessibleName(QStringLiteral("Gefundene Stichwörter"));
    auto* listLabel = new QLabel(QStringLiteral("Gefundene Stich&wörter:"), left);
    listLabel->setBuddy(m_stichwoerter);
    leftLayout->addWidget(label);
    leftLayout->addWidget(m_suchtext);
    leftLayout->addWidget(listLabel);
    leftLayout->addWidget(m_stichwoerter, 1);
    return left;
}

void HelpViewer::buildTopicPane()
{
    m_thema = new QTextBrowser(this);
    m_thema->setObjectName(QStringLiteral("thema"));
    m_thema->setAccessibleName(QStringLiteral("Hilfethema"));
    m_thema->setOpenLinks(false);
    QPalette p = m_thema->palette();
    p.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xF0));
    m_thema->setPalette(p);
}

bool HelpViewer::load(const std::string& helpFile)
{
    const std::vector<std::string> candidates = HelpFileCandidates(helpFile, m_executableDir);
    // The first candidate that is a regular file wins. If none is, the first one is still handed
    // to LoadHelpFile, so the failure takes the same message path as an unreadable file.
    std::string path = candidates.empty() ? helpFile : candidates.front();
    for (const std::string& candidate : candidates)
        if (fs::isRegularFile(candidate)) {
            path = candidate;
            break;
        }
    HelpLoadResult loaded = LoadHelpFile(path);
    // Returning before any member changes keeps the previously loaded file and its topic usable
    // after a failed load.
    if (!loaded.file) {
        m_desktop.messageBox(loaded.message, box::Exclamation, kTitle);
        return false;
    }
    if (path != m_path)
        m_history.clear();
    // helpFile may be a reference to m_path itself, as the link handler passes it, so it must not
    // be read for the old name after this assignment.
    m_path = path;
    m_file = std::move(loaded.file);
    return true;
}

void HelpViewer::request(const std::string& helpFile, help::Command command, long commandData)
{
    // Read anew each time, so an edited help file shows at once.
    if (!load(helpFile))
        return;
    const HelpRequest r = ResolveHelpCommand(*m_file, m_path, command, commandData);
    switch (r.kind) {
    case HelpRequest::Kind::Message: m_desktop.messageBox(r.message, box::Exclamation, kTitle); return;
    case HelpRequest::Kind::Topic:
        fillKeywords();
        showTopic(r.context);
        bringUp();
        return;
    case HelpRequest::Kind::Search:
        if (m_current == -2 && m_file->find(0))
            showTopic(0);
        m_suchtext->clear();
        fillKeywords();
        bringUp();
        m_suchtext->setFocus();
        return;
    }
}

void HelpViewer::showTopic(int context, bool remember)
{
    // An unknown context leaves the shown topic and the history untouched, without a message.
    const HelpTopic* topic = m_file ? m_file->find(context) : nullptr;
    if (!topic)
        return;
    // Opening 0, 5 and 7 in turn leaves 0 and 5 in the history. Showing the current topic again
    // adds nothing, so back does not appear to stand still.
    if (remember && m_current != -2 && m_current != context)
        m_history.push_back(m_current);
    m_back->setEnabled(!m_history.empty());
    m_current = context;
    m_thema->setHtml(QString::fromStdString(TopicHtml(*m_file, *topic)));
    setWindowTitle(QStringLiteral("Hilfe - %1").arg(QString::fromStdString(topic->title)));
}

void HelpViewer::fillKeywords()
{
    m_stichwoerter->clear();
    m_hits = m_file ? SearchKeywords(*m_file, m_suchtext->text().toStdString()) : std::vector<KeywordHit>{};
    for (size_t i = 0; i < m_hits.size(); ++i) {
        const KeywordHit& hit = m_hits[i];
        // Only neighbours are compared, so this relies on equal keywords standing next to each
        // other in the hits. Two hits for one keyword get their topic titles appended to tell them
        // apart; a keyword with a single hit stands alone.
        const bool shared = (i > 0 && m_hits[i - 1].keyword == hit.keyword) ||
                            (i + 1 < m_hits.size() && m_hits[i + 1].keyword == hit.keyword);
        m_stichwoerter->addItem(QString::fromStdString(shared ? hit.keyword + " – " + hit.title : hit.keyword));
    }
    if (!m_hits.empty())
        m_stichwoerter->setCurrentRow(0);
}

void HelpViewer::openKeyword()
{
    const int row = m_stichwoerter->currentRow();
    if (row >= 0 && static_cast<size_t>(row) < m_hits.size())
        showTopic(m_hits[static_cast<size_t>(row)].context);
}

void HelpViewer::back()
{
    if (m_history.empty())
        return;
    const int previous = m_history.back();
    // Removed before showTopic, which sets the button from what is left; passing false keeps the
    // topic being left out of the history.
    m_history.pop_back();
    showTopic(previous, false);
}

void HelpViewer::bringUp()
{
    // Centred only the first time, so later requests leave the window where the user has moved it.
    if (!m_placed) {
        m_placed = true;
        CenterOnScreen(*this, m_desktop);
    }
    // Help has to stay usable while a modal window waits for the user: as the
    // modal window's transient it is not blocked by it.
    QWidget* modal = QApplication::activeModalWidget();
    // A window cannot be its own transient parent.
    if (modal == this)
        modal = nullptr;
    // Forces the native window into being; before that windowHandle() would be null and the parent
    // could not be set ahead of the first show.
    winId();
    QWindow* transientParent = modal ? modal->windowHandle() : nullptr;
    if (windowHandle() && windowHandle()->transientParent() != transientParent) {
        // A visible window is taken down first so that show() below maps it again with the new
        // parent. Without a modal window the parent becomes null, which releases an earlier one.
        const bool wasVisible = isVisible();
        if (wasVisible)
            hide();
        windowHandle()->setTransientParent(transientParent);
    }
    show();
    raise();
    activateWindow();
}

} // namespace zifran
