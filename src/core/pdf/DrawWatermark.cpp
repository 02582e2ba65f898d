#include "core/pdf/DrawWatermark.h"

#include "core/foundation/logging/MxLogger.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPath>

#include <algorithm>
#include <optional>

namespace kelvara {

namespace {

// Outlines are taken at this pixel size and scaled, since a font's pixel
// size is a whole number.
constexpr int kOutlineSize = 1000;

// The text laid out in the watermark's font at size 1, its baseline's left
// end at the origin, y downwards.
struct WatermarkGlyphs
{
    QPainterPath outline;
    double width = 0;
    double ascent = 0;
    double descent = 0;
};

// Nothing without a GUI application, which the font database needs.
std::optional<WatermarkGlyphs> watermarkGlyphs(const QString &text)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return std::nullopt;
    QFont font(QStringLiteral("Helvetica"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Bold);
    font.setPixelSize(kOutlineSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(font);
    WatermarkGlyphs glyphs;
    glyphs.outline.addText(0, 0, font, text);
    glyphs.outline.setFillRule(Qt::WindingFill);
    glyphs.outline = QTransform::fromScale(1.0 / kOutlineSize, 1.0 / kOutlineSize).map(glyphs.outline);
    glyphs.width = metrics.horizontalAdvance(text) / kOutlineSize;
    glyphs.ascent = metrics.ascent() / kOutlineSize;
    glyphs.descent = metrics.descent() / kOutlineSize;
    return glyphs;
}

} // namespace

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
    const std::optional<WatermarkGlyphs> glyphs = watermarkGlyphs(text);
    if (!glyphs) {
        log.warning(QStringLiteral("Watermark not drawn: no font database without a GUI application"));
        return;
    }
    // The band (t, H − 2t, W − 2t, t) in top-left terms; flipped for a PDF
    // page it lies t above the bottom edge.
    const double bandY = topLeftOrigin ? height - 2 * t : t;
    const double bandHeight = t;
    const double r = bandHeight / 2;
    const double textWidth = glyphs->width * t;
    const double textHeight = (glyphs->ascent + glyphs->descent) * t;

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

    // The letters are outlines of the system's bold sans-serif font, so
    // that any script shows; the same text in the invisible-text font lies
    // over them, so that it is searched and copied as the text it is.
    const double baselineY = topLeftOrigin ? textRect.bottom() - glyphs->descent * t
                                           : textRect.top() + glyphs->descent * t;
    const QTransform place(t, 0, 0, topLeftOrigin ? t : -t, textRect.x(), baselineY);
    context.fillPath(place.map(glyphs->outline), white);
    const double cellsWidth =
        double(InvisibleTextFont::characterCount(text)) * InvisibleTextFont::kAdvance / 1000 * t;
    if (textWidth > 0 && cellsWidth > 0) {
        // Each character's cell is one em high: centred in the badge.
        const QPointF cellsBaseline(textRect.x(), badge.center().y() + (topLeftOrigin ? t / 2 : -t / 2));
        context.showInvisibleText(text, cellsBaseline, t, textWidth / cellsWidth, std::nullopt);
    }
    context.restoreGraphicsState();
}

} // namespace kelvara
