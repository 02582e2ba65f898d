#pragma once

#include <QLabel>
#include <QVariant>

namespace kelvara {

// A read-only label that lets the mouse through: clicks reach whatever lies
// behind it (a label over a button presses the button). The interface keys
// "shadow" and "raised" with a true value give its text a raised,
// embossed look (a light edge below the text); a false value changes
// nothing. Main thread only.
class MVLabel : public QLabel
{
    Q_OBJECT

public:
    explicit MVLabel(QWidget *parent = nullptr);
    explicit MVLabel(const QString &text, QWidget *parent = nullptr);

    bool isRaised() const { return m_raised; }
    // Dynamic properties of these names arrive here too; other keys are
    // ignored.
    void setValueForUndefinedKey(const QString &key, const QVariant &value);

protected:
    bool event(QEvent *event) override;

private:
    void setRaised();

    bool m_raised = false;
};

} // namespace kelvara
