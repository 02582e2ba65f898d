#include "core/pdf/DrawWatermark.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/HelveticaBold.h"

#include <QPainterPath>

#include <algorithm>

namespace kelvara {

void mxDrawWatermark(const QString &text, const QRectF &pageRect, PdfCanvas &context, bool topLeftOrigin)
{
    if (text.isEmpty())
        return;
    log.debug(QStringLiteral("Draws watermark"));
    const QColor badgeColor = QColor::fromRgbF(0.65f, 0, 0, 1);
    const QColor white(Qt::white);
    const double width = pageRect.width();
    const double height = pageRect.height();
    if (!(width > 0) || !(height > 0))
        return;

    const double t = std::min(height / 10, std::max(width / 60, height / 60));
    // The band (t, H − 2t, W − 2t, t) in top-left terms; flipped for a PDF
    // page it lies t above the bottom edge.
    const double bandY = topLeftOrigin ? height - 2 * t : t;
    const double bandHeight = t;
    const double r = bandHeight / 2;
    const QByteArray bytes = HelveticaBold::winAnsi(text);
    const double textWidth = HelveticaBold::width(bytes) * t / 1000;
    const double textHeight = t * (HelveticaBold::kAscender + HelveticaBold::kDescender) / 1000;

    const double badgeWidth = textWidth + 3 * r;
    const double badgeHeight = bandHeight + r;
    const QRectF badge(pageRect.x() + (width - 2 * t - badgeWidth) / 2, pageRect.y() + bandY - r / 2, badgeWidth,
                       badgeHeight);
    context.saveGraphicsState();
    QPainterPath path;
    path.addRoundedRect(badge, r, r);
    context.fillAndStroke(path, badgeColor, white);
    const QRectF textRect(badge.x() + (badge.width() - textWidth) / 2, badge.y() + (badge.height() - textHeight) / 2,
                          textWidth, textHeight);
    const double baselineY = topLeftOrigin ? textRect.bottom() - t * HelveticaBold::kDescender / 1000
                                           : textRect.top() + t * HelveticaBold::kDescender / 1000;
    context.showWatermarkText(bytes, QPointF(textRect.x(), baselineY), t, white);
    context.restoreGraphicsState();
}

} // namespace kelvara
