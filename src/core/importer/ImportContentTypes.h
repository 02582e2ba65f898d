#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kelvara {

// Which content an import takes, by type and by signature. Pure functions;
// any thread.

// The type identifier of XML content (e-invoices).
inline const QString kXMLTypeIdentifier = QStringLiteral("application/xml");

// `supportedImportTypes`: PDF, image, HTML, XML, e-mail message and the two
// mail types, as identifiers.
const QStringList &supportedImportTypes();

// `isSupportedImportFile(_:)`: the type the URL's extension names (the
// generic data type without one) conforms to a supported type.
bool isSupportedImportFile(const QUrl &url);

// A mail message under a name other programs give it that no type of this
// system declares ("com.apple.mail.email", "com.apple.mail.emlx"; script
// commands and mail programs hand mail over so).
bool isForeignMailTypeIdentifier(const QString &identifier);

// `unsupportedFormatDescription(_:)`: the description of the type the URL's
// extension names ("Word document"); nothing without a URL or extension, or
// for an unknown or the generic data type.
std::optional<QString> unsupportedFormatDescription(const std::optional<QUrl> &url);

// The description of a type identifier; nothing for an unknown type.
std::optional<QString> typeDescription(const QString &identifier);

// `pathExtension(_:matchesType:)`: a type registered for the extension
// conforms to the type `identifier` (false for an unknown identifier).
bool pathExtensionMatchesType(const QString &extension, const QString &identifier);

// The bytes begin with "%PDF".
bool isPDFData(const QByteArray &data);

// `isImageData(_:)`: a JPEG, PNG, GIF or TIFF signature, or more than 12
// bytes whatever they hold.
bool isImageData(const QByteArray &data);

// The identifier of the image type the bytes' signature names (JPEG, PNG,
// GIF, TIFF); nothing without such a signature.
std::optional<QString> imageTypeFromSignature(const QByteArray &data);

} // namespace kelvara
