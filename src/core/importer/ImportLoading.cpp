// Loading the content of an import: the source sorted (local file, remote
// address, bytes handed over), its bytes read, and the content step that
// brings them into PDF form.

#include "core/importer/MVImportOperation.h"

#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/types/MxUTI.h"
#include "core/foundation/types/URLTypeOperations.h"
#include "core/foundation/types/UTType.h"
#include "core/importer/ImportContentTypes.h"
#include "core/library/MVImportSession.h"
#include "core/model/DocumentSchema.h"
#include "core/pdf/PdfReadability.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kelvara {
namespace {

Error notReadable(const QString &path)
{
    log.warning(QStringLiteral("#import File not readable: ") + path);
    return importFailure(ImportError::Kind::dataMissing);
}

// The file's comment as file managers keep it ("user.xdg.comment").
std::optional<QString> fileComment(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    char buffer[4096];
    const ssize_t size = ::getxattr(native.constData(), "user.xdg.comment", buffer, sizeof buffer);
    if (size <= 0)
        return std::nullopt;
    const QString comment = QString::fromUtf8(buffer, size);
    return comment.isEmpty() ? std::nullopt : std::optional<QString>(comment);
}

// Reads a regular file of at most kMaximumImportFileSize bytes through one
// descriptor: opened without waiting (a FIFO would block a plain open),
// checked on that descriptor, and read plainly (a mapping would fault when
// the file is cut short while it is read). Without `followLinks` a link in
// the last place of the path is refused.
Result<QByteArray> readRegularFile(const QString &path, bool followLinks)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return notReadable(path);
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return notReadable(path);
    if (info.st_size > kMaximumImportFileSize) {
        log.warning(QStringLiteral("#import File is too large: ") + path);
        return importFailure(ImportError::Kind::fileTooLarge);
    }
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            const QString reason = QString::fromLocal8Bit(std::strerror(code));
            log.warning(QStringLiteral("#import Failed to load local file data: ") + reason);
            return Error{QStringLiteral("POSIX"), code, reason};
        }
        if (got == 0)
            break;
        if (bytes.size() + got > kMaximumImportFileSize) {
            log.warning(QStringLiteral("#import File is too large: ") + path);
            return importFailure(ImportError::Kind::fileTooLarge);
        }
        bytes.append(chunk, got);
    }
    return bytes;
}

} // namespace

Result<void> MVImportOperation::prepareDataFromURL()
{
    if (!url)
        return {};
    if (!url->isLocalFile()) {
        context.isRemoteURL = true;
        return {};
    }
    if (!isSupportedImportFile(*url)) {
        log.warning(QStringLiteral("File type not supported of ") + url->toString());
        return ImportError::unsupportedFileType(unsupportedFormatDescription(url)).toError();
    }
    const QString path = QDir::cleanPath(QFileInfo(url->toLocalFile()).absoluteFilePath());
    m_sourcePath = path;
    // A folder others may write to could hold a link to a file of the
    // user's: a watched folder's entry is imported only when it is a
    // regular file itself (one not here yet is waited for below, and read
    // without following a link).
    struct stat entry = {};
    if (isFromWatchedFolder() && ::lstat(QFile::encodeName(path).constData(), &entry) == 0
        && !S_ISREG(entry.st_mode)) {
        log.warning(QStringLiteral("#import Watched folders import regular files only: ") + path);
        return importFailure(ImportError::Kind::dataMissing);
    }
    assetOriginal = mxGetNormalizedPath(path).value_or(url->path());
    // Only a regular file is read: a FIFO or a device never reaches the
    // duplicate test (which would read it), nor does a missing file, an
    // empty one or one too large to keep.
    struct stat info = {};
    int status = ::stat(QFile::encodeName(*assetOriginal).constData(), &info);
    if (status != 0 && errno == ENOENT && services().ensureFileIsDownloaded) {
        // A file of a sync folder that has not arrived yet is waited for
        // before anything reads it.
        if (Result<void> here = services().ensureFileIsDownloaded(*assetOriginal); !here)
            return here;
        status = ::stat(QFile::encodeName(*assetOriginal).constData(), &info);
    }
    if (status != 0 || !S_ISREG(info.st_mode))
        return notReadable(*assetOriginal);
    if (info.st_size > kMaximumImportFileSize) {
        log.warning(QStringLiteral("#import File is too large: ") + *assetOriginal);
        return importFailure(ImportError::Kind::fileTooLarge);
    }
    if (info.st_size == 0) {
        log.warning(QStringLiteral("#import File is empty: ") + mxGetLastPathComponent(*assetOriginal).value_or(path));
        return importFailure(ImportError::Kind::fileHasNoContent);
    }
    if (objectUID)
        return {};
    const QUrl file = QUrl::fromLocalFile(*assetOriginal);
    QStringList tags = mxTagNames(file);
    tags += mxTagNames(QUrl::fromLocalFile(QFileInfo(*assetOriginal).absolutePath()));
    context.tagNames = tags;
    context.notes = fileComment(*assetOriginal);
    return {};
}

Result<void> MVImportOperation::processRemoteContent()
{
    Result<void> processed = processRemoteAddress();
    // An address without a scheme is a path that was handed over as a link
    // (a script's default type): the failure says how a file is passed.
    if (!processed && url && url->scheme().isEmpty()
        && ImportError::kindOf(processed.error()) == ImportError::Kind::dataMissing) {
        Error error = processed.error();
        error.message += u'\n' + lc(QStringLiteral("import.error.readAsLink"));
        return error;
    }
    return processed;
}

Result<void> MVImportOperation::processRemoteAddress()
{
    if (!url)
        return {};
    const QString extension = mxPathExtension(url->path()).value_or(QString());
    if (url->host() == QLatin1String("localhost") || pathExtensionMatchesType(extension, MxUTI::pdf)) {
        if (Result<void> loaded = loadDataFromURL(*url, MxUTI::pdf); !loaded)
            return loaded;
        return checkPDFIsReadable();
    }
    if (pathExtensionMatchesType(extension, MxUTI::image)) {
        if (Result<void> loaded = loadDataFromURL(*url, MxUTI::image); !loaded)
            return loaded;
        // An image becomes a PDF here as a local one does: the document's
        // asset is never the image itself.
        return processImageContent();
    }
    // A web page: rendered; no original is kept, and the type stays HTML.
    originalUTI = MxUTI::html;
    uti = MxUTI::html;
    return convertHTMLToPDF(*url);
}

Result<void> MVImportOperation::loadDataFromURL(const QUrl &source, const QString &type)
{
    Result<HttpFetcher::Response> fetched = [&]() -> Result<HttpFetcher::Response> {
        if (services().fetchURL)
            return services().fetchURL(source);
        HttpFetcher fetcher(services().remoteLimits);
        return fetcher.get(source);
    }();
    QString failure;
    if (!fetched) {
        if (ImportError::kindOf(fetched.error()))
            return fetched.error();
        if (fetched.error().domain == QLatin1String(kHttpFetcherErrorDomain)
            && fetched.error().code == int(HttpFetcherError::tooLarge)) {
            log.warning(QStringLiteral("#import Remote file is too large: ") + source.toString());
            return importFailure(ImportError::Kind::fileTooLarge);
        }
        failure = fetched.error().message;
    } else if (!fetched.value().isHttp) {
        failure = QStringLiteral("not an HTTP address");
    } else if (fetched.value().statusCode < 200 || fetched.value().statusCode > 299) {
        // An error page is no content, whatever it looks like.
        failure = QStringLiteral("HTTP status %1").arg(fetched.value().statusCode);
    }
    if (!failure.isEmpty()) {
        log.warning(QStringLiteral("#import Failed to load remote URL ") + source.toString() + QStringLiteral(": ")
                    + failure);
        return importFailure(ImportError::Kind::dataMissing);
    }
    const QByteArray bytes = fetched.value().body;
    if (bytes.isEmpty()) {
        log.warning(QStringLiteral("#import Remote file is empty: ") + source.toString());
        return importFailure(ImportError::Kind::fileHasNoContent);
    }
    const std::optional<UTType> expected = UTType::fromIdentifier(type);
    if (expected && expected->conforms(UTType::pdf())) {
        if (!isPDFData(bytes)) {
            log.warning(QStringLiteral("#import Remote URL returned non-PDF content (possibly a login redirect): ")
                        + source.toString());
            return importFailure(ImportError::Kind::unexpectedContentType);
        }
    } else if (expected && expected->conforms(UTType::image()) && !isImageData(bytes)) {
        log.warning(QStringLiteral("#import Remote URL returned non-image content: ") + source.toString());
        return importFailure(ImportError::Kind::unexpectedContentType);
    }
    originalData = bytes;
    originalUTI = type;
    data = bytes;
    uti = type;
    return {};
}

Result<void> MVImportOperation::processLocalContent()
{
    if (assetOriginal) {
        if (Result<void> loaded = loadLocalFileData(*assetOriginal); !loaded)
            return loaded;
    }
    if (!data) {
        log.warning(QStringLiteral("#import No data loaded from local file: ")
                    + assetOriginal.value_or(QStringLiteral("unknown")));
        return importFailure(ImportError::Kind::dataMissing);
    }
    if (utiConforms({MxUTI::pdf}))
        return processPDFContent();
    if (utiConforms({MxUTI::html}))
        return convertHTMLData();
    if (utiConforms({kXMLTypeIdentifier})) {
        if (services().recognition)
            return services().recognition->processXMLContent(*this);
        return {};
    }
    if (utiConforms({MxUTI::image}))
        return processImageContent();
    if (utiConforms({UTType::emailMessage().identifier(), UTType::mailMessage().identifier(),
                     UTType::mailEmlx().identifier()})
        || (uti && isForeignMailTypeIdentifier(*uti)))
        return processEmailContent();
    std::optional<QString> format;
    if (uti)
        format = typeDescription(*uti);
    if (!format)
        format = unsupportedFormatDescription(url);
    return ImportError::unsupportedFileType(format).toError();
}

Result<void> MVImportOperation::processPDFContent()
{
    // Bytes called PDF without the PDF signature: an image the signature
    // names is imported as that image; anything else is refused rather than
    // stored as a PDF that no reader opens.
    if (!isPDFData(*data)) {
        const std::optional<QString> image = imageTypeFromSignature(*data);
        if (!image) {
            log.warning(QStringLiteral("#import Content named PDF is no PDF: ")
                        + assetOriginal.value_or(QStringLiteral("data")));
            return importFailure(ImportError::Kind::unexpectedContentType);
        }
        uti = image;
        originalUTI = image;
        return processImageContent();
    }
    if (Result<void> readable = checkPDFIsReadable(); !readable)
        return readable;
    if (services().recognition)
        return services().recognition->processPDFContent(*this);
    return {};
}

bool MVImportOperation::isFromWatchedFolder() const
{
    return importSession && importSession->sourceID.has_value();
}

Result<void> MVImportOperation::checkPDFIsReadable() const
{
    // A PDF cut short or damaged past what the readers mend would be kept
    // as a document that shows a grey area: it is refused like an empty
    // file. A PDF locked by a password is still a PDF.
    if (!data || pdfReadability(*data) != PdfReadability::unreadable)
        return {};
    log.warning(QStringLiteral("#import PDF cannot be opened: ")
                + assetOriginal.value_or(url ? url->toString() : QStringLiteral("data")));
    return importFailure(ImportError::Kind::unreadablePDF);
}

Result<void> MVImportOperation::loadLocalFileData(const QString &path)
{
    if (services().ensureFileIsDownloaded) {
        if (Result<void> here = services().ensureFileIsDownloaded(path); !here)
            return here;
    }
    Result<QByteArray> bytes = readRegularFile(path, !isFromWatchedFolder());
    if (!bytes)
        return bytes.error();
    if (bytes.value().isEmpty()) {
        log.warning(QStringLiteral("#import File is empty: ") + mxGetLastPathComponent(path).value_or(path));
        return importFailure(ImportError::Kind::fileHasNoContent);
    }
    originalData = std::move(bytes).value();
    originalUTI = mxContentType(QUrl::fromLocalFile(path)).identifier();
    data = originalData;
    uti = originalUTI;
    return {};
}

Result<void> MVImportOperation::convertHTMLData()
{
    return convertHTMLToPDF(originalData.value_or(QByteArray()));
}

Result<void> MVImportOperation::convertHTMLToPDF(const HtmlSource &source)
{
    std::optional<QByteArray> pdf;
    if (services().renderHTMLToPDF)
        pdf = services().renderHTMLToPDF(source);
    if (!pdf || pdf->isEmpty())
        return importFailure(ImportError::Kind::htmlConversionFailed);
    data = std::move(pdf);
    if (doc)
        doc->setOcr(false);
    return {};
}

void MVImportOperation::removeSidecarBorderIfNeeded()
{
    if (!importSession || !importSession->isSidecarMode || !utiConforms({MxUTI::pdf}) || !data
        || !services().recognition)
        return;
    if (std::optional<QByteArray> rebuilt = services().recognition->removeCameraBorder(*data)) {
        data = std::move(rebuilt);
        log.info(QStringLiteral("#import Removed Continuity Camera border from scan"));
    }
}

} // namespace kelvara
