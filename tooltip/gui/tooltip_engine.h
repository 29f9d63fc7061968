#pragma once

#include "platform/desktop.h"
#include "tooltip/tooltip.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QLabel;
class QWidget;

namespace zifran {

class TipWindow;

// The one tip window of the program and the timer that samples the mouse:
// the tag text of the active window's control under the mouse shows in a
// light yellow box below the pointer, without taking the focus.
class TooltipEngine : public QObject, public TooltipSwitch {
    Q_OBJECT
public:
    explicit TooltipEngine(Desktop& desktop, QObject* parent = nullptr);
    ~TooltipEngine() override;

    void startTooltips() override;
    void setTooltipTimes(int delay, int poll) override;
    void stopTooltips() override;
    void hideTooltip() override;

    // One sample; the timer's event.
    void tooltipTick();
    // Shows the tip of one control; true when a tip is now visible.
    bool showTooltip(QWidget* control, QPoint mouse);
    // The control's tag text; the position is not needed to find it.
    static QString tooltipText(const QWidget* control, int x, int y);

    // The tip window, or null while tooltips are off.
    QWidget* tipWindow() const;
    QLabel* lblTip() const;
    const QTimer& timer() const { return m_timer; }
    // Where the mouse is, in screen pixels; QCursor::pos unless a test says otherwise.
    void setMouseSource(std::function<QPoint()> source) { m_mouse = std::move(source); }

private:
    void ensureTipWindow();
    void applyInterval();

    Desktop& m_desktop;
    QTimer m_timer;
    TooltipSampler m_sampler;
    std::unique_ptr<TipWindow> m_tip;
    std::function<QPoint()> m_mouse;
};

} // namespace zifran
