#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace kelvara {

// A widget that paints a background colour over its whole area, with
// rounded corners when it has a corner radius.
//
// Setting either property does not repaint: the change shows at the next
// paint. Child widgets are not clipped to the rounded corners. Main thread
// only.
class VavNSView : public QWidget
{
    Q_OBJECT

public:
    explicit VavNSView(QWidget *parent = nullptr);

    // Invalid: no background is painted.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color) { m_backgroundColor = color; }

    std::optional<double> cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(std::optional<double> radius) { m_cornerRadius = radius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backgroundColor;
    std::optional<double> m_cornerRadius;
};

} // namespace kelvara
