/*
 * Stores what the setters are given and applies it from the window's events. The first showing
 * places the window and starts watching its native window; the first expose with a real frame then
 * repeats sizing and placement. For a task window, showing and activation set the open flag in the
 * shared TaskWindows, while hideTask and a reject without a cancel button clear it.
 */
#include "core/gui/conducted_window.h"

#include "core/help.h"
#include "platform/gui/hatch.h"
#include "platform/gui/help_key.h"
#include "platform/gui/twips.h"
#include "platform/gui/window_frame.h"

#include <QEvent>
#include <QPushButton>
#include <QWindow>

namespace zifran {

ConductedWindow::ConductedWindow(const QString& objectName, const QString& caption, Qt::WindowFlags flags)
    : QDialog(nullptr, flags)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    setSizeGripEnabled(false);
}

void ConductedWindow::setCommandButtons(std::initializer_list<QPushButton*> buttons, QPushButton* defaultButton,
                                        QPushButton* cancelButton)
{
    // A focused auto-default button becomes the dialog's default for as long
    // as it has the focus; that is what makes Enter press the focused button.
    for (QPushButton* b : buttons) {
        b->setAutoDefault(true);
        b->setDefault(b == defaultButton);
    }
    m_cancel = cancelButton;
}

void ConductedWindow::setOuterSizeTwips(int width, int height, Sizing sizing)
{
    // Kept in twips so that eventFilter can work out the inner size afresh from the real frame.
    m_outerTwips = QSize(width, height);
    m_sizing = sizing;
    winId(); // the frame is known once the native window exists
    const QSize frame = FrameAllowance(*this);
    // An outer width of 400 pixels with 8 of frame leaves 392 for the inner size, which is what
    // Qt's resize takes.
    const QSize inner(pixelsX(width) - frame.width(), pixelsY(height) - frame.height());
    if (sizing == Sizing::Fixed)
        setFixedSize(inner);
    else
        resize(inner);
}

void ConductedWindow::setHelp(Desktop& desktop, std::string helpFile)
{
    // The handler holds desktop by reference, so it must outlive this window; the file name is its
    // own copy.
    InstallHelpKey(*this, [&desktop, helpFile = std::move(helpFile)](int context) {
        ShowHelp(desktop, helpFile, Topic{context});
    });
}

void ConductedWindow::setTaskWindow(TaskWindows& taskWindows, TaskWindow window)
{
    m_taskWindows = &taskWindows;
    m_task = window;
    // This callback only hides; unlike hideTask, it leaves the open flag alone.
    taskWindows.registerWindow(window, [this] { hide(); });
}

void ConductedWindow::hideTask()
{
    hide();
    if (m_task)
        m_taskWindows->setOpen(*m_task, false);
}

void ConductedWindow::reject()
{
    if (m_cancel) {
        // With a disabled cancel button Esc does nothing, and the window stays open. Otherwise
        // closing is up to whatever the click triggers.
        if (m_cancel->isEnabled())
            m_cancel->click();
        return;
    }
    QDialog::reject();
    if (m_task)
        m_taskWindows->setOpen(*m_task, false);
}

void ConductedWindow::paintEvent(QPaintEvent* event)
{
    if (m_hatched)
        PaintHatchedBackground(*this);
    else
        QDialog::paintEvent(event);
}

void ConductedWindow::showEvent(QShowEvent* event)
{
    if (!m_placed) {
        // Set even without a placement callback, so one given after the first showing runs only at
        // framing, if that is still to come.
        m_placed = true;
        if (m_place)
            m_place(*this);
    }
    QDialog::showEvent(event);
    if (!m_watchingExpose && windowHandle()) {
        windowHandle()->installEventFilter(this);
        m_watchingExpose = true;
    }
    if (m_task)
        m_taskWindows->setOpen(*m_task, true);
    activated();
}

bool ConductedWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Until the window manager frames the window, size and place were worked
    // out with a frame taken from another window.
    if (watched == windowHandle() && event->type() == QEvent::Expose && !m_framed && IsFramed(*this)) {
        m_framed = true;
        // Size comes before placement, so the callback sees the corrected size.
        if (m_outerTwips)
            setOuterSizeTwips(m_outerTwips->width(), m_outerTwips->height(), m_sizing);
        if (m_place)
            m_place(*this);
    }
    return QDialog::eventFilter(watched, event);
}

void ConductedWindow::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Qt sends this event on losing activation too, hence the second test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (m_task)
            m_taskWindows->setOpen(*m_task, true);
        activated();
    }
}

} // namespace zifran
