#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace kelvara {

// Drawing images into views: aspect-fitted, stretched in three parts,
// faded, and as a one-colour silhouette. An image's natural size is its
// size in device-independent pixels (QImage::deviceIndependentSize()), the
// points of the views it is drawn into. Main thread only (the silhouettes of
// named images share one cache, SFColorImageCache).

// Where drawProportionalInRect() puts an image of `imageSize` in `rect`:
// aspect-fitted (the two ratios compared in single precision: a rectangle
// narrower than the image fits the width, else the height), with `scale`
// off never larger than the image's own size in either direction, centred,
// and rounded outward to whole pixels. An empty rectangle for an empty size.
QRectF proportionalRect(QSizeF imageSize, const QRectF &rect, bool scale);

// Draws the whole image into proportionalRect() at full opacity with the
// given composition mode; scaling off: the image is reduced, never enlarged.
void drawProportionalInRect(QPainter &painter, const QImage &image, const QRectF &rect,
                            QPainter::CompositionMode operation = QPainter::CompositionMode_SourceOver,
                            bool scale = false);

// Draws a stretchable image across `rect` in three parts: its leftmost and
// rightmost `offset` points at the two ends, its middle part (width − 2 ×
// offset) repeated across the rest, the last repetition cut to fit. The
// image's height is drawn at the rectangle's height. Nothing when the
// image has no middle part.
void drawTiledInRect(QPainter &painter, const QImage &image, const QRectF &rect, double offset = 12);

// A new image of the same size holding this one at `alpha` opacity.
QImage imageWithAlpha(const QImage &image, double alpha);

// A single-colour silhouette: `color` wherever the image is opaque, with the
// image's alpha. An image with a name (the name under which the application
// knows it; empty for none) is made once per colour and size and kept in
// SFColorImageCache::sharedCache(); the cached image is returned from then
// on. Unnamed images are made each time.
QImage imageWithColor(const QImage &image, const QColor &color, const QString &name = QString());

} // namespace kelvara
