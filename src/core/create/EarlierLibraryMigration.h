#pragma once

#include "core/foundation/types/Result.h"
#include "core/sync/SyncTransaction.h"

#include <QFuture>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <optional>

namespace kelvara {

class EarlierStore;
class MxStorage;

// Converting a library package of the earlier product ("Database.sqlite",
// "Settings.plist", "Documents/<file uid>") into a new library: one new
// client whose transaction 0 holds a change object per category, contact
// (the old senders), document and tag, in this order, each stored document
// file copied as an asset of that client (indices from 0 without gaps), and
// the old "Settings.plist" copied plain beside them for the settings
// migration of the first synchronisation. The earlier package is only read:
// its store is opened from a private copy (EarlierStore).
//
// Untrusted input: every entry of the earlier package is opened without
// following a link, below the package's parent folder. A package that is a
// link is refused, and so is a store whose pages are damaged (before any
// record is read). A file uid that is no plain file name, a link where a
// file or "Documents" is expected, a FIFO or device, a file larger than
// kMaxAssetBytes or smaller than 5 bytes leaves its document without that
// file (logged, and counted by reason for the user); the migration goes on.
// The records are read one at a time and held only as the encoded lines of
// the new transaction, at most kMaxMigratedChangeBytes of them (a store
// that reads larger, say through a column's default value repeated in every
// row, is refused with tooLarge before more is held); each read of the
// store holds at most EarlierStore::kMaxHeldBytes, and one stored file at a
// time is held, at most kMaxAssetBytes. Texts are cut to the limits of an
// imported record (core/model/DocumentTextLimits.h). A uid that cannot be a
// file name (isConfinedFileName() of FileNameSanitizer.h: "/", "..", a
// leading dot, NUL, more than 255 bytes) is replaced by a new id, the same
// for every record that names it (logged).

inline constexpr char kMigrationErrorDomain[] = "Migration";
enum class MigrationError {
    sqliteFileNotFound = 1,   // "SQLite file does not exist at <url>"
    coreDataStackSetupFailed, // "Could not setup CoreData stack for migration"
    tooLarge,                 // the records take more than kMaxMigratedChangeBytes
    damagedStore,             // "The database of the earlier library is damaged: <what>"
};

// Why a stored file of the earlier library was left out.
enum class SkippedFileReason {
    link,       // the file, or the "Documents" folder, is a link or no regular file
    missing,    // no such file in "Documents"
    tooSmall,   // fewer than 5 bytes
    tooLarge,   // more than kMaxAssetBytes
    unreadable, // a name that is no plain file name, a read or a write that failed
};

// What a conversion made: the change objects written, the files copied, and
// the stored files left out, by reason (their documents stay without them).
struct EarlierLibraryConversion
{
    qint64 changes = 0;
    qint64 assets = 0;
    QMap<SkippedFileReason, qint64> skippedFiles;

    qint64 skippedFileCount() const;
};

// The lines that tell the user which stored files were left out and why
// (for the message shown once the converted library opens); none when no
// file was left out.
QStringList skippedFileLines(const EarlierLibraryConversion &conversion);

// The largest stored file taken over.
inline constexpr qint64 kMaxAssetBytes = qint64(1) * 1024 * 1024 * 1024;
// The most that the change objects of one conversion take as written (the
// new client's first transaction; the sync engine reads transactions of up
// to 512 MiB). Held in memory as the encoded lines until written: this,
// and the written transaction once more.
inline constexpr qint64 kMaxMigratedChangeBytes = qint64(128) * 1024 * 1024;

// The change objects of the old store, appended to `transaction` in the
// order written, with the stored files copied into `storage` as assets of
// `clientId`. Fails with tooLarge, or the store's readError(), when the
// records do not fit the limits above.
Result<EarlierLibraryConversion> earlierLibraryChanges(const EarlierStore &store, const QUrl &oldUrl,
                                                       MxStorage &storage, const QString &clientId,
                                                       InitialTransactionWriter &transaction);

// Converts the earlier library at `fromUrl` into a new library at `toUrl`
// (made with any missing parent); `password` set: the new library is
// encrypted (transaction and assets sealed; README, info files and
// "Settings.plist" plain). Files already written stay when a step fails.
Result<EarlierLibraryConversion> migrateLibraryToNG(const QUrl &fromUrl, const QUrl &toUrl,
                                                    const std::optional<QString> &password);

// migrateLibraryToNG(); when it fails, whatever is at `toUrl` goes to the
// Trash (a failure of that move is ignored) and "Error migrating library:
// <error>" is logged. Synchronous; main thread.
Result<EarlierLibraryConversion> migrateEarlierLibrary(const QUrl &fromUrl, const QUrl &toUrl,
                                                       const std::optional<QString> &password);

// migrateEarlierLibrary() on a worker of the global thread pool, so that a
// library with many files does not hold up the screens; the future reports
// its result.
QFuture<Result<EarlierLibraryConversion>> migrateEarlierLibraryInBackground(const QUrl &fromUrl, const QUrl &toUrl,
                                                                            const std::optional<QString> &password);

// True when the URL's path lies in a folder that a file-synchronisation
// service keeps ("/Dropbox/", "/Nextcloud", ...): case-sensitive text tests.
bool isCloudFolderPath(const QUrl &url);

} // namespace kelvara
