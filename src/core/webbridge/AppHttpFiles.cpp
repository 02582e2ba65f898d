/*
 * Turns a URL's path into a file below m_folder and returns its bytes with a content type, or an
 * error. The path is checked part by part as text, then step by step on disk, and only then is the
 * file opened, so the order of the checks in read() matters.
 */
#include "core/webbridge/AppHttpFiles.h"

#include "core/foundation/data/DataHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace kelvara {

namespace {

Error failure(AppHttpFiles::Failure kind, const QString &message)
{
    return Error::make(QString::fromLatin1(AppHttpFiles::kErrorDomain), kind, message);
}

} // namespace

Result<AppHttpFiles::File> AppHttpFiles::read(const QUrl &url) const
{
    if (!url.isValid())
        return failure(Failure::notFound, QStringLiteral("No address"));
    // Decoded once: "%2e%2e" is ".." to the file system, so it is judged as such.
    const QString path = url.path(QUrl::FullyDecoded);
    // "/img/a.png" splits into "", "img" and "a.png"; the empty first part comes from the leading
    // slash and is dropped.
    QStringList parts = path.split(u'/');
    if (!parts.isEmpty() && parts.first().isEmpty())
        parts.removeFirst();
    for (const QString &part : std::as_const(parts)) {
        if (part == QLatin1String("..") || part == QLatin1String(".") || part.contains(u'\\') || part.contains(QChar(0)))
            return failure(Failure::notFound, QStringLiteral("Not found: ") + path);
        // An empty part inside the path ("a//b") would make an absolute path of the rest.
        if (part.isEmpty() && &part != &parts.constLast())
            return failure(Failure::notFound, QStringLiteral("Not found: ") + path);
    }
    const QString relative = parts.join(u'/');
    // For "/" the relative path is empty and the folder itself is meant, which the isFile() test
    // below turns into "unreadable".
    const QString filePath = relative.isEmpty() ? m_folder : m_folder + u'/' + relative;

    // Every step below the folder must be a real folder or, last, a real
    // file: a symbolic link could point anywhere.
    QString walked = m_folder;
    for (const QString &part : std::as_const(parts)) {
        if (part.isEmpty())
            break;
        walked += u'/' + part;
        const QFileInfo step(walked);
        if (step.isSymLink() || !step.exists())
            return failure(Failure::notFound, QStringLiteral("Not found: ") + path);
    }
    const QFileInfo info(filePath);
    if (!info.exists())
        return failure(Failure::notFound, QStringLiteral("Not found: ") + path);
    // A folder exists but cannot be served, so it is reported as unreadable and not as missing.
    if (!info.isFile() || info.size() > kMaxFileSize)
        return failure(Failure::unreadable, QStringLiteral("Cannot read ") + path);
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return failure(Failure::unreadable, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    File result;
    result.data = readAtMost(file, kMaxFileSize);
    // Tested again on the bytes read, because the file may have grown since its size was asked.
    if (result.data.size() > kMaxFileSize)
        return failure(Failure::unreadable, QStringLiteral("Cannot read ") + path);
    result.contentType = mimeType(info.fileName());
    return result;
}

QString AppHttpFiles::mimeType(const QString &fileName)
{
    static const QMimeDatabase database;
    // MatchExtension goes by the name alone and never looks at the contents.
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault())
        return type.name();
    // Reached when the MIME database knows no type for the name. The suffix is lower-cased to
    // match the table, so "A.PNG" finds "png"; an unlisted suffix gives the general binary type.
    const QString extension = QFileInfo(fileName).suffix().toLower();
    static const QHash<QString, QString> table{
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("htm"), QStringLiteral("text/html")},
        {QStringLiteral("xml"), QStringLiteral("text/xml")},
        {QStringLiteral("js"), QStringLiteral("application/javascript")},
        {QStringLiteral("css"), QStringLiteral("text/css")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
    };
    return table.value(extension, QStringLiteral("application/octet-stream"));
}

} // namespace kelvara
