/*
 * Turns the failures of the receipt services into Error values that an assistant can read and code
 * can test. The factory methods build an English sentence from the values at hand and pass it with
 * their kind to make, which adds the domain. Since domain and kind travel inside the Error, is can
 * later recognize a failure without looking at its text. Nothing is kept between calls.
 */
#include "core/mcp/KelvaraServiceError.h"

namespace kelvara {

namespace {

// The domain is attached here for all the factories; an Error built without it would not be
// recognized by is.
Error make(KelvaraServiceError::Kind kind, const QString &message)
{
    return Error::make(QString::fromLatin1(kKelvaraServiceErrorDomain), kind, message);
}

} // namespace

using Kind = KelvaraServiceError::Kind;

Error KelvaraServiceError::notFound(const QString &uid)
{
    return make(Kind::notFound, QStringLiteral("No receipt found with uid '") + uid + QStringLiteral("'."));
}

Error KelvaraServiceError::noAsset(const QString &uid)
{
    return make(Kind::noAsset, QStringLiteral("Receipt '") + uid + QStringLiteral("' has no attached file."));
}

Error KelvaraServiceError::assetTooLarge(const QString &uid, qint64 size, qint64 limit)
{
    return make(Kind::assetTooLarge, QStringLiteral("The file for receipt '") + uid + QStringLiteral("' is ")
                                         + QString::number(size) + QStringLiteral(" bytes, which exceeds the ")
                                         + QString::number(limit) + QStringLiteral(" byte limit."));
}

Error KelvaraServiceError::locked(const QString &uid)
{
    return make(Kind::locked, QStringLiteral("Receipt '") + uid
                                  + QStringLiteral("' is confirmed and protected by the revision safety mode. It "
                                                   "cannot be modified."));
}

Error KelvaraServiceError::notInScope(const QString &uid)
{
    return make(Kind::notInScope, QStringLiteral("Receipt '") + uid
                                      + QStringLiteral("' is not part of the current selection. Access is limited "
                                                       "to the current selection in Settings > MCP Server."));
}

// The detail is a sentence of its own after the colon: a currency "EU" gives "Invalid value for
// 'currency': 'EU' is not a 3-letter ISO 4217 currency code like 'EUR'."
Error KelvaraServiceError::invalidValue(const QString &field, const QString &detail)
{
    return make(Kind::invalidValue, QStringLiteral("Invalid value for '") + field + QStringLiteral("': ") + detail);
}

// The parts are joined with + and not filled in by chained arg() calls, so a title that holds "%1"
// appears as typed.
Error KelvaraServiceError::metadataExists(const QString &kind, const QString &title, const QString &uid)
{
    return make(Kind::metadataExists, QStringLiteral("A ") + kind + QStringLiteral(" entry named '") + title
                                          + QStringLiteral("' already exists (uid '") + uid + QStringLiteral("')."));
}

Error KelvaraServiceError::metadataNotFound(const QString &kind, const QString &uid)
{
    return make(Kind::metadataNotFound,
                QStringLiteral("No ") + kind + QStringLiteral(" entry found with uid '") + uid + QStringLiteral("'."));
}

// Fits only where entries may not be created, since the text gives the limit to the selection as
// the reason. Kind "contacts" and title "Post Office" begin it with "No contacts entry named 'Post
// Office' exists."
Error KelvaraServiceError::unknownTitle(const QString &kind, const QString &title)
{
    return make(Kind::unknownTitle, QStringLiteral("No ") + kind + QStringLiteral(" entry named '") + title
                                        + QStringLiteral("' exists. Creating new entries is disabled while access "
                                                         "is limited to the current selection."));
}

// Messages keep their order: "a" and "b" give "Import failed: a; b". An empty list leaves nothing
// after the colon.
Error KelvaraServiceError::importFailed(const QStringList &messages)
{
    return make(Kind::importFailed, QStringLiteral("Import failed: ") + messages.join(QStringLiteral("; ")));
}

Error KelvaraServiceError::fileNotReadable(const QString &path)
{
    return make(Kind::fileNotReadable, QStringLiteral("The file at '") + path
                                           + QStringLiteral("' does not exist or is not readable by Kelvara."));
}

Error KelvaraServiceError::unsupportedFileType(const QString &name)
{
    return make(Kind::unsupportedFileType,
                QStringLiteral("The file type of '") + name
                    + QStringLiteral("' is not supported. Supported are PDF, images, HTML, XML and email files."));
}

Error KelvaraServiceError::dataTooLarge(qint64 size, qint64 limit)
{
    return make(Kind::dataTooLarge, QStringLiteral("The provided file data is ") + QString::number(size)
                                        + QStringLiteral(" bytes, which exceeds the ") + QString::number(limit)
                                        + QStringLiteral(" byte limit."));
}

Error KelvaraServiceError::noLibrary()
{
    return make(Kind::noLibrary, QStringLiteral("No receipts library is currently open."));
}

// Also the answer when a context, a new document or a new record could not be had. The text
// invites another try, so it does not suit a lasting refusal.
Error KelvaraServiceError::libraryNotReady()
{
    return make(Kind::libraryNotReady,
                QStringLiteral("The receipts library is still loading or is locked. Try again in a moment."));
}

// The detail stands inside parentheses and the text supplies the full stop after them. The wording
// tells the caller that the change was made and not refused.
Error KelvaraServiceError::notWritten(const QString &detail)
{
    return make(Kind::notWritten,
                QStringLiteral("The change is saved in Kelvara but could not be written to the library's files yet (")
                    + detail
                    + QStringLiteral("). Kelvara keeps trying; until then the change is lost if Kelvara quits "
                                     "unexpectedly."));
}

// Both parts must match, because another domain may use the same number: code 4 means locked only
// within this one.
bool KelvaraServiceError::is(const Error &error, Kind kind)
{
    return error.domain == QLatin1String(kKelvaraServiceErrorDomain) && error.code == int(kind);
}

} // namespace kelvara
