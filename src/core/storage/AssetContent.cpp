/*
 * Describes an asset by size, MIME type, name and SHA-256 checksum, and checks loaded bytes
 * against such a description. A description comes from bytes in memory, from a file read in
 * chunks, or from a JSON object whose fields pass through the strict assetjson readers. All
 * checksums are made by checksumOfDigest(), so the same bytes give the same text by either route.
 * Separately, detectMimeType() guesses a type and file extension from the leading bytes alone.
 */
#include "core/storage/AssetContent.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/storage/AssetInfo.h"
#include "core/foundation/data/DataHelpers.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/URLTypeOperations.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {

namespace {

constexpr qint64 kChecksumChunkSize = 1048576; // 1 MiB
constexpr qsizetype kMagicLength = 16;
constexpr qsizetype kTextTestLength = 512;

QString octetStream()
{
    return QStringLiteral("application/octet-stream");
}

QString checksumOfDigest(const QByteArray &digest)
{
    return canonicalBase64String(digest); // URL-safe alphabet, no "=", no line breaks
}

// The errno value becomes the error code, so callers can still tell a missing file from a refused
// one.
Error fileError(const QString &path, int errnum)
{
    return Error{QStringLiteral("files"), errnum,
                 path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errnum))};
}

QUrl checksumHelpLink()
{
    return appWebsiteURL(isBetaBuild() ? QStringLiteral("/help-draft?ref=app#errchecksum")
                                       : QStringLiteral("/help?ref=app#errchecksum"));
}

// The length test comes first and keeps head.at() in range: a 5-byte head cannot match the 8-byte
// PNG signature and simply gives false.
bool startsWith(const QByteArray &head, std::initializer_list<unsigned char> magic, qsizetype at = 0)
{
    if (head.size() < at + qsizetype(magic.size()))
        return false;
    qsizetype i = at;
    for (const unsigned char byte : magic) {
        if (static_cast<unsigned char>(head.at(i++)) != byte)
            return false;
    }
    return true;
}

// The overload for signatures that are plain text; `at` skips bytes that vary, such as a length
// field before the tag.
bool startsWith(const QByteArray &head, const char *latin1, qsizetype at = 0)
{
    const qsizetype length = qsizetype(std::strlen(latin1));
    return head.size() >= at + length && head.mid(at, length) == QByteArray(latin1, length);
}

} // namespace

namespace assetjson {

// Compares the exact type, so nothing is converted into a map on the way.
Result<QVariantMap> object(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::typeMismatch,
                           QStringLiteral("Expected an object"));
    return value.toMap();
}

// A missing key and a wrong type give different error codes. A number is not turned into text,
// although QVariant could do so.
Result<QString> text(const QVariantMap &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.cend())
        return Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::keyNotFound,
                           QStringLiteral("No value for key \"%1\"").arg(key));
    if (it->typeId() != QMetaType::QString)
        return Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::typeMismatch,
                           QStringLiteral("Expected a string for key \"%1\"").arg(key));
    return it->toString();
}

// Accepts signed, unsigned and floating-point variants as long as the value is a whole number that
// fits qint64. Text holding digits is a mismatch.
Result<qint64> integer(const QVariantMap &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.cend())
        return Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::keyNotFound,
                           QStringLiteral("No value for key \"%1\"").arg(key));
    const Error mismatch = Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::typeMismatch,
                                       QStringLiteral("Expected a 64-bit integer for key \"%1\"").arg(key));
    switch (it->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return it->toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Values from 2^63 upwards have no qint64 form and would wrap to negative.
        if (it->toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return mismatch;
        return it->toLongLong();
    case QMetaType::Double: {
        // A whole number written with a fraction ("5.0") still names an integer.
        const double number = it->toDouble();
        // 5.5 fails the first test, and so does NaN, which is unequal to itself; infinity fails a
        // range test. The upper bound is exclusive because 2^63 is exactly representable as a
        // double but not as a qint64. Together the tests keep the cast below defined.
        if (std::trunc(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return mismatch;
        return static_cast<qint64>(number);
    }
    default:
        return mismatch;
    }
}

} // namespace assetjson

// Defaults apply only when an argument is absent; an empty type that was passed in stays empty.
AssetContent AssetContent::fromData(const QByteArray &data, const std::optional<QString> &type,
                                    const std::optional<QString> &name)
{
    return AssetContent{data.size(), type.value_or(octetStream()), name.value_or(QString()),
                        assetContentChecksum(data)};
}

// Hashes the file chunk by chunk, so memory use stays at about 1 MiB whatever the file size. On
// failure an error is returned and the partly filled content is dropped.
Result<AssetContent> AssetContent::fromFileUrl(const QUrl &fileUrl)
{
    AssetContent content;
    content.type = mxContentType(fileUrl).preferredMIMEType().value_or(octetStream());
    content.name = fileUrl.fileName();

    const QString path = fileUrl.toLocalFile();
    const QByteArray nativePath = QFile::encodeName(path);
    // A URL that is not a local file has an empty path; it skips open() and is reported as EINVAL
    // with the URL as text.
    const int fd = path.isEmpty() ? -1 : ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fileError(path.isEmpty() ? fileUrl.toString() : path, path.isEmpty() ? EINVAL : errno);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    QByteArray chunk(kChecksumChunkSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (count < 0) {
            // A signal interrupted the read before any data arrived, so it is simply repeated.
            if (errno == EINTR)
                continue;
            // Saved first because close() may overwrite errno.
            const int readError = errno;
            ::close(fd);
            return fileError(path, readError);
        }
        if (count == 0)
            break;
        // A read may return less than a full chunk, so only `count` bytes are hashed; the rest of
        // the buffer is uninitialised or left from an earlier round.
        digest.addData(QByteArrayView(chunk.constData(), count));
    }
    ::close(fd); // an error while closing a file only read changes nothing
    content.checksum = checksumOfDigest(digest.result());

    struct stat attributes;
    if (::stat(nativePath.constData(), &attributes) != 0)
        return fileError(path, errno);
    content.size = qint64(attributes.st_size);
    return content;
}

// The keys must match those fromJsonObject() asks for.
QVariantMap AssetContent::toJsonObject() const
{
    return {
        {QStringLiteral("size"), size},
        {QStringLiteral("type"), type},
        {QStringLiteral("name"), name},
        {QStringLiteral("checksum"), checksum},
    };
}

// The first missing or mistyped field ends the parse with its error; extra keys are ignored. Only
// types are checked here, while comparing the checksum with real bytes is left to
// assetChecksumMatches().
Result<AssetContent> AssetContent::fromJsonObject(const QVariant &value)
{
    const Result<QVariantMap> object = assetjson::object(value);
    if (!object)
        return object.error();
    const Result<qint64> size = assetjson::integer(object.value(), QStringLiteral("size"));
    if (!size)
        return size.error();
    const Result<QString> type = assetjson::text(object.value(), QStringLiteral("type"));
    if (!type)
        return type.error();
    const Result<QString> name = assetjson::text(object.value(), QStringLiteral("name"));
    if (!name)
        return name.error();
    const Result<QString> checksum = assetjson::text(object.value(), QStringLiteral("checksum"));
    if (!checksum)
        return checksum.error();
    return AssetContent{size.value(), type.value(), name.value(), checksum.value()};
}

// The 32-byte digest takes 43 characters, as the single "=" of padding is dropped.
QString assetContentChecksum(const QByteArray &data)
{
    return checksumOfDigest(QCryptographicHash::hash(data, QCryptographicHash::Sha256));
}

bool assetChecksumMatches(const QByteArray &data, const QString &checksum)
{
    // "-" and "_" back to "+" and "/", "=" up to a multiple of four, then
    // strict standard base64.
    const std::optional<QByteArray> expected = dataFromCanonicalBase64(checksum);
    // Compares decoded bytes, not text. A checksum that does not decode gives false rather than an
    // error.
    return expected && *expected == QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

bool assetValidateLoadedData(const QByteArray &data, const AssetInfo &info, const QString &context)
{
    // Tested before the checksum, so empty data is refused even if the checksum is that of zero
    // bytes.
    if (data.isEmpty()) {
        log.userWarning(QStringLiteral("Asset file is empty (0 bytes): ") + context,
                        QVariant::fromValue(checksumHelpLink()));
        return false;
    }
    const qint64 byteCount = data.size();
    if (assetChecksumMatches(data, info.checksum)) {
        // The checksum decides; a wrong size in the URL does not spoil the bytes.
        if (byteCount != info.size)
            log.userWarning(QStringLiteral("Asset size metadata mismatch: %1 has %2 bytes but URL claims %3")
                                .arg(context)
                                .arg(byteCount)
                                .arg(info.size));
        return true;
    }
    // Sizes are mentioned only when they differ, for example " (got 900 bytes, expected 1000)".
    const QString detail = byteCount == info.size
        ? QString()
        : QStringLiteral(" (got %1 bytes, expected %2)").arg(byteCount).arg(info.size);
    log.userWarning(QStringLiteral("Asset checksum mismatch: ") + context + detail,
                    QVariant::fromValue(checksumHelpLink()));
    return false;
}

// Returns the MIME type and the extension without a dot. Signatures are tried before the text
// test, because heads such as "%PDF" or "GIF8" are printable and could pass as plain text.
std::pair<QString, QString> detectMimeType(const QByteArray &data)
{
    // The furthest signature checked ends at byte 12, so 16 bytes are enough.
    const QByteArray head = data.left(kMagicLength);
    // Both ftyp and RIFF files carry their subtype at offset 8, after a four-byte tag and a
    // four-byte size.
    const auto hasBrand = [&](const char *brand) { return startsWith(head, brand, 8); };

    if (startsWith(head, "%PDF"))
        return {QStringLiteral("application/pdf"), QStringLiteral("pdf")};
    if (startsWith(head, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}))
        return {QStringLiteral("image/png"), QStringLiteral("png")};
    if (startsWith(head, {0xFF, 0xD8, 0xFF}))
        return {QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
    if (startsWith(head, "GIF8"))
        return {QStringLiteral("image/gif"), QStringLiteral("gif")};
    // TIFF has two byte orders, "II" for little-endian and "MM" for big-endian, with the number 42
    // stored accordingly.
    if (startsWith(head, {0x49, 0x49, 0x2A, 0x00}) || startsWith(head, {0x4D, 0x4D, 0x00, 0x2A}))
        return {QStringLiteral("image/tiff"), QStringLiteral("tiff")};
    if (startsWith(head, "BM"))
        return {QStringLiteral("image/bmp"), QStringLiteral("bmp")};
    if (startsWith(head, "ftyp", 4)) {
        // Three letters cover a family of brands: "hei" matches both "heic" and "heix". Any other
        // brand counts as MP4.
        if (hasBrand("hei") || hasBrand("mif") || hasBrand("msf"))
            return {QStringLiteral("image/heic"), QStringLiteral("heic")};
        return {QStringLiteral("video/mp4"), QStringLiteral("mp4")};
    }
    // A RIFF file of another kind falls through to the tests below.
    if (startsWith(head, "RIFF")) {
        if (hasBrand("WEBP"))
            return {QStringLiteral("image/webp"), QStringLiteral("webp")};
        if (hasBrand("WAVE"))
            return {QStringLiteral("audio/wav"), QStringLiteral("wav")};
        if (hasBrand("AVI "))
            return {QStringLiteral("video/avi"), QStringLiteral("avi")};
    }
    // Formats packed as ZIP, such as DOCX, are reported as plain ZIP too.
    if (startsWith(head, {0x50, 0x4B, 0x03, 0x04}))
        return {QStringLiteral("application/zip"), QStringLiteral("zip")};

    const QByteArray sample = data.left(kTextTestLength);
    if (sample.isEmpty())
        return {octetStream(), QStringLiteral("dat")};
    for (const char c : sample) {
        const auto byte = static_cast<unsigned char>(c);
        // Allows tab, line feed, carriage return and printable ASCII. One other byte within the
        // first 512 makes the data binary, so UTF-8 text with an "é" (0xC3 0xA9) there gives
        // "dat".
        if (!(byte == 0x09 || byte == 0x0A || byte == 0x0D || (byte >= 0x20 && byte <= 0x7E)))
            return {octetStream(), QStringLiteral("dat")};
    }
    return {QStringLiteral("text/plain"), QStringLiteral("txt")};
}

} // namespace kelvara
