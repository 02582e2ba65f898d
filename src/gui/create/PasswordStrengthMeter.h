#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace kelvara {

// The strength meter below the password fields of the creation form: a bar
// 8 pixels high whose fill is the strength's share of the width, in the
// colour of its band (red, orange, yellow, green), and below it the band's
// label, or the error text in red when there is one.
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
    // What the line below the bar says.
    QString caption() const;
    // The colour of the fill and of the label.
    QColor bandColor() const;

private:
    class Bar;

    double m_strength = 0;
    Bar *m_bar = nullptr;
    QLabel *m_caption = nullptr;
};

} // namespace kelvara
