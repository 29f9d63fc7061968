/*
 * Builds a small dialog in which a PGP argument string is typed or checked before it runs. It is
 * shown in two ways: showFromBar starts with an empty field and returns at once, while showModal
 * fills in given arguments and blocks until the window is hidden. In both cases the text field
 * drives the run button, and execute hides the window before passing the text to
 * CommandHandover::run. The window is reused, so each way of showing it sets the field anew.
 */
#include "pgp/gui/review_window.h"

#include "core/gui/panels.h"
#include "core/help_topics.h"
#include "platform/gui/help_key.h"
#include "platform/gui/twips.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zifran {

namespace {
constexpr CaptionInset kInset{.margin = 0, .indent = 2};
} // namespace

ReviewWindow::ReviewWindow(Desktop& desktop, CommandHandover& handover, TaskWindows& taskWindows, std::string helpFile)
    : ConductedWindow(QStringLiteral("run"), QStringLiteral("PGP Befehl"),
                      Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_desktop(desktop), m_handover(handover)
{
    // Its Alt key leads to the field it labels.
    auto* pgpExe = CaptionPanel(QStringLiteral("Panel3D2"), QStringLiteral("&PGP.EXE"), this, kInset);
    pgpExe->setAlignment(Qt::AlignCenter);

    // FieldInPanel returns the line edit and hands back its surrounding panel here; the panel goes
    // into the grid, the line edit gets the buddy, focus and signals.
    QFrame* field = nullptr;
    m_runtext = FieldInPanel(QStringLiteral("Panel3D1"), QStringLiteral("runtext"), QStringLiteral("PGP Parameter"),
                             this, &field);
    pgpExe->setBuddy(m_runtext);

    auto* hint = CaptionPanel(QStringLiteral("Panel3D3"),
                              QStringLiteral("Nur Parameter angeben, also z.B.: -e Brief.txt Greta"), this, kInset);

    m_run = CommandButton(QStringLiteral("befehl(1)"), QStringLiteral("Aus&führen"), topic::PgpCommand, this);
    m_cancel = CommandButton(QStringLiteral("befehl(2)"), QStringLiteral("&Abbrechen"), topic::PgpCommand, this);
    setCommandButtons({m_run, m_cancel}, m_run, m_cancel);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 1, 2, 1);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(1);
    grid->addWidget(pgpExe, 0, 0);
    grid->addWidget(field, 0, 1);
    grid->addWidget(m_run, 0, 2);
    grid->addWidget(m_cancel, 0, 3);
    grid->addWidget(hint, 1, 0, 1, 4);
    // Only the field's column takes up spare width.
    grid->setColumnStretch(1, 1);

    // Tab goes from the field to cancel first and then to run.
    setTabOrder(m_runtext, m_cancel);
    setTabOrder(m_cancel, m_run);
    SetHelpContext(*m_runtext, topic::PgpCommand);
    setHelp(m_desktop, std::move(helpFile));

    // Must be set by hand: textChanged fires only on a change, so clearing an already empty field
    // would not disable the button.
    m_run->setEnabled(false);
    connect(m_runtext, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_run->setEnabled(!text.isEmpty()); });
    connect(m_run, &QPushButton::clicked, this, &ReviewWindow::execute);
    connect(m_cancel, &QPushButton::clicked, this, &ReviewWindow::cancel);

    // 948 twips leave little room below a title bar: tight margins and rows
    // just high enough for the text keep both lines inside the outer size.
    const int textHeight = fontMetrics().height();
    for (QWidget* w : {static_cast<QWidget*>(pgpExe), static_cast<QWidget*>(field), static_cast<QWidget*>(m_run),
                       static_cast<QWidget*>(m_cancel)})
        w->setFixedHeight(textHeight + 5);
    hint->setFixedHeight(textHeight + 2);
    // At 96 dpi a pixel is 15 twips, so 948 twips are about 63 pixels, title bar included. With a
    // text height of 15 the rows need 20 + 17, plus 1 spacing and 2 margin, so 40.
    setOuterSizeTwips(7104, 948);

    setTaskWindow(taskWindows, TaskWindow::Review);
}

void ReviewWindow::showFromBar()
{
    // Clearing leftover text also disables the run button through textChanged.
    m_runtext->clear();
    show();
    raise();
    activateWindow();
}

void ReviewWindow::showModal(const std::string& arguments)
{
    // Non-empty arguments enable the run button through textChanged.
    m_runtext->setText(QString::fromStdString(arguments));
    // A window already showing modeless would stay modeless.
    if (isVisible())
        hide();
    exec();
}

void ReviewWindow::execute()
{
    // The text goes to PGP exactly as typed: not trimmed, not quoted.
    const std::string arguments = m_runtext->text().toStdString();
    // Hidden first, because run may open a message box when the start fails.
    hideTask();
    m_handover.run(arguments);
}

void ReviewWindow::cancel()
{
    hideTask();
}

void ReviewWindow::activated()
{
    m_runtext->setFocus();
}

} // namespace zifran
