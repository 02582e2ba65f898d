/*
 * Draws images fitted, tiled or recoloured, working in device-independent pixels and going to
 * device pixels only where an image is read by source rectangle. drawProportionalInRect() takes
 * its target from proportionalRect(). The functions that make new images copy the pixel size and
 * the device pixel ratio, so the result can replace the original at the same natural size.
 * imageWithColor() puts a cache in front of silhouette() for named images.
 */
#include "gui/ui/ImageDrawing.h"

#include "gui/ui/ColorText.h"
#include "gui/ui/SFColorImageCache.h"

#include <algorithm>
#include <cmath>

namespace kelvara {

QRectF proportionalRect(QSizeF imageSize, const QRectF &rect, bool scale)
{
    if (imageSize.isEmpty() || rect.isEmpty())
        return {};
    const float rectRatio = static_cast<float>(rect.width() / rect.height());
    const float imageRatio = static_cast<float>(imageSize.width() / imageSize.height());
    QSizeF size;
    // An image of 200 x 100 in a square of 100 has ratio 2 against 1, so the width is fitted and
    // the size is 100 x 50.
    if (rectRatio < imageRatio)
        size = QSizeF(rect.width(), rect.width() / imageRatio);
    else
        size = QSizeF(imageRatio * rect.height(), rect.height());
    // Both sides shrink by the same factor, so the proportions hold: 40 x 20 fitted to 100 x 50
    // goes back to 40 x 20.
    if (!scale)
        size = QSizeF(std::min(size.width(), imageSize.width()), std::min(size.height(), imageSize.height()));

    const QPointF origin(rect.x() + (rect.width() - size.width()) / 2, rect.y() + (rect.height() - size.height()) / 2);
    // Rounding outward can add to the size: 15 points centred in 100 run from 42.5 to 57.5 and
    // become 42 to 58, 16 wide.
    const double left = std::floor(origin.x()), top = std::floor(origin.y());
    const double right = std::ceil(origin.x() + size.width()), bottom = std::ceil(origin.y() + size.height());
    return QRectF(left, top, right - left, bottom - top);
}

void drawProportionalInRect(QPainter &painter, const QImage &image, const QRectF &rect,
                            QPainter::CompositionMode operation, bool scale)
{
    const QRectF target = proportionalRect(image.deviceIndependentSize(), rect, scale);
    if (target.isEmpty())
        return;
    painter.save();
    painter.setCompositionMode(operation);
    // An opacity already set on the painter would otherwise fade the image; restore() brings it
    // back.
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

void drawTiledInRect(QPainter &painter, const QImage &image, const QRectF &rect, double offset)
{
    const QSizeF natural = image.deviceIndependentSize();
    const double middle = natural.width() - 2 * offset;
    if (image.isNull() || middle <= 0 || rect.isEmpty())
        return;
    const double ratio = image.devicePixelRatio();
    // drawImage() takes its source in the image's own pixels, hence the ratio; image.height() is
    // in pixels already.
    const auto source = [&](double x, double width) {
        return QRectF(x * ratio, 0, width * ratio, image.height());
    };
    const auto piece = [&](double x, double width) { return QRectF(rect.x() + x, rect.y(), width, rect.height()); };

    painter.drawImage(piece(0, offset), image, source(0, offset));
    const double end = rect.width() - offset;
    // With an image 30 wide, offset 12 and a rectangle 100 wide, the middle is 6 and the end part
    // starts at 88: twelve full pieces reach 84 and the last is cut to 4.
    for (double x = offset; x < end; x += middle) {
        const double width = std::min(middle, end - x);
        painter.drawImage(piece(x, width), image, source(offset, width));
    }
    painter.drawImage(piece(end, offset), image, source(natural.width() - offset, offset));
}

QImage imageWithAlpha(const QImage &image, double alpha)
{
    if (image.isNull())
        return {};
    QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
    faded.setDevicePixelRatio(image.devicePixelRatio());
    // A new QImage has undefined pixels, and drawing blends with what is there.
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(alpha);
    painter.drawImage(QPointF(0, 0), image);
    return faded;
}

namespace {

QImage silhouette(const QImage &image, const QColor &color)
{
    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(image.devicePixelRatio());
    // The colour must be down before the image is drawn, because the composition mode keeps the
    // destination. Opaque red under a pixel of alpha 0.5 ends as red at alpha 0.5.
    tinted.fill(color);
    QPainter painter(&tinted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The colour stays only where the image is opaque, with its alpha.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationAtop);
    painter.drawImage(QPointF(0, 0), image);
    return tinted;
}

} // namespace

QImage imageWithColor(const QImage &image, const QColor &color, const QString &name)
{
    if (image.isNull())
        return {};
    if (name.isEmpty())
        return silhouette(image, color);

    const QSizeF size = image.deviceIndependentSize();
    // For opaque red at 16 x 16 the key is "#ff0000ff-{16, 16}".
    const QString variantKey = QStringLiteral("%1-{%2, %3}")
                                   .arg(colorKey(color), QString::number(size.width()), QString::number(size.height()));
    SFColorImageCache &cache = SFColorImageCache::sharedCache();
    if (QImage cached = cache.image(name, variantKey); !cached.isNull())
        return cached;
    QImage tinted = silhouette(image, color);
    cache.insert(name, variantKey, tinted);
    return tinted;
}

} // namespace kelvara
