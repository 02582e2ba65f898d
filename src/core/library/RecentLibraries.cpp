/*
 * Keeps a short list of folder URLs as encoded strings under one defaults key. Nothing is cached:
 * note() and shown() start from urls(), which filters the stored texts, and hand their result to
 * store(), which replaces the whole list.
 */
#include "core/library/RecentLibraries.h"

#include "core/foundation/environment/UserDefaults.h"

#include <QFileInfo>

namespace kelvara {
namespace {

QString keyOf(const QUrl &url)
{
    return url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
}

} // namespace

RecentLibraries::RecentLibraries(UserDefaults &defaults) : m_defaults(defaults) {}

QList<QUrl> RecentLibraries::urls() const
{
    QList<QUrl> urls;
    const QStringList texts = m_defaults.value(QString::fromLatin1(kDefaultsKey)).toStringList();
    for (const QString &text : texts) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile() && QFileInfo(url.toLocalFile()).isAbsolute())
            urls.append(url);
        // Counts accepted entries, so an unreadable text does not use up one of the places.
        if (urls.size() == kCapacity)
            break;
    }
    return urls;
}

void RecentLibraries::note(const QUrl &url)
{
    if (!url.isLocalFile())
        return;
    QList<QUrl> urls = this->urls();
    const QString key = keyOf(url);
    urls.removeIf([&](const QUrl &entry) { return keyOf(entry) == key; });
    urls.prepend(url.adjusted(QUrl::StripTrailingSlash));
    // With ten other libraries stored, the new one makes eleven and the last falls off; mid()
    // returns a shorter list whole.
    store(urls.mid(0, kCapacity));
}

QList<QUrl> RecentLibraries::shown()
{
    const QList<QUrl> stored = urls();
    QList<QUrl> existing;
    for (const QUrl &url : stored) {
        if (QFileInfo(url.toLocalFile()).isDir())
            existing.append(url);
    }
    // `existing` is a subset of `stored`, so equal sizes mean that nothing was dropped and the
    // write can be spared.
    if (existing.size() != stored.size())
        store(existing);
    return existing;
}

void RecentLibraries::clear()
{
    m_defaults.remove(QString::fromLatin1(kDefaultsKey));
}

void RecentLibraries::store(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        clear();
        return;
    }
    QStringList texts;
    for (const QUrl &url : urls)
        texts.append(url.toString(QUrl::FullyEncoded));
    m_defaults.setValue(QString::fromLatin1(kDefaultsKey), texts);
}

} // namespace kelvara
