#pragma once

#include "core/documentrecord/DocumentRecordLimits.h"
#include "core/foundation/types/Result.h"

#include <QString>

#include <optional>

namespace kelvara {

// The failures of an import operation (`MVImportOperation.ImportError`).
// Every step of the operation reports its failure as an Error: one of these
// (domain kImportErrorDomain, code the Kind, message the description), or an
// error of a lower layer passed on unchanged (the asset store's, say). The
// operation's error handler records the message in the session.
//
// A plain value: copy it, compare it, pass it between threads.
inline constexpr char kImportErrorDomain[] = "MVImportOperation.ImportError";

class ImportError
{
public:
    // Each kind's description is the localised text of its key:
    enum class Kind {
        unsupportedFileType,   // "Unsupported file type"; with a format
                               // "import.error.unsupportedFormat" filled with it
        objectNotFound,        // "Did not find object to update."
        noPrivateMOC,          // "Private MOC not found"
        documentCreationFailed, // "Could not create document schema"
        emailWithoutData,      // "Email without data"
        emailProcessingFailed, // "import.error.email"
        emailTooLarge,         // "import.error.emailTooLarge": the body's page
                               // would exceed kMaximumMailPageBytes
        fileHasNoContent,      // "File has no content"
        htmlConversionFailed,  // "HTML to PDF conversion did fail"
        dataMissing,           // "Data missing"
        utiMissing,            // "UTI missing"
        operationCancelled,    // "Operation was cancelled"
        iCloudDownloadTimeout, // "icloud.downloadTimeout"
        unexpectedContentType, // "import.error.unexpectedContentType"
        fileTooLarge,          // "File is too large": a source above
                               // kMaximumImportFileSize, refused unread
        unreadablePDF,         // "import.error.unreadablePDF": PDF bytes
                               // that QtPdf or qpdf cannot open
        readingTimedOut,       // "import.error.readingTimedOut": the
                               // e-invoice reader ran out of time
        imageTooLarge,         // "import.error.imageTooLarge": an image with
                               // more pixels than the import decodes
    };

    ImportError(Kind kind) : m_kind(kind) {} // NOLINT: a kind is an error
    // `unsupportedFileType(format:)`; a format that is empty counts as none.
    static ImportError unsupportedFileType(const std::optional<QString> &format);

    Kind kind() const { return m_kind; }
    const std::optional<QString> &format() const { return m_format; }

    // The localised description (see Kind).
    QString description() const;
    // As the Error the steps report.
    Error toError() const;

    // The kind of an Error made by toError(); nothing for any other error.
    static std::optional<Kind> kindOf(const Error &error);

    friend bool operator==(const ImportError &, const ImportError &) = default;

private:
    Kind m_kind;
    std::optional<QString> m_format;
};

// The Error of a step that fails with `kind`.
inline Error importFailure(ImportError::Kind kind)
{
    return ImportError(kind).toError();
}

} // namespace kelvara
