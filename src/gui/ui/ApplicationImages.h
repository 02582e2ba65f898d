#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace kelvara {

// The application's own images, found by name among its Qt resources: the
// vector image ":/icons/<name>.svg", else the bitmap ":/icons/<name>.png".
// Names may contain dots ("arrowtriangle.up.fill").
//
// A vector image is rendered at `size` in device-independent pixels (its own
// size when none is given) at the device pixel ratio asked for; a bitmap is
// returned as it is. A null image when the application has no image of that
// name. Main thread only (QSvgRenderer).
QImage applicationImage(const QString &name, QSize size = QSize(), qreal devicePixelRatio = 1.0);

// Whether the application has an image of that name.
bool hasApplicationImage(const QString &name);

} // namespace kelvara
