/*
 * Draws a strength value as a rounded bar with a caption and moves the bar to each new value in an
 * animation. setStrength() stores the target and starts the animation, whose ticks write
 * m_displayedFill and repaint the bar, and the bar reads that field back through its pointer to
 * the meter. The stored strength, not the moving fill, picks the colour, so the colour changes at
 * once while the width follows.
 */
#include "gui/create/PasswordStrengthMeter.h"

#include "core/create/PasswordStrength.h"
#include "core/foundation/text/Localization.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace kelvara {
namespace {

QColor colorOf(PasswordStrengthLevel level)
{
    switch (level) {
    case PasswordStrengthLevel::weak:
        return QColor(0xff, 0x3b, 0x30);
    case PasswordStrengthLevel::fair:
        return QColor(0xff, 0x95, 0x00);
    case PasswordStrengthLevel::good:
        return QColor(0xff, 0xcc, 0x00);
    case PasswordStrengthLevel::strong:
        return QColor(0x34, 0xc7, 0x59);
    }
    // Reached only by a value outside the four handled above.
    return Qt::gray;
}

} // namespace

// The bar: a grey track over the whole width and the fill at its leading edge.
class PasswordStrengthMeter::Bar : public QWidget
{
public:
    explicit Bar(PasswordStrengthMeter *meter) : QWidget(meter), m_meter(meter) { setFixedHeight(8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor track = Qt::gray;
        track.setAlphaF(0.2f);
        painter.setBrush(track);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        // A displayed fill of 0.25 on a bar 200 pixels wide gives 50 pixels; at zero the track
        // stays bare.
        const double fill = std::clamp(m_meter->displayedFill(), 0.0, 1.0) * width();
        if (fill <= 0)
            return;
        painter.setBrush(m_meter->bandColor());
        painter.drawRoundedRect(QRectF(0, 0, fill, height()), 4, 4);
    }

private:
    PasswordStrengthMeter *const m_meter;
};

PasswordStrengthMeter::PasswordStrengthMeter(QWidget *parent)
    : QWidget(parent), m_fillAnimation(new QVariantAnimation(this)), m_bar(new Bar(this)), m_caption(new QLabel(this))
{
    m_fillAnimation->setDuration(300);
    m_fillAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_displayedFill = value.toDouble();
        m_bar->update();
    });
    QFont small = m_caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_caption->setFont(small);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_bar);
    layout->addWidget(m_caption);
    // Zero equals the initial m_strength, so this sets the caption and its colour without starting
    // the animation.
    setStrength(0, QString());
}

void PasswordStrengthMeter::setStrength(double strength, const QString &errorText)
{
    const bool changed = strength != m_strength;
    m_strength = strength;
    // The animation starts from the width shown now, so a change during a move does not make the
    // bar jump: at 0.3 on the way to 0.5, a new 0.8 runs from 0.3 to 0.8.
    if (changed) {
        m_fillAnimation->stop();
        m_fillAnimation->setStartValue(m_displayedFill);
        m_fillAnimation->setEndValue(std::clamp(strength, 0.0, 1.0));
        m_fillAnimation->start();
    }
    const QColor color = errorText.isEmpty() ? bandColor() : QColor(Qt::red);
    m_caption->setText(errorText.isEmpty() ? lc(passwordStrengthLabelKey(passwordStrengthLevel(strength))) : errorText);
    m_caption->setStyleSheet(QStringLiteral("color: %1").arg(color.name()));
    m_bar->update();
}

QString PasswordStrengthMeter::caption() const { return m_caption->text(); }

QColor PasswordStrengthMeter::bandColor() const { return colorOf(passwordStrengthLevel(m_strength)); }

} // namespace kelvara
