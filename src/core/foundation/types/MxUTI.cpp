/*
 * Resolves the text to a UTType, taking "/" as the mark of a MIME type, and passes on what that
 * type prefers; for "image/jpeg" preferredExtension() finds public.jpeg and gives "jpeg".
 */
#include "core/foundation/types/MxUTI.h"

#include "core/foundation/types/UTType.h"

namespace kelvara::MxUTI {

std::optional<QString> preferredExtension(const QString &typeOrMimeType)
{
    const std::optional<UTType> type = typeOrMimeType.contains(u'/') ? UTType::fromMIMEType(typeOrMimeType)
                                                                     : UTType::fromIdentifier(typeOrMimeType);
    return type ? type->preferredFilenameExtension() : std::nullopt;
}

std::optional<QString> mimeType(const QString &typeOrMimeType)
{
    // Returned without a lookup, so a MIME type that the database doesn't know, or an alias, comes
    // back as it was given.
    if (typeOrMimeType.contains(u'/'))
        return typeOrMimeType;
    const std::optional<UTType> type = UTType::fromIdentifier(typeOrMimeType);
    return type ? type->preferredMIMEType() : std::nullopt;
}

} // namespace kelvara::MxUTI
