#pragma once

#include <QHash>
#include <QImage>
#include <QString>

namespace kelvara {

// The shared cache of tinted images (silhouettes, see imageWithColor()):
// image name -> variant key -> image. The variant key tells colour and size
// apart ("#rrggbbaa-{w, h}"). Entries are never removed: the application
// tints a small, fixed set of named icons.
//
// One shared instance, made on first use. Main thread only (asserted).
class SFColorImageCache
{
public:
    static SFColorImageCache &sharedCache();

    // The cached image, or a null image.
    QImage image(const QString &name, const QString &variantKey) const;
    void insert(const QString &name, const QString &variantKey, const QImage &image);

    // The number of images kept under `name`.
    qsizetype count(const QString &name) const;

private:
    SFColorImageCache() = default;
    void assertMainThread() const;

    QHash<QString, QHash<QString, QImage>> m_cache;
};

} // namespace kelvara
