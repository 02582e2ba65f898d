#pragma once

#include "core/foundation/types/Result.h"

#include <QString>
#include <QStringList>

namespace kelvara {

// The error domain of the service layer behind the assistant's tools.
inline constexpr char kKelvaraServiceErrorDomain[] = "KelvaraServiceError";

// The failures of KelvaraActionServices (the fifteen the assistant's tools
// always had, and notWritten). Each becomes an Error of the domain
// above whose code is the kind and whose message is the English text the
// assistant receives (numbers in decimal, without grouping).
class KelvaraServiceError
{
public:
    enum class Kind {
        notFound = 1,
        noAsset,
        assetTooLarge,
        locked,
        notInScope,
        invalidValue,
        metadataExists,
        metadataNotFound,
        unknownTitle,
        importFailed,
        fileNotReadable,
        unsupportedFileType,
        dataTooLarge,
        noLibrary,
        libraryNotReady,
        // A change was saved on this device but is not in the library's
        // transaction files: nothing may answer it as kept, since a crash
        // before the write loop writes it would lose it.
        notWritten,
    };

    KelvaraServiceError() = delete;

    static Error notFound(const QString &uid);
    static Error noAsset(const QString &uid);
    static Error assetTooLarge(const QString &uid, qint64 size, qint64 limit);
    static Error locked(const QString &uid);
    static Error notInScope(const QString &uid);
    static Error invalidValue(const QString &field, const QString &detail);
    static Error metadataExists(const QString &kind, const QString &title, const QString &uid);
    static Error metadataNotFound(const QString &kind, const QString &uid);
    static Error unknownTitle(const QString &kind, const QString &title);
    static Error importFailed(const QStringList &messages);
    static Error fileNotReadable(const QString &path);
    static Error unsupportedFileType(const QString &name);
    static Error dataTooLarge(qint64 size, qint64 limit);
    static Error noLibrary();
    static Error libraryNotReady();
    static Error notWritten(const QString &detail);

    // Whether the error is of this domain and kind.
    static bool is(const Error &error, Kind kind);
};

} // namespace kelvara
