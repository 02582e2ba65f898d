/*
 * Keeps images in a hash of hashes, where lookups leave the cache as it is and only insert() adds
 * a name.
 */
#include "gui/ui/SFColorImageCache.h"

#include <QCoreApplication>
#include <QThread>

namespace kelvara {

SFColorImageCache &SFColorImageCache::sharedCache()
{
    static SFColorImageCache cache;
    return cache;
}

void SFColorImageCache::assertMainThread() const
{
    // Without an application object there is no main thread to compare with, so the check passes.
    Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
               "SFColorImageCache", "used off the main thread");
}

QImage SFColorImageCache::image(const QString &name, const QString &variantKey) const
{
    assertMainThread();
    // constFind() avoids the empty entry that operator[] would create for an unknown name.
    const auto variants = m_cache.constFind(name);
    return variants == m_cache.cend() ? QImage() : variants->value(variantKey);
}

void SFColorImageCache::insert(const QString &name, const QString &variantKey, const QImage &image)
{
    assertMainThread();
    // An image already kept under both keys is replaced.
    m_cache[name].insert(variantKey, image);
}

qsizetype SFColorImageCache::count(const QString &name) const
{
    assertMainThread();
    return m_cache.value(name).size();
}

} // namespace kelvara
