#pragma once

// Renderings of composite widgets, written for a reviewer to look at (not
// compared pixel by pixel): <build folder>/test-images/<name>.png.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QWidget>

namespace kelvara::test {

// The folder the renderings go into, made when missing.
inline QString testImagesFolder()
{
    const QString folder = QStringLiteral(KELVARA_TEST_IMAGES_DIR);
    QDir().mkpath(folder);
    return folder;
}

// Renders `widget` as it would show now and writes it as "<name>.png" (a
// name with "/" goes into that subfolder, made when missing); whether the
// file was written.
inline bool writeTestImage(QWidget &widget, const QString &name)
{
    const QImage image = widget.grab().toImage();
    const QString path = testImagesFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    QDir().mkpath(QFileInfo(path).path());
    return !image.isNull() && image.save(path);
}

} // namespace kelvara::test
