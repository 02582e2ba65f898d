/*
 * Turns the reason an import failed into text for the user and into the general Error that Result
 * carries. Each kind maps to a localization key, which description() looks up. toError() packs
 * domain, kind and text together, and kindOf() gets the kind back from such an Error. The format
 * name of an unsupported file survives that trip only inside the text.
 */
#include "core/importer/ImportError.h"

#include "core/foundation/text/Localization.h"

namespace kelvara {
namespace {

// The strings are lookup keys for lc(), even those that read like finished sentences; rewording
// one changes which translation is looked up.
QString keyOf(ImportError::Kind kind)
{
    switch (kind) {
    case ImportError::Kind::unsupportedFileType:
        // Used only when no format is known; otherwise description() takes a different key with
        // the format in it.
        return QStringLiteral("Unsupported file type");
    case ImportError::Kind::objectNotFound:
        return QStringLiteral("Did not find object to update.");
    case ImportError::Kind::noPrivateMOC:
        return QStringLiteral("Private MOC not found");
    case ImportError::Kind::documentCreationFailed:
        return QStringLiteral("Could not create document schema");
    case ImportError::Kind::emailWithoutData:
        return QStringLiteral("Email without data");
    case ImportError::Kind::emailProcessingFailed:
        return QStringLiteral("import.error.email");
    case ImportError::Kind::emailTooLarge:
        return QStringLiteral("import.error.emailTooLarge");
    case ImportError::Kind::fileHasNoContent:
        return QStringLiteral("File has no content");
    case ImportError::Kind::htmlConversionFailed:
        return QStringLiteral("HTML to PDF conversion did fail");
    case ImportError::Kind::dataMissing:
        return QStringLiteral("Data missing");
    case ImportError::Kind::utiMissing:
        return QStringLiteral("UTI missing");
    case ImportError::Kind::operationCancelled:
        return QStringLiteral("Operation was cancelled");
    case ImportError::Kind::iCloudDownloadTimeout:
        return QStringLiteral("icloud.downloadTimeout");
    case ImportError::Kind::unexpectedContentType:
        return QStringLiteral("import.error.unexpectedContentType");
    case ImportError::Kind::fileTooLarge:
        return QStringLiteral("File is too large");
    case ImportError::Kind::unreadablePDF:
        return QStringLiteral("import.error.unreadablePDF");
    case ImportError::Kind::readingTimedOut:
        return QStringLiteral("import.error.readingTimedOut");
    }
    return QString();
}

} // namespace

ImportError ImportError::unsupportedFileType(const std::optional<QString> &format)
{
    ImportError error(Kind::unsupportedFileType);
    // An empty format is dropped, so description() falls back to the general text instead of a
    // sentence with a gap.
    if (format && !format->isEmpty())
        error.m_format = format;
    return error;
}

QString ImportError::description() const
{
    if (m_kind == Kind::unsupportedFileType && m_format)
        return lcc(QStringLiteral("import.error.unsupportedFormat"), {*m_format});
    return lc(keyOf(m_kind));
}

Error ImportError::toError() const
{
    // The text is looked up now and stays fixed in the Error, while the kind goes in as the code
    // that kindOf() reads.
    return Error::make(QString::fromLatin1(kImportErrorDomain), m_kind, description());
}

std::optional<ImportError::Kind> ImportError::kindOf(const Error &error)
{
    // Codes are plain numbers that other domains use too, as image reading and mail rendering do,
    // so the domain must match before the code means a kind.
    if (error.domain != QLatin1String(kImportErrorDomain))
        return std::nullopt;
    // The cast does not check the range; it relies on errors of this domain being built from a
    // Kind, as toError() does.
    return static_cast<Kind>(error.code);
}

} // namespace kelvara
