#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace kelvara {

// One record of the earlier product's store (EarlierStoreModel): its entity,
// its key and the values of its columns as SQLite gave them (data columns
// are not loaded). The readers apply the model's kinds; a value of another
// kind, or none, reads as missing.
struct EarlierObject
{
    QString entity;
    qint64 pk = 0;
    QVariantMap values; // attribute or to-one relationship name -> column value

    std::optional<QString> text(const QString &name) const;
    // True exactly when the value is a number equal to 1.
    bool boolean(const QString &name) const;
    std::optional<qint64> integer(const QString &name) const;
    std::optional<Decimal> decimal(const QString &name) const;
    std::optional<QDateTime> date(const QString &name) const; // UTC
};

// The earlier product's store, opened for reading. The store file given to
// openKelvara1Store() and its companions are copied first: only the copy is
// ever opened, so a log replayed into the database or a journal mode changed
// touches the copy alone. The file is untrusted: links are refused, sizes
// capped, the schema is only looked at through the tables and columns the
// model names, and SQLite runs in its defensive mode.
//
// A small store can still read as a large one (a column's default value is
// read for every row that predates the column), so what a read holds is
// capped: the records one fetch() or one relationship gives, and each record
// of forEach(), may take at most kMaxHeldBytes of texts and blobs. A read
// beyond that gives nothing and sets readError(); every later read gives
// nothing either.
//
// Not thread-safe: one thread at a time.
class EarlierStore
{
public:
    // Each of "Database.sqlite", "-wal" and "-shm" at most this large.
    static constexpr qint64 kMaxStoreFileBytes = qint64(4) * 1024 * 1024 * 1024;
    // The texts and blobs one read may hold at once.
    static constexpr qint64 kMaxHeldBytes = qint64(64) * 1024 * 1024;

    // Closes the database, then removes the private copy, if any (failures
    // ignored).
    ~EarlierStore();
    EarlierStore(const EarlierStore &) = delete;
    EarlierStore &operator=(const EarlierStore &) = delete;

    // Opens the store file at `sqliteUrl` itself (writable: a write-ahead log
    // is checkpointed into it); `pragmas` are run first (name -> value, e.g.
    // {"journal_mode": "DELETE"}). The file's pages are checked (PRAGMA
    // quick_check) before any row is read: a damaged file is refused at
    // once. Logs "setupKelvara1CoreDataStack failed (code <n>): <reason>"
    // and gives nothing when the file is no such store or is damaged;
    // `why`, when given, then gets the SQLite code (SQLITE_CORRUPT for a
    // damaged file) and the reason.
    static std::unique_ptr<EarlierStore> setupKelvara1CoreDataStack(const QUrl &sqliteUrl,
                                                                    const QMap<QString, QString> &pragmas = {},
                                                                    Error *why = nullptr);
    // Copies the store at `originalSqliteUrl` with its "-wal" and "-shm"
    // companions into a new private folder and opens the copy; when that
    // fails, once more without the companions in journal mode DELETE. Gives
    // nothing (logged) when no copy opens; the folder is then gone, and
    // `why`, when given, holds the last attempt's failure.
    static std::unique_ptr<EarlierStore> openKelvara1Store(const QUrl &originalSqliteUrl, Error *why = nullptr);

    // The folder of the copy; empty for a store opened in place.
    const QString &tempFolder() const { return m_tempFolder; }

    // Every record of `entity` and of the entities derived from it, in the
    // store's order. An entity the store does not know gives none.
    std::vector<EarlierObject> fetch(const QString &entity) const;
    // The same records one at a time, none held beyond its call of `visit`;
    // `visit` answers false to stop. False when stopped (by `visit` or by the
    // cap on what a record holds).
    bool forEach(const QString &entity, const std::function<bool(EarlierObject &&object)> &visit) const;
    // The record a to-one relationship names; nothing when none or broken.
    std::optional<EarlierObject> toOne(const EarlierObject &object, const QString &relationship) const;
    // The records of a to-many relationship, in the store's order.
    std::vector<EarlierObject> toMany(const EarlierObject &object, const QString &relationship) const;

    // Why reading stopped: the first read beyond kMaxHeldBytes; none while
    // every read was whole.
    const std::optional<Error> &readError() const { return m_readError; }

private:
    struct EntityInfo
    {
        QString name;
        qint64 super = 0;
    };

    EarlierStore(sqlite3 *db);
    bool loadSchema();
    QString tableFor(const QString &entity) const;
    QList<qint64> entityNumbers(const QString &entity) const;
    // The rows of `entity` (matching `condition`, with `bound` as ?1), each
    // handed to `visit` with the bytes of its texts and blobs; false when
    // `visit` stopped it or an earlier read failed.
    bool selectRows(const QString &entity, const QString &condition, const std::optional<qint64> &bound,
                    const std::function<bool(EarlierObject &&object, qint64 bytes)> &visit) const;
    // The rows of selectRows(), `held` counting the bytes of one lookup.
    std::vector<EarlierObject> select(const QString &entity, const QString &condition,
                                      const std::optional<qint64> &bound, qint64 &held) const;
    // Adds `bytes` to `held`; beyond kMaxHeldBytes, sets the read error.
    bool hold(qint64 &held, qint64 bytes, const QString &entity) const;

    sqlite3 *m_db = nullptr;
    QString m_tempFolder;
    QMap<qint64, EntityInfo> m_entities;   // Z_ENT -> name, super
    QMap<QString, QStringList> m_columns;  // table -> its columns
    mutable std::optional<Error> m_readError;
};

} // namespace kelvara
