/*
 * Shows the program's name and icon in a frameless window and counts timer ticks for whoever
 * decides when it closes. The constructor builds everything but leaves the timer stopped; the
 * owner shows the window and starts it.
 */
#include "app/gui/splash_window.h"

#include "core/product.h"
#include "app/gui/resources.h"
#include "platform/gui/hatch.h"
#include "platform/gui/twips.h"

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QTimer>

namespace zifran {

SplashWindow::SplashWindow(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    // Must come before the icon is loaded below, which would otherwise find no resource.
    InitAppResources();
    setObjectName(QStringLiteral("start"));
    setFixedSize(pixelsX(5016), pixelsY(1872));

    m_anzeige = new QLabel(this);
    m_anzeige->setObjectName(QStringLiteral("anzeige"));
    m_anzeige->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_anzeige->setLineWidth(2);
    m_anzeige->setAlignment(Qt::AlignCenter);
    m_anzeige->setGeometry(0, 0, width(), height());
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(24);
    m_anzeige->setFont(font);
    // Keeps the first three characters of the version: "2.5.1" would show as "Zifran v2.5".
    m_anzeige->setText(QString::fromStdString(std::string("Zifran v") + std::string(ProductVersion).substr(0, 3)));
    m_anzeige->setAccessibleName(m_anzeige->text());

    auto* bild = new QLabel(m_anzeige);
    bild->setObjectName(QStringLiteral("bild"));
    bild->setGeometry(pixelsX(468), pixelsY(180), pixelsX(384), pixelsY(384));
    bild->setPixmap(QIcon(QStringLiteral(":/icons/zifran.svg")).pixmap(bild->size()));
    bild->setAccessibleName(QStringLiteral("Programmsymbol"));

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(500);
    // Counts before emitting, so the first signal carries 1.
    connect(m_timer, &QTimer::timeout, this, [this] { emit ticked(++m_ticks); });
}

void SplashWindow::paintEvent(QPaintEvent*)
{
    PaintHatchedBackground(*this);
}

} // namespace zifran
