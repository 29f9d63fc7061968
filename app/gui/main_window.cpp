#include "app/gui/main_window.h"

#include "app/quit_program.h"
#include "platform/gui/twips.h"

#include <QCloseEvent>
#include <QPushButton>

namespace zifran {

namespace {
const char* const kTags[10] = {"Verschlüsseln", "Entschlüsseln",      "PGP Befehl",   "Schlüsselverwaltung",
                               "Grundeinstellungen", "Texteditor", "Textverarbeitung", "Online-Hilfe",
                               "Info",                "Beenden"};
constexpr int kButtonTwips = 624;
} // namespace

MainWindow::MainWindow(AppState& state, Desktop& desktop, QWidget* parent)
    : QWidget(parent), m_state(state), m_desktop(desktop)
{
    setObjectName(QStringLiteral("main"));
    for (int i = 0; i < 10; ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(QStringLiteral("button(%1)").arg(i));
        b->setProperty("tag", QString::fromUtf8(kTags[i]));
        b->setAccessibleName(QString::fromUtf8(kTags[i]));
        b->setToolTip(QString::fromUtf8(kTags[i]));
        b->setFixedSize(pixelsX(kButtonTwips), pixelsY(kButtonTwips));
        b->move(pixelsX(612 * i), 0);
        connect(b, &QPushButton::clicked, this, [this, i] { buttonClicked(i); });
        m_buttons[static_cast<size_t>(i)] = b;
    }
    resize(pixelsX(6144), pixelsY(kButtonTwips));
}

void MainWindow::ArrangeBar(const Settings& settings)
{
    const bool vertical = settings.ReadIntSetting("Zifran", "Ausrichtung", 0) == 1;
    for (int i = 0; i < 10; ++i)
        m_buttons[static_cast<size_t>(i)]->move(vertical ? 0 : pixelsX(kButtonTwips * i),
                                                vertical ? pixelsY(kButtonTwips * i) : 0);
    setFixedSize(vertical ? pixelsX(kButtonTwips) : pixelsX(kButtonTwips * 10),
                 vertical ? pixelsY(kButtonTwips * 10) : pixelsY(kButtonTwips));
}

void MainWindow::buttonClicked(int index)
{
    if (index == 9)
        QuitProgram();
}

void MainWindow::QuitProgram()
{
    DeleteTransferFiles(m_state.programDir);
    emit quitRequested();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    QuitProgram();
}

} // namespace zifran
