/*
 * Loads an icon by name from the application's resources, preferring a vector file, drawn at the
 * size asked for, to a bitmap.
 */
#include "gui/ui/ApplicationImages.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace kelvara {

namespace {

QString vectorPath(const QString &name)
{
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

QString bitmapPath(const QString &name)
{
    return QStringLiteral(":/icons/%1.png").arg(name);
}

} // namespace

bool hasApplicationImage(const QString &name)
{
    return !name.isEmpty() && (QFile::exists(vectorPath(name)) || QFile::exists(bitmapPath(name)));
}

QImage applicationImage(const QString &name, QSize size, qreal devicePixelRatio)
{
    if (name.isEmpty())
        return {};
    if (QFile::exists(vectorPath(name))) {
        QSvgRenderer renderer(vectorPath(name));
        // A vector file that exists but cannot be read gives a null image; the bitmap is not
        // tried.
        if (!renderer.isValid())
            return {};
        const QSize logical = size.isValid() ? size : renderer.defaultSize();
        QImage image(logical * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        // Set after painting, so the renderer fills real pixels: 14 by 14 at ratio 2 is drawn as
        // 28 by 28.
        image.setDevicePixelRatio(devicePixelRatio);
        return image;
    }
    // The bitmap keeps its own size; size and ratio are not applied.
    return QImage(bitmapPath(name));
}

} // namespace kelvara
