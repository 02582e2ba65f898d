#pragma once

#include <QTimer>
#include <QWidget>

namespace kelvara {

// An indeterminate progress indicator: a ring of ticks that turns while it
// is shown. Its size is 32 × 32 pixels times its scale. Main thread only.
class ProgressSpinner : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBaseSize = 32;

    explicit ProgressSpinner(double scale = 1.0, QWidget *parent = nullptr);

    double scale() const { return m_scale; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool isSpinning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static constexpr int kTicks = 12;

    double m_scale;
    int m_step = 0;
    QTimer m_timer;
};

} // namespace kelvara
