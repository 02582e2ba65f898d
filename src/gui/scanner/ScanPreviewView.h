#pragma once

#include "gui/scanner/ScanAreaGeometry.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

namespace kelvara {

// The overview image fitted into the view, with the scan area as an
// accent-coloured rectangle with eight handles; a drag draws, moves or
// resizes the area (ScanAreaGeometry). Each change of a drag writes the area
// through `onSelectionChange`; the owner sets it back with setSelection().
//
// Main thread only.
class ScanPreviewView : public QWidget
{
public:
    explicit ScanPreviewView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    void setSelection(const std::optional<QRectF> &selection);
    const std::optional<QRectF> &selection() const { return m_selection; }

    double handleTolerance = 10;
    double handleSize = 8;
    std::function<void(const std::optional<QRectF> &)> onSelectionChange;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF currentImageRect() const;
    void write(const std::optional<QRectF> &selection);

    QImage m_image;
    std::optional<QRectF> m_selection;
    std::optional<ScanAreaGeometry::ActiveDrag> m_active;
    std::optional<QPointF> m_press;
};

} // namespace kelvara
