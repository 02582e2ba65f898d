/*
 * Turns the text, link and files a page wants to share into items for a share menu. shareItems()
 * judges each part by itself, so a bad link or file drops out without stopping the rest. It hands
 * decoded bytes to stageFile(), which reduces the name to one component, makes a new subfolder and
 * writes the file there; the returned path joins the result.
 */
#include "core/webbridge/BridgeShareStaging.h"

#include "core/foundation/files/FileNameSanitizer.h"

#include "core/foundation/logging/MxLogger.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace kelvara {

namespace {

constexpr char kErrorDomain[] = "BridgeShareStaging";

enum class StagingError {
    folder = 1,
    write,
};

} // namespace

BridgeShareStaging::BridgeShareStaging(PrivateTemporaryFolder &temporaryFolder) : m_temporaryFolder(&temporaryFolder) {}

BridgeShareItems BridgeShareStaging::shareItems(const BridgeShareContent &content) const
{
    BridgeShareItems items;
    if (content.text && !content.text->isEmpty())
        items.text = content.text;
    if (content.url) {
        // StrictMode leaves a malformed link invalid, where the default mode would try to repair
        // it.
        const QUrl url(*content.url, QUrl::StrictMode);
        if (url.isValid() && url.scheme().toLower().startsWith(QLatin1String("http")))
            items.url = url;
    }
    for (const BridgeShareFile &file : content.files) {
        // Without the abort option the decoder would skip bad characters and yield damaged bytes
        // instead of a failure.
        const auto data = QByteArray::fromBase64Encoding(file.data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!data || file.data.contains(u'\n') || file.data.contains(u'\r')) {
            log.warning(QStringLiteral("#web Share file %1 is not base64").arg(file.name));
            continue;
        }
        const auto staged = stageFile(*data, file.name, file.type);
        if (!staged.ok()) {
            log.warning(QStringLiteral("#web Cannot stage %1 for sharing: %2").arg(file.name, staged.error().message));
            continue;
        }
        items.files.append(staged.value());
    }
    return items;
}

Result<QString> BridgeShareStaging::stageFile(const QByteArray &data, const QString &name, const QString &mimeType) const
{
    // The name comes from the page (a document's title): one visible name
    // of the staging folder, never a path out of it.
    QString fileName = fileNameComponent(name.section(u'/', -1));
    if (fileName.isEmpty())
        fileName = QStringLiteral("file");
    // "Invoice" with "application/pdf" becomes "Invoice.pdf". A MIME type the database does not
    // know has no preferred suffix, and the name then stays as it is.
    if (QFileInfo(fileName).suffix().isEmpty()) {
        static const QMimeDatabase database;
        const QString suffix = database.mimeTypeForName(mimeType).preferredSuffix();
        if (!suffix.isEmpty())
            fileName += u'.' + suffix;
    }
    // A new folder for each call lets two shared files of the same name both keep it.
    const Result<QString> folder = m_temporaryFolder->makeSubfolder(QStringLiteral("bridge-share-"));
    if (!folder)
        return Error::make(QString::fromLatin1(kErrorDomain), StagingError::folder, folder.error().message);
    // A refused path is reported as StagingError::write too; StagingError::folder means only that
    // makeSubfolder() failed.
    const Result<QString> inside = fileInsideFolder(folder.value(), fileName);
    if (!inside)
        return Error::make(QString::fromLatin1(kErrorDomain), StagingError::write, inside.error().message);
    const QString &path = inside.value();
    if (const Result<void> written = writeNewFile(path, data); !written.ok())
        return Error::make(QString::fromLatin1(kErrorDomain), StagingError::write, written.error().message);
    return path;
}

} // namespace kelvara
