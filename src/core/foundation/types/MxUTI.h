#pragma once

#include <QString>

#include <optional>

namespace kelvara {

// Common type identifier texts, and lookups between type identifiers, MIME
// types and file-name extensions through UTType's table (see UTType.h).
// Stateless; any thread.
namespace MxUTI {

inline const QString audio = QStringLiteral("public.audio");
// GIF. (The older code held the BMP identifier here by mistake; nothing
// read it.)
inline const QString gif = QStringLiteral("com.compuserve.gif");
inline const QString html = QStringLiteral("public.html");
inline const QString image = QStringLiteral("public.image");
inline const QString jpeg = QStringLiteral("public.jpeg");
inline const QString pdf = QStringLiteral("com.adobe.pdf");
inline const QString png = QStringLiteral("public.png");
inline const QString tiff = QStringLiteral("public.tiff");
inline const QString url = QStringLiteral("public.url");
inline const QString video = QStringLiteral("public.video");

// The preferred file-name extension of a type given as a MIME type (a text
// with "/": "application/pdf") or as a type identifier ("com.adobe.pdf");
// nothing when no type is found or it has no extension.
std::optional<QString> preferredExtension(const QString &typeOrMimeType);

// A text with "/" unchanged; a type identifier's MIME type; nothing when the
// identifier is unknown or has no MIME type.
std::optional<QString> mimeType(const QString &typeOrMimeType);

} // namespace MxUTI

} // namespace kelvara
