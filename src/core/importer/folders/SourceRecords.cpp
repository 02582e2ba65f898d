/*
 * Works out what a tracked-folder record means on this system: its URL, its labels, whether it may
 * delete after import, and which records belong to this device. sourceFolderURL is the centre, as
 * the subtitle and the delete check both resolve through it, and it decodes the text that
 * sourceBookmarkText produces. Its results stay in a process-wide cache by uid, so a changed
 * pattern or folderPath has no effect on a cached record until sourceForgetFolderURL is called.
 */
#include "core/importer/folders/SourceRecords.h"

#include "core/foundation/files/FileURLValues.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DeviceIdentity.h"
#include "core/model/SourceSchema.h"
#include "core/model/StandardPredicates.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <filesystem>
#include <shared_mutex>

namespace kelvara {

namespace {

struct SourceFolderURLCache
{
    std::shared_mutex lock;
    QHash<QString, QUrl> urls; // guarded by lock
};

SourceFolderURLCache &sourceFolderURLCache()
{
    // A local static is built on first use, and the language makes that initialisation
    // thread-safe.
    static SourceFolderURLCache cache;
    return cache;
}

std::optional<QUrl> sourceUrlOfPath(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    return mxFileURLValue(*path);
}

} // namespace

std::optional<QUrl> sourceFolderURL(const SourceSchema &source)
{
    const std::optional<QString> uid = source.uid();
    // Without a uid there is no key to cache under, so such a record resolves from folderPath each
    // time.
    if (!uid)
        return sourceUrlOfPath(source.folderPath());
    SourceFolderURLCache &cache = sourceFolderURLCache();
    {
        // The block ends the shared lock before the exclusive one is taken below; holding both on
        // one thread would deadlock.
        std::shared_lock reading(cache.lock);
        const auto found = cache.urls.constFind(*uid);
        if (found != cache.urls.constEnd())
            return *found;
    }
    std::optional<QUrl> url;
    const std::optional<QString> pattern = source.pattern();
    // With this option a single invalid character makes the result false instead of being skipped,
    // and folderPath is used.
    const QByteArray::FromBase64Result bookmark = QByteArray::fromBase64Encoding(
        pattern.value_or(QString()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // An empty text decodes without error, hence the separate test. Once a pattern decodes, its
    // outcome stands: folderPath is not tried even if the bookmark resolves to nothing.
    if (pattern && !pattern->isEmpty() && bookmark)
        url = mxFileURLValue(QVariant(*bookmark));
    else
        url = sourceUrlOfPath(source.folderPath());
    // Failures are not cached, so a folder that comes back is found at the next call.
    if (url) {
        std::unique_lock writing(cache.lock);
        cache.urls.insert(*uid, *url);
    }
    return url;
}

void sourceForgetFolderURL(const QString &uid)
{
    SourceFolderURLCache &cache = sourceFolderURLCache();
    std::unique_lock writing(cache.lock);
    cache.urls.remove(uid);
}

std::optional<QString> sourceBookmarkText(const QUrl &folder)
{
    const std::optional<QByteArray> bookmark = mxFileSecureBookmarkValue(folder);
    if (!bookmark)
        return std::nullopt;
    return QString::fromLatin1(bookmark->toBase64());
}

// With home "/home/ab", "/home/ab/Docs" becomes "~/Docs". This is the plain tilde, unlike the
// character sourceDisplayPath uses.
QString sourceSubTitle(const SourceSchema &source)
{
    const std::optional<QUrl> url = sourceFolderURL(source);
    const std::optional<QString> path = url ? mxPath(QVariant(*url)) : std::nullopt;
    if (!path)
        return {};
    const QString home = QDir::homePath();
    if (*path == home)
        return QStringLiteral("~");
    if (path->startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path->mid(home.size());
    return *path;
}

std::optional<QString> sourceImageName(const SourceSchema &source)
{
    const std::optional<qint64> mode = source.mode();
    if (!mode)
        return std::nullopt;
    if (*mode == 0)
        return QStringLiteral("Files");
    if (*mode == 1)
        return QStringLiteral("Mail");
    return QStringLiteral("Folder");
}

bool sourceCanDeleteAfterImport(const SourceSchema &source)
{
    // An option that is already on is reported as possible without looking at the disk.
    if (source.deleteAfterImport().value_or(false))
        return true;
    const std::optional<QUrl> url = sourceFolderURL(source);
    if (!url || !url->isLocalFile() || !QFileInfo(url->toLocalFile()).isDir())
        return false;
    try {
        const std::optional<QStringList> names = mxListDirectory(*url);
        if (!names)
            return false;
        for (const QString &name : *names) {
            if (!name.startsWith(QLatin1Char('.')))
                return false;
        }
        return true;
    } catch (const std::filesystem::filesystem_error &) {
        // A folder that cannot be listed counts as not empty, whether the listing throws or
        // returns nothing.
        return false;
    }
}

QList<SourceSchema *> sourceAllActive(Context &moc)
{
    const Result<Predicate> predicate = mxActivePredicate(QStringLiteral("did == %@"), {currentDeviceId()});
    // A caller cannot tell this failure from a device without folders.
    if (!predicate)
        return {};
    return mxFetchRecords<SourceSchema>(moc, predicate.value());
}

} // namespace kelvara
