/*
 * Converts between dynamic values, file URLs, path texts and path bookmarks. The exact type held
 * by the variant selects the conversion, and whatever fits none gives an absent result. Creating a
 * bookmark makes the path absolute and checks that the item exists; resolving one repeats the
 * existence check, because the item may have gone since. Failures in either direction end in a
 * logged warning rather than an error for the caller.
 */
#include "core/foundation/files/FileURLValues.h"

#include "core/foundation/files/FileSystemSupport.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/Result.h"

#include <QDir>
#include <QFile>
#include <QMetaType>

#include <cerrno>

namespace kelvara {
namespace {

bool isUrl(const QVariant &value)
{
    // Compares the exact type, because QVariant would also convert between texts, URLs and byte
    // arrays and blur the cases.
    return value.metaType().id() == QMetaType::QUrl;
}

bool isText(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

bool isData(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QByteArray;
}

// The path a bookmark holds, when something still exists there.
Result<QString> resolveBookmark(const QByteArray &bookmark)
{
    const QString domain = QString::fromLatin1(fileops::kFileErrorDomain);
    // A NUL would end the path early in system calls, and a relative path would depend on the
    // current folder.
    if (bookmark.isEmpty() || bookmark.contains('\0') || !bookmark.startsWith('/'))
        return Error{domain, EINVAL, QStringLiteral("not a bookmark of this system")};
    const QString path = QFile::decodeName(bookmark);
    int errnum = 0;
    // The item itself is checked, so a link whose target is missing still resolves.
    if (!fileops::lstatOf(path, &errnum))
        return fileops::errnoError(path, errnum);
    return path;
}

QString describe(const QByteArray &bookmark)
{
    // The bookmark's text is inserted last, so a "%1" inside it is not taken for a placeholder. At
    // most 200 bytes are shown.
    return QStringLiteral("<bookmark %1 bytes: %2>").arg(bookmark.size()).arg(QString::fromUtf8(bookmark.left(200)));
}

} // namespace

std::optional<QUrl> mxFileURL(const QVariant &value)
{
    if (isUrl(value)) {
        const QUrl url = value.toUrl();
        if (url.isLocalFile())
            return url;
        return std::nullopt;
    }
    if (isData(value)) {
        const QByteArray bookmark = value.toByteArray();
        const Result<QString> path = resolveBookmark(bookmark);
        if (!path) {
            log.warning(QStringLiteral("mxFileURL bookmark extraction for %1 failed: %2")
                            .arg(describe(bookmark), path.error().message));
            return std::nullopt;
        }
        return QUrl::fromLocalFile(path.value());
    }
    if (isText(value)) {
        // An empty text names no file (and not the current folder).
        const QString path = value.toString();
        if (path.isEmpty())
            return std::nullopt;
        // An absolute path ignores the current folder. With "/home" as that folder, "x/../y" gives
        // "/home/y"; cleanPath() works on the text without resolving links.
        return QUrl::fromLocalFile(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    }
    return std::nullopt;
}

std::optional<QString> VavPathFromURLOrString(const QVariant &value)
{
    return mxPath(value);
}

std::optional<QString> mxPath(const QVariant &any)
{
    if (isUrl(any)) {
        const QUrl url = any.toUrl();
        if (url.isLocalFile())
            return fileops::localPath(url);
        return std::nullopt;
    }
    // The text is returned as it is, even when empty or relative, whereas mxFileURL() makes it
    // absolute.
    if (isText(any))
        return any.toString();
    return std::nullopt;
}

std::optional<QUrl> mxFileURLValue(const QVariant &value)
{
    // Path bookmarks cannot go stale, so the older form's answer is complete.
    return mxFileURL(value);
}

std::optional<QByteArray> mxFileSecureBookmarkValue(const QUrl &url)
{
    if (url.isEmpty())
        return std::nullopt;
    QString reason;
    if (!url.isLocalFile()) {
        reason = QStringLiteral("not a file URL");
    } else {
        // Made absolute so that the stored bytes begin with "/", which resolveBookmark() demands.
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(fileops::localPath(url)));
        int errnum = 0;
        if (fileops::lstatOf(path, &errnum))
            return QFile::encodeName(path);
        reason = fileops::errnoError(path, errnum).message;
    }
    log.warning(QStringLiteral("mxFileSecureBookmark creation for %1 failed: %2").arg(fileops::urlText(url), reason));
    return std::nullopt;
}

} // namespace kelvara
