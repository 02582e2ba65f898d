/*
 * Draws a fading ring of ticks and turns it by advancing a step counter on a timer, each timeout
 * asking for a repaint. The timer runs only between the show and hide events, and the step is kept
 * in between, so a spinner shown again resumes where it stopped.
 */
#include "gui/ui/ProgressSpinner.h"

#include <QPainter>
#include <QtMath>

namespace kelvara {

ProgressSpinner::ProgressSpinner(double scale, QWidget *parent) : QWidget(parent), m_scale(scale)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    // Twelve steps of 80 ms make one turn in 960 ms.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kTicks;
        update();
    });
}

QSize ProgressSpinner::sizeHint() const
{
    const int side = qRound(kBaseSize * m_scale);
    return QSize(side, side);
}

void ProgressSpinner::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = palette().color(QPalette::WindowText);
    QPen pen(color, side / 12.0, Qt::SolidLine, Qt::RoundCap);
    for (int tick = 0; tick < kTicks; ++tick) {
        // The tick at the current step is darkest; the ones behind it fade.
        const int age = (m_step - tick + kTicks) % kTicks;
        // Opacity falls evenly from 1.0 at age 0 to 0.25 at age 11.
        color.setAlphaF(static_cast<float>(1.0 - 0.75 * age / (kTicks - 1)));
        pen.setColor(color);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.42));
        painter.rotate(360.0 / kTicks);
    }
}

void ProgressSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void ProgressSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace kelvara
