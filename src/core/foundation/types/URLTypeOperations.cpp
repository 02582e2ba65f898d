/*
 * Finds out what kind of file a URL names and reads the parameters of its query. Two paths lead to
 * a type: mxContentType() looks at the file system, and mxConforms() builds on it, whereas
 * mxIsPDF() and mxIsImage() judge the extension in the URL's path, so they also answer for files
 * that don't exist. Both take their types from UTType, whose conforms() makes the decision.
 */
#include "core/foundation/types/URLTypeOperations.h"

#include "core/foundation/files/PathHelpers.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>

namespace kelvara {

namespace {

// A type declared for the extension by the application alone (no MIME type).
std::optional<UTType> applicationTypeForExtension(const std::optional<QString> &extension)
{
    if (!extension)
        return std::nullopt;
    const std::optional<UTType> type = UTType::fromFilenameExtension(*extension);
    // The missing MIME type is what tells the application's types apart: "kelvara-space" passes,
    // while "pdf" has application/pdf and is left to the caller's later steps.
    if (type && !type->preferredMIMEType() && !type->identifier().contains(u'/'))
        return type;
    return std::nullopt;
}

bool extensionConformsTo(const QUrl &url, const UTType &wanted)
{
    const std::optional<QString> extension = mxPathExtension(url.path());
    if (!extension)
        return false;
    const std::optional<UTType> type = UTType::fromFilenameExtension(*extension);
    return type && type->conforms(wanted);
}

} // namespace

UTType mxContentType(const QUrl &url)
{
    if (!url.isLocalFile())
        return UTType::data();
    const QFileInfo info(url.toLocalFile());
    if (!info.exists())
        return UTType::data();
    // Must come before the folder test: a directory named "x.kelvara-space" would otherwise be
    // reported as UTType::folder().
    if (const std::optional<UTType> own = applicationTypeForExtension(mxPathExtension(info.filePath())))
        return *own;
    if (info.isDir())
        return UTType::folder();
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info);
    return UTType::fromMIMEType(mime.name()).value_or(UTType::data());
}

bool mxConforms(const QUrl &url, const QList<std::optional<UTType>> &types)
{
    // Settles a list without present entries before mxContentType() goes to the file system.
    if (std::none_of(types.begin(), types.end(), [](const std::optional<UTType> &type) { return type.has_value(); }))
        return false;
    const UTType type = mxContentType(url);
    return std::any_of(types.begin(), types.end(),
                       [&](const std::optional<UTType> &wanted) { return wanted && type.conforms(*wanted); });
}

bool mxIsPDF(const QUrl &url) { return extensionConformsTo(url, UTType::pdf()); }

bool mxIsImage(const QUrl &url) { return extensionConformsTo(url, UTType::image()); }

QMap<QString, QString> mxQueryParameters(const QUrl &url)
{
    QMap<QString, QString> parameters;
    if (!url.isValid() || !url.hasQuery())
        return parameters;
    // Split while still encoded, so that an escaped separator stays part of its value: "a=b%26c"
    // gives a -> "b&c", not two items.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &item : query.split(u'&')) {
        // Only the first "=" separates: "a=b=c" gives a -> "b=c".
        const qsizetype equals = item.indexOf(u'=');
        if (equals < 0) {
            parameters.remove(QUrl::fromPercentEncoding(item.toUtf8()));
            continue;
        }
        parameters.insert(QUrl::fromPercentEncoding(item.left(equals).toUtf8()),
                          QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
    }
    return parameters;
}

} // namespace kelvara
