#include "app/gui/about_window.h"

#include "app/about.h"
#include "core/gui/placement.h"
#include "core/help.h"
#include "core/help_topics.h"
#include "app/gui/resources.h"
#include "platform/gui/twips.h"
#include "platform/text.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace zifran {

namespace {
constexpr int kFeldHeight = 1464;
constexpr int kAnzeigeLeft = 36;
constexpr int kAnzeigeHeight = 972;

QRect twipRect(int left, int top, int width, int height)
{
    return {pixelsX(left), pixelsY(top), pixelsX(width), pixelsY(height)};
}

// Codes without a glyph (controls, the holes of Windows-1252) print as blanks.
QString printable(const std::string& bytes)
{
    std::string cleaned = bytes;
    for (char& c : cleaned) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D)
            c = ' ';
    }
    return QString::fromStdString(text::cp1252ToUtf8(cleaned));
}

QWidget* whitePanel(QWidget* panel)
{
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, Qt::white);
    panel->setPalette(p);
    // Without this the child widget would not paint its palette's window colour and would let its
    // parent show through.
    panel->setAutoFillBackground(true);
    return panel;
}
} // namespace

AboutWindow::AboutWindow(Desktop& desktop, std::string helpFile)
    : ConductedWindow(QStringLiteral("info"), QString::fromStdString(AboutCaption()),
                      Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_desktop(desktop), m_helpFile(std::move(helpFile))
{
    InitAppResources();
    setHatched(false);
    setOuterSizeTwips(5316, 2856, Sizing::Fixed);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel3D1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(twipRect(396, 360, 4584, 1488));
    whitePanel(panel);

    m_feld = whitePanel(new QWidget(panel));
    m_feld->setObjectName(QStringLiteral("feld"));
    m_feld->setGeometry(twipRect(12, 12, 4560, kFeldHeight));

    m_anzeige = new QLabel(m_feld);
    m_anzeige->setObjectName(QStringLiteral("anzeige"));
    whitePanel(m_anzeige);
    m_anzeige->setAlignment(Qt::AlignCenter);
    QFont big(QStringLiteral("Arial"));
    big.setPointSize(14);
    big.setBold(true);
    m_anzeige->setFont(big);

    auto* image = new QLabel(m_feld);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(twipRect(3996, 180, 384, 384));
    // One icon for every opening: each new QIcon of an SVG would add its own
    // rendering to the process-wide pixmap cache.
    static const QIcon icon(QStringLiteral(":/icons/zifran.svg"));
    image->setPixmap(icon.pixmap(image->size()));
    image->setAccessibleName(QStringLiteral("Programmsymbol"));

    m_weiter = new QPushButton(QStringLiteral("&Weiter"), this);
    m_weiter->setObjectName(QStringLiteral("befehl(1)"));
    m_weiter->setGeometry(twipRect(3528, 2124, 1416, 300));
    m_hilfe = new QPushButton(QStringLiteral("&Hilfe..."), this);
    m_hilfe->setObjectName(QStringLiteral("befehl(2)"));
    m_hilfe->setGeometry(twipRect(432, 2124, 1416, 300));
    setCommandButtons({m_weiter, m_hilfe}, m_weiter, nullptr);
    for (QPushButton* b : {m_weiter, m_hilfe})
        b->setAccessibleName(b->text().remove(QLatin1Char('&')));
    setTabOrder(m_weiter, m_hilfe);
    connect(m_weiter, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_hilfe, &QPushButton::clicked, this, [this] { ShowHelp(m_desktop, m_helpFile, topic::InfoWindow); });

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(10);
    connect(m_timer, &QTimer::timeout, this, &AboutWindow::scroll);

    fillWithRandomText();
    m_anzeigeTop = kFeldHeight;
    QString about = QString::fromStdString(AboutText());
    about.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_anzeige->setText(about);
    m_anzeige->setAccessibleName(about.trimmed());
    m_anzeige->setGeometry(twipRect(kAnzeigeLeft, m_anzeigeTop, 3756, kAnzeigeHeight));
    CenterOnScreen(*this, m_desktop);
    m_desktop.setPointer(PointerDefault);
    m_timer->start();
}

void AboutWindow::fillWithRandomText()
{
    std::mt19937 random = ClockSeededRandom();
    const QFontMetrics metrics(font());
    const int unitWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('|')));
    const int unitHeight = std::max(1, metrics.height());
    const int perLine = width() / unitWidth;
    // One line more than fits, so the bottom edge is covered too.
    const int lines = height() / unitHeight + 1;
    m_background.clear();
    for (int i = 0; i < lines; ++i)
        m_background << printable(RandomTextLine(random, perLine));
}

void AboutWindow::scroll()
{
    // With these heights the top runs 1464, 1449 and so on to -966 and -981, then returns to 1464:
    // 164 ticks, or at least 1.64 seconds a round. Keeping twips avoids adding up pixel rounding
    // from tick to tick.
    m_anzeigeTop = NextScrollTop(m_anzeigeTop, kAnzeigeHeight, kFeldHeight);
    m_anzeige->move(pixelsX(kAnzeigeLeft), pixelsY(m_anzeigeTop));
}

void AboutWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.setFont(font());
    // Must be the same font that FillWithRandomText measured, or the lines would no longer cover
    // the height. drawText takes the baseline, hence the ascent: with height 16 and ascent 13 the
    // first lines sit at 13 and 29.
    const QFontMetrics metrics(font());
    for (int i = 0; i < m_background.size(); ++i)
        painter.drawText(0, i * metrics.height() + metrics.ascent(), m_background.at(i));
}

} // namespace zifran
