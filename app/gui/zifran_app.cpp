#include "app/gui/zifran_app.h"

#include "app/gui/main_window.h"
#include "app/gui/splash_window.h"
#include "decrypt/gui/decrypt_window.h"
#include "encrypt/gui/encrypt_window.h"
#include "platform/gui/twips.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

namespace zifran {

ZifranApp::ZifranApp(AppState& state, Desktop& desktop, QObject* parent)
    : QObject(parent), m_state(state), m_desktop(desktop)
{
    m_desktop.setPointer(PointerHourglass);
    m_splash = std::make_unique<SplashWindow>();
    const ScreenSize screen = m_desktop.screenSize();
    m_splash->move(pixelsX((screen.widthTwips - twipsX(m_splash->width())) / 2),
                   pixelsY((screen.heightTwips - twipsY(m_splash->height())) / 2));
    connect(m_splash.get(), &SplashWindow::ticked, this, &ZifranApp::splashTicked);
    m_main = std::make_unique<MainWindow>(m_state, m_desktop);
}

ZifranApp::~ZifranApp() = default;

bool ZifranApp::start()
{
    std::optional<Settings> settings = LoadMain(m_state, m_desktop, *this);
    if (!settings)
        return false;
    m_main->setSettings(*settings);
    return true;
}

void ZifranApp::setTitles(const std::string& title)
{
    m_main->setWindowTitle(QString::fromStdString(title));
    QApplication::setApplicationDisplayName(QString::fromStdString(title));
}

void ZifranApp::showSplash()
{
    m_splash->show();
    m_splash->timer()->start();
}

void ZifranApp::arrangeBar(const Settings& settings)
{
    m_main->ArrangeBar(settings);
}

void ZifranApp::startTooltips()
{
    // Tooltips come with their own engine; the buttons carry their tag texts already.
}

void ZifranApp::setEncryptSource(const std::string& path)
{
    if (!m_encrypt)
        m_encrypt = std::make_unique<EncryptWindow>();
    m_encrypt->dattext()->setText(QString::fromStdString(path));
}

void ZifranApp::setDecryptSource(const std::string& path)
{
    if (!m_decrypt)
        m_decrypt = std::make_unique<DecryptWindow>();
    m_decrypt->dattext()->setText(QString::fromStdString(path));
}

void ZifranApp::splashTicked(int ticks)
{
    if (!m_state.mainReady || ticks < 2)
        return;
    m_splash->timer()->stop();
    m_splash->close();
    m_splash.release()->deleteLater();
    m_main->show();
    m_main->update();
    if (!m_state.commandLine.empty()) {
        if (m_encrypt && !m_encrypt->dattext()->text().isEmpty())
            m_encrypt->show();
        if (m_decrypt && !m_decrypt->dattext()->text().isEmpty())
            m_decrypt->show();
    }
    m_desktop.setPointer(PointerDefault);
    emit started();
}

} // namespace zifran
