#pragma once

#include "core/foundation/types/Result.h"

#include <QFuture>
#include <QString>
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
// link is refused. A file uid that is no plain file name, a link where a
// file or "Documents" is expected, a FIFO or device, a file larger than
// kMaxAssetBytes or smaller than 5 bytes leaves its document without that
// file (logged); the migration goes on. The records are read one at a time
// and held only as change objects, at most kMaxMigratedChangeBytes of them
// as written (a store that reads larger, say through a column's default
// value repeated in every row, is refused with tooLarge before more is
// held); each read of the store holds at most EarlierStore::kMaxHeldBytes,
// and one stored file at a time is held, at most kMaxAssetBytes.

inline constexpr char kMigrationErrorDomain[] = "Migration";
enum class MigrationError {
    sqliteFileNotFound = 1,   // "SQLite file does not exist at <url>"
    coreDataStackSetupFailed, // "Could not setup CoreData stack for migration"
    tooLarge,                 // the records take more than kMaxMigratedChangeBytes
};

// The largest stored file taken over.
inline constexpr qint64 kMaxAssetBytes = qint64(1) * 1024 * 1024 * 1024;
// The most that the change objects of one conversion take as written (the
// new client's first transaction; the sync engine reads transactions of up
// to 512 MiB). Held in memory until written, as maps of texts: about twice
// this, and the written transaction once more.
inline constexpr qint64 kMaxMigratedChangeBytes = qint64(128) * 1024 * 1024;

// The change objects of the old store, in the order written, with the
// stored files copied into `storage` as assets of `clientId`. `assetCount`
// gets the number of files copied. Fails with tooLarge, or the store's
// readError(), when the records do not fit the limits above.
Result<QVariantList> earlierLibraryChanges(const EarlierStore &store, const QUrl &oldUrl, MxStorage &storage,
                                           const QString &clientId, qint64 *assetCount = nullptr);

// Converts the earlier library at `fromUrl` into a new library at `toUrl`
// (made with any missing parent); `password` set: the new library is
// encrypted (transaction and assets sealed; README, info files and
// "Settings.plist" plain). Files already written stay when a step fails.
Result<void> migrateLibraryToNG(const QUrl &fromUrl, const QUrl &toUrl, const std::optional<QString> &password);

// migrateLibraryToNG(); when it fails, whatever is at `toUrl` goes to the
// Trash (a failure of that move is ignored) and "Error migrating library:
// <error>" is logged. Synchronous; main thread.
Result<void> migrateEarlierLibrary(const QUrl &fromUrl, const QUrl &toUrl, const std::optional<QString> &password);

// migrateEarlierLibrary() on a worker of the global thread pool, so that a
// library with many files does not hold up the screens; the future reports
// its result.
QFuture<Result<void>> migrateEarlierLibraryInBackground(const QUrl &fromUrl, const QUrl &toUrl,
                                                        const std::optional<QString> &password);

// True when the URL's path lies in a folder that a file-synchronisation
// service keeps ("/Dropbox/", "/Nextcloud", ...): case-sensitive text tests.
bool isCloudFolderPath(const QUrl &url);

} // namespace kelvara
