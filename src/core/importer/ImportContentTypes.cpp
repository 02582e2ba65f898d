/*
 * Tells what an import can take by two routes that do not check each other. The type route turns
 * an extension or identifier into a UTType and asks whether it conforms to a wanted type, so "jpg"
 * is accepted through the image type without being listed itself. The byte route compares only the
 * start of the content with known signatures. An extension that names no kind of data becomes the
 * generic data type, which the type functions then treat as unknown.
 */
#include "core/importer/ImportContentTypes.h"

#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/types/MxUTI.h"
#include "core/foundation/types/UTType.h"

#include <QMimeDatabase>

namespace kelvara {
namespace {

bool startsWith(const QByteArray &data, std::initializer_list<unsigned char> signature)
{
    // Comes first because at() must not be called beyond the end; data shorter than the signature
    // is no match.
    if (data.size() < qsizetype(signature.size()))
        return false;
    qsizetype index = 0;
    for (const unsigned char byte : signature) {
        // The cast is needed where char is signed: 0xFF would otherwise read as -1 and never equal
        // 255.
        if (static_cast<unsigned char>(data.at(index++)) != byte)
            return false;
    }
    return true;
}

bool conformsToAny(const UTType &type, const QStringList &identifiers)
{
    for (const QString &identifier : identifiers) {
        // An identifier this system does not know is passed over, so one unknown entry does not
        // spoil the rest of the list.
        if (const std::optional<UTType> other = UTType::fromIdentifier(identifier); other && type.conforms(*other))
            return true;
    }
    return false;
}

// The type an extension names as a kind of data; the generic data type when
// it names none.
UTType dataTypeForExtension(const QString &extension)
{
    if (const std::optional<UTType> type = UTType::fromFilenameExtension(extension);
        type && type->conforms(UTType::data()))
        return *type;
    return UTType::data();
}

QString extensionOf(const QUrl &url)
{
    // Takes the path alone, so a query or fragment after the file name does not end up in the
    // extension.
    return mxPathExtension(url.path()).value_or(QString());
}

} // namespace

const QStringList &supportedImportTypes()
{
    static const QStringList types = {
        MxUTI::pdf,
        MxUTI::image,
        MxUTI::html,
        kXMLTypeIdentifier,
        UTType::emailMessage().identifier(),
        UTType::mailMessage().identifier(),
        UTType::mailEmlx().identifier(),
    };
    return types;
}

bool isForeignMailTypeIdentifier(const QString &identifier)
{
    return identifier == QLatin1String("com.apple.mail.email") || identifier == QLatin1String("com.apple.mail.emlx");
}

bool isSupportedImportFile(const QUrl &url)
{
    return conformsToAny(dataTypeForExtension(extensionOf(url)), supportedImportTypes());
}

std::optional<QString> typeDescription(const QString &identifier)
{
    const std::optional<UTType> type = UTType::fromIdentifier(identifier);
    if (!type)
        return std::nullopt;
    const std::optional<QString> mime = type->preferredMIMEType();
    if (!mime)
        return std::nullopt;
    // The lookup gives an invalid type for an unknown name, and some types may carry no comment;
    // both count as no description.
    const QMimeType known = QMimeDatabase().mimeTypeForName(*mime);
    if (!known.isValid() || known.comment().isEmpty())
        return std::nullopt;
    return known.comment();
}

std::optional<QString> unsupportedFormatDescription(const std::optional<QUrl> &url)
{
    if (!url)
        return std::nullopt;
    const QString extension = extensionOf(*url);
    if (extension.isEmpty())
        return std::nullopt;
    const UTType type = dataTypeForExtension(extension);
    if (type == UTType::data())
        return std::nullopt;
    return typeDescription(type.identifier());
}

bool pathExtensionMatchesType(const QString &extension, const QString &identifier)
{
    const std::optional<UTType> wanted = UTType::fromIdentifier(identifier);
    if (!wanted || extension.isEmpty())
        return false;
    // The lookup goes by name patterns alone, so the made-up "file.pdf" need not exist. One
    // extension can belong to several MIME types, and one that conforms is enough.
    const QList<QMimeType> registered = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + extension);
    for (const QMimeType &mime : registered) {
        if (const std::optional<UTType> type = UTType::fromMIMEType(mime.name()); type && type->conforms(*wanted))
            return true;
    }
    // Second chance for an extension whose MIME types above led to no conforming type.
    const std::optional<UTType> own = UTType::fromFilenameExtension(extension);
    return own && own->conforms(*wanted);
}

bool isPDFData(const QByteArray &data)
{
    return data.startsWith("%PDF");
}

std::optional<QString> imageTypeFromSignature(const QByteArray &data)
{
    if (startsWith(data, {0xFF, 0xD8, 0xFF}))
        return MxUTI::jpeg;
    if (startsWith(data, {0x89, 0x50, 0x4E, 0x47}))
        return MxUTI::png;
    // These four bytes are "GIF8", the part that GIF87a and GIF89a have in common.
    if (startsWith(data, {0x47, 0x49, 0x46, 0x38}))
        return MxUTI::gif;
    if (startsWith(data, {0x49, 0x49}) || startsWith(data, {0x4D, 0x4D}))
        return MxUTI::tiff;
    return std::nullopt;
}

bool isImageData(const QByteArray &data)
{
    return imageTypeFromSignature(data).has_value() || data.size() > 12;
}

} // namespace kelvara
