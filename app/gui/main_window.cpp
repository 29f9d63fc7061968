#include "app/gui/main_window.h"

#include "core/geometry.h"
#include "core/gui/panels.h"
#include "core/gui/placement.h"
#include "core/help.h"
#include "platform/gui/context_menu_key.h"
#include "app/gui/resources.h"
#include "platform/gui/help_key.h"
#include "platform/gui/twips.h"
#include "platform/gui/window_frame.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

namespace zifran {

namespace {
// The order has to match BarButtonAt, since the same index picks both the icon and the button's
// function.
const char* const kIcons[kBarButtonCount] = {"verschluesseln", "entschluesseln", "pgp_befehl",       "schluessel",
                                             "einstellungen",  "texteditor",     "textverarbeitung", "hilfe",
                                             "info",           "beenden"};

// A plain widget would be a "filler" to assistive technology; the bar is a tool bar.
QAccessibleInterface* barAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(MainWindow::staticMetaObject.className()) && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::ToolBar);
    // Null tells Qt that this factory has no answer, so other classes keep their usual
    // accessibility interface.
    return nullptr;
}

// Whole pixels, so that ten buttons side by side touch without gaps.
TwipSize buttonTwips()
{
    // If 620 twips come to 41 pixels at 15 twips each, the layout must count with 615, the size
    // the button really has.
    return {twipsX(pixelsX(BarButtonTwips)), twipsY(pixelsY(BarButtonTwips))};
}
} // namespace

MainWindow::MainWindow(AppState& state, Desktop& desktop, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_state(state), m_desktop(desktop), m_bar(state, desktop, m_taskWindows, {})
{
    InitAppResources();
    static const bool factory = (QAccessible::installFactory(barAccessible), true);
    (void)factory;
    setObjectName(QStringLiteral("main"));
    setWindows({});
    const QSize buttonSize(pixelsX(BarButtonTwips), pixelsY(BarButtonTwips));
    for (int i = 0; i < kBarButtonCount; ++i) {
        const BarButton which = BarButtonAt(i);
        auto* b = new QPushButton(this);
        const QString tag = QString::fromUtf8(MainBar::tag(which));
        b->setObjectName(QStringLiteral("button(%1)").arg(i));
        b->setProperty("tag", tag);
        b->setAccessibleName(tag);
        // The tag is shown by the tooltip engine, and only while tips are on.
        b->setAccessibleDescription(QString::fromUtf8(MainBar::description(which)));
        b->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(kIcons[i]))));
        b->setIconSize(QSize(pixelsX(480), pixelsY(480)));
        b->setFixedSize(buttonSize);
        b->setAutoDefault(true); // Enter presses the focused button, as Space does
        b->move(pixelsX(612 * i), 0);
        SetHelpContext(*b, MainBar::help(which));
        b->installEventFilter(this);
        connect(b, &QPushButton::clicked, this, [this, which] { m_bar.click(which); });
        m_buttons[static_cast<size_t>(i)] = b;
    }
    resize(pixelsX(6144), pixelsY(936));
    InstallHelpKey(*this, [this](int context) { ShowHelp(m_desktop, m_bar.helpFile(), Topic{context}); });
    OpenContextMenusWithShiftF10(*this);
}

void MainWindow::setWindows(BarWindows windows)
{
    // Each call replaces the whole set, so a caller that leaves out quit gets the default again.
    if (!windows.quit)
        windows.quit = [this] { emit quitRequested(); };
    m_bar.setWindows(std::move(windows));
}

void MainWindow::setSettings(const Settings& settings)
{
    m_bar.setSettings(settings);
}

void MainWindow::arrangeBar(const Settings& settings)
{
    const int orientation = settings.read(setting::Ausrichtung);
    const int corner = settings.read(setting::Ecke);
    const QSize frame = FrameAllowance(*this);
    const BarArrangement a = zifran::ArrangeBar(
        orientation, corner, buttonTwips(), {twipsX(frame.width()), twipsY(frame.height())}, ScreenTwips(m_desktop));
    for (int i = 0; i < kBarButtonCount; ++i)
        m_buttons[static_cast<size_t>(i)]->move(pixelsX(a.buttons[static_cast<size_t>(i)].x),
                                                pixelsY(a.buttons[static_cast<size_t>(i)].y));
    setFixedSize(pixelsX(a.inner.width), pixelsY(a.inner.height));
    MoveTwips(*this, {a.outer.left, a.outer.top});
    m_arrangedFrame = frame;
    m_arrangedWith = settings;
}

void MainWindow::placeBesideBar(QWidget& window, BarButton beside)
{
    const int orientation = m_bar.settings() ? m_bar.settings()->read(setting::Ausrichtung) : 0;
    const QPoint b = button(beside)->pos();
    const TwipRect outer = OuterTwips(window);
    MoveTwips(window,
              zifran::PlaceBesideBar(orientation, OuterTwips(*this), InnerTwips(*this), {twipsX(b.x()), twipsY(b.y())},
                                     {outer.width, outer.height}, ScreenTwips(m_desktop)));
}

void MainWindow::bringToFront()
{
    // Clears only the minimised bit and keeps the other window states.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::quitProgram()
{
    m_bar.quitProgram();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    quitProgram();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The native window exists only from about this point, and expose events go to it rather than
    // to the widget. The flag keeps later shows from installing the filter again.
    if (!m_watchingExpose && windowHandle()) {
        windowHandle()->installEventFilter(this);
        m_watchingExpose = true;
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && m_arrangedWith &&
        FrameAllowance(*this) != m_arrangedFrame)
        arrangeBar(*m_arrangedWith);
    // The Menu key or Shift+F10 does for the keyboard what the right button does.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        for (int i = 0; i < kBarButtonCount; ++i)
            if (watched == m_buttons[static_cast<size_t>(i)]) {
                m_bar.mouseDown(BarButtonAt(i), 2);
                return true;
            }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        for (int i = 0; i < kBarButtonCount; ++i)
            if (watched == m_buttons[static_cast<size_t>(i)] && mouse->button() == Qt::RightButton)
                m_bar.mouseDown(BarButtonAt(i), 2);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zifran
