#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace kelvara {

// The strength meter below the password fields of the creation form: a bar
// 8 pixels high whose fill is the strength's share of the width, in the
// colour of its band (red, orange, yellow, green), and below it the band's
// label, or the error text in red when there is one. A change of the fill
// moves it to its new width over 0.3 s, easing in and out.
//
// Main thread only.
class PasswordStrengthMeter : public QWidget
{
    Q_OBJECT

public:
    explicit PasswordStrengthMeter(QWidget *parent = nullptr);

    // `strength` from 0 to 1; `errorText` empty when there is none.
    void setStrength(double strength, const QString &errorText);

    double strength() const { return m_strength; }
    // The share of the width the fill covers now (behind strength() while
    // the fill moves).
    double displayedFill() const { return m_displayedFill; }
    QVariantAnimation *fillAnimation() const { return m_fillAnimation; }
    // What the line below the bar says.
    QString caption() const;
    // The colour of the fill and of the label.
    QColor bandColor() const;

private:
    class Bar;

    double m_strength = 0;
    double m_displayedFill = 0;
    QVariantAnimation *m_fillAnimation = nullptr;
    Bar *m_bar = nullptr;
    QLabel *m_caption = nullptr;
};

} // namespace kelvara
