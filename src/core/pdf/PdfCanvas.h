#pragma once

#include "core/pdf/InvisibleTextFont.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <optional>

namespace kelvara {

// A drawing context that writes PDF content-stream operators, with the
// resources they use: the layers drawn over a page (invisible text,
// watermark) are drawn into one and written as a form object of the page.
//
// Coordinates are PDF user space (origin bottom left, y upwards) as
// transformed by concat(). Colours with an alpha below 1 draw through a
// graphics state of that opacity. Owned and used by one thread.
class PdfCanvas
{
public:
    void saveGraphicsState();
    void restoreGraphicsState();
    void concat(const QTransform &transform);

    void fillRect(const QRectF &rect, const QColor &color);
    // Fills the path, then strokes it (line width 1).
    void fillAndStroke(const QPainterPath &path, const QColor &fill, const QColor &stroke);
    // Fills the path by its fill rule.
    void fillPath(const QPainterPath &path, const QColor &fill);

    // Text in the invisible-text font at `size`, starting at the baseline
    // point, stretched horizontally by `horizontalScale`. Without a colour it
    // is invisible (text rendering mode 3: neither filled nor stroked, but
    // there for selection, search and copying).
    void showInvisibleText(const QString &text, QPointF baseline, double size, double horizontalScale,
                           const std::optional<QColor> &color);

    bool isEmpty() const { return m_content.isEmpty(); }
    const QByteArray &content() const { return m_content; }

    // The resources of the content, made in `out`. The font program stream
    // is shared by the layers of one output document (made on first need).
    QPDFObjectHandle resources(QPDF &out, QPDFObjectHandle &fontProgram) const;

    // A number as content streams write it: at most four decimals, no
    // trailing zeros, no exponent.
    static QByteArray number(double value);

private:
    void setFillColor(const QColor &color);
    void setStrokeColor(const QColor &color);
    void appendPath(const QPainterPath &path);
    QByteArray alphaState(double alpha);

    QByteArray m_content;
    InvisibleTextFont m_invisibleFont;
    QList<double> m_alphas; // graphics state /KvA<n> has opacity m_alphas[n]
};

} // namespace kelvara
