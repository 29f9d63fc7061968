/*
 * Shows the tag text of the widget under the mouse in a small window of its own. On a timer tick
 * the sampler is asked whether the widget has changed; its answer shows the tip, hides it or
 * leaves it alone, and may change the timer's pace. The tip window is made on demand and dropped
 * by stopTooltips. Sampling begins only with setTooltipTimes, since startTooltips leaves the timer
 * stopped.
 */
#include "tooltip/gui/tooltip_engine.h"

#include "platform/gui/twips.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPainter>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace zifran {

namespace {
// The label sits 2 pixels right and 1 below the client corner, inside a
// 1-pixel border.
constexpr int kBorder = 1;

QColor tipColour()
{
    // Red is in the lowest byte and blue in the third, so a value of 0x112233 would give red 0x33,
    // green 0x22 and blue 0x11.
    return QColor(TipColourBgr & 0xFF, (TipColourBgr >> 8) & 0xFF, (TipColourBgr >> 16) & 0xFF);
}
} // namespace

// frmTip: a plain box with a single-line border that never takes the focus
// and stays above the program's other windows.
class TipWindow : public QWidget {
public:
    TipWindow()
        : QWidget(nullptr,
                  Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    {
        setObjectName(QStringLiteral("frmTip"));
        setWindowTitle(QStringLiteral("(tooltip)"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setFocusPolicy(Qt::NoFocus);
        label = new QLabel(this);
        label->setObjectName(QStringLiteral("lblTip"));
        label->setTextFormat(Qt::PlainText);
        label->setAutoFillBackground(true);
        label->setMargin(0);
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setStyleHint(QFont::SansSerif);
        font.setPointSizeF(7.8);
        label->setFont(font);
        label->move(kBorder + TipLeftOffset, kBorder + 1);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, tipColour());
        colours.setColor(QPalette::WindowText, Qt::black);
        setPalette(colours);
        // The label fills its own background over the window's, so it needs the same colours.
        label->setPalette(colours);
    }

    QLabel* label;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.setPen(Qt::black);
        // A one-pixel pen draws one pixel beyond the rectangle's width and height: in a window 100
        // wide, a width of 99 puts the right edge on column 99, the last visible one.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

TooltipEngine::TooltipEngine(Desktop& desktop, QObject* parent)
    : QObject(parent), m_desktop(desktop), m_mouse([] { return QCursor::pos(); })
{
    m_timer.setObjectName(QStringLiteral("tmrTip"));
    connect(&m_timer, &QTimer::timeout, this, &TooltipEngine::tooltipTick);
}

TooltipEngine::~TooltipEngine() = default;

void TooltipEngine::ensureTipWindow()
{
    if (!m_tip)
        m_tip = std::make_unique<TipWindow>();
}

QWidget* TooltipEngine::tipWindow() const
{
    return m_tip.get();
}

QLabel* TooltipEngine::lblTip() const
{
    return m_tip ? m_tip->label : nullptr;
}

void TooltipEngine::startTooltips()
{
    ensureTipWindow();
    m_tip->setWindowTitle(QString());
    m_timer.stop();
}

void TooltipEngine::setTooltipTimes(int delay, int poll)
{
    ensureTipWindow();
    // The sampler takes the times first, because interval() then returns the new delay and no
    // longer the pace left by an earlier tip.
    m_sampler.setTimes(delay, poll);
    m_timer.stop();
    m_timer.setInterval(m_sampler.interval());
    m_timer.start();
}

void TooltipEngine::hideTooltip()
{
    m_timer.stop();
    if (m_tip)
        m_tip->hide();
}

void TooltipEngine::stopTooltips()
{
    // The timer has to stop before the window goes: a later tick over a tagged control would make
    // a new one through showTooltip.
    hideTooltip();
    m_tip.reset();
}

QString TooltipEngine::tooltipText(const QWidget* control, int, int)
{
    return control ? control->property("tag").toString() : QString();
}

void TooltipEngine::tooltipTick()
{
    const QPoint mouse = m_mouse();
    QWidget* under = QApplication::widgetAt(mouse);
    const bool overTip = under && m_tip && under->window() == m_tip.get();
    QWidget* control = nullptr;
    // The sampler only compares the pointer with the previous one. It calls the lambda before
    // tick() returns, and a returned tag means `control` is set, so Show never comes with a null
    // control.
    const TooltipAction action =
        m_sampler.tick(reinterpret_cast<TooltipSampler::WindowId>(under), overTip, [&]() -> std::optional<std::string> {
            // Only the active window is searched. A control is a widget with a
            // tag; a widget inside one without its own (a list's viewport, a
            // caption on a panel) stands for that control.
            QWidget* active = QApplication::activeWindow();
            if (!under || !active || under->window() != active)
                return std::nullopt;
            for (QWidget* w = under; w; w = w->parentWidget()) {
                // An empty tag that is set also ends the walk, so such a widget hides the tip and
                // does not take the text of its parent.
                if (w->property("tag").isValid()) {
                    control = w;
                    return tooltipText(w, mouse.x(), mouse.y()).toStdString();
                }
                if (w == active)
                    break;
            }
            return std::nullopt;
        });
    switch (action.kind) {
    case TooltipAction::Show: showTooltip(control, mouse); break;
    case TooltipAction::Hide:
        if (m_tip)
            m_tip->hide();
        break;
    case TooltipAction::Nothing: break;
    }
    applyInterval();
}

void TooltipEngine::applyInterval()
{
    // Setting the interval of a running timer starts its wait again, so it is left alone when
    // nothing changed.
    if (m_timer.isActive() && m_timer.interval() != m_sampler.interval())
        m_timer.setInterval(m_sampler.interval());
}

bool TooltipEngine::showTooltip(QWidget* control, QPoint mouse)
{
    const QString text = tooltipText(control, mouse.x(), mouse.y());
    ensureTipWindow();
    m_tip->hide();
    if (text.isEmpty())
        return false;
    QLabel* label = m_tip->label;
    // The text is measured on one line first; wrapping left on from the previous tip would falsify
    // the width that TipWrapWidth judges. A result of 0 keeps the single line.
    label->setWordWrap(false);
    label->setText(text);
    label->resize(label->sizeHint());
    int widestWord = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widestWord = std::max(widestWord, label->fontMetrics().horizontalAdvance(word) + 1);
    if (const int wrap = TipWrapWidth(twipsX(label->width()), twipsX(widestWord))) {
        label->setWordWrap(true);
        const int width = pixelsX(wrap);
        label->resize(width, label->heightForWidth(width));
    }
    const ScreenSize screen = m_desktop.screenSize();
    // Placement is reckoned in twips, with the size of one pixel passed along for the offsets; the
    // result goes back to pixels before the window is shown, so it never appears at its old place.
    const TwipRect r =
        PlaceTip({twipsX(mouse.x()), twipsY(mouse.y())}, {twipsX(label->width()), twipsY(label->height())},
                 {twipsX(1), twipsY(1)}, {screen.widthTwips, screen.heightTwips});
    m_tip->setGeometry(pixelsX(r.left), pixelsY(r.top), pixelsX(r.width), pixelsY(r.height));
    m_tip->raise();
    m_tip->show();
    return true;
}

} // namespace zifran
