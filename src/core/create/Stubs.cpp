// Placeholders until the implementations land; every call fails.
#include "core/create/LibraryCopy.h"
#include "core/create/LibraryCopyJob.h"
#include "core/create/NewLibrary.h"

#include <QPromise>

namespace kelvara {
namespace {
// A bare Error converts to a Result of whichever value type the caller returns, so this one helper
// serves the functions below with their different results.
Error notYet() { return Error{QStringLiteral("NewLibrary"), 99, QStringLiteral("not available yet")}; }
} // namespace

// A plain list has no room for an error, so the answer is an empty one.
QVariantList initialLibraryChanges(const QString &, const QMap<QString, TaxRate> &) { return {}; }
Result<CreatedLibrary> createNewLibrary(const QUrl &, const NewLibrarySettings &) { return notYet(); }
Result<CreatedLibrary> createAndOpenLibrary(LibraryController &, const QUrl &, const NewLibrarySettings &)
{
    return notYet();
}
Result<LibraryCopyResult> mxCopyLibrary(MxStorage &, const QUrl &, const QUrl &, const LibraryCopyOptions &,
                                        const LibraryCopyProgress &)
{
    return notYet();
}
FullCopyOutcome runFullCopy(MxStorage &, const QUrl &, const QUrl &, const LibraryCopyOptions &, bool,
                            const LibraryCopyProgress &)
{
    // The error travels in the first member of the outcome; both flags stay false and the last
    // member empty.
    return FullCopyOutcome{notYet(), false, false, {}};
}
QStringList copySummaryLines(qint64, qint64) { return {}; }
Result<StrippedCopyResult> createStrippedCopy(const std::shared_ptr<Context> &, MxStorage &, const QUrl &,
                                              const StrippedCopyOptions &)
{
    return notYet();
}
QFuture<Result<LibraryCopyResult>> rescueLibraryCopy(const QUrl &, const QUrl &, const LibraryCopyOptions &,
                                                     const LibraryCopyProgress &)
{
    QPromise<Result<LibraryCopyResult>> promise;
    // The promise is started, given its result and finished before the future is handed out, so a
    // caller that waits on it returns at once with the error. A QPromise destroyed before finish()
    // would cancel its future instead.
    promise.start();
    promise.addResult(Result<LibraryCopyResult>(notYet()));
    promise.finish();
    return promise.future();
}
} // namespace kelvara
