#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <optional>
#include <utility>

namespace kelvara {

class BaseSchema;
class Context;

// The read round's two record caches, so that applying other clients'
// changes does not ask the local database the same question again and again:
//  - `entityCache`: the records found (or created, or taken over) in the
//    current round's context, by uid;
//  - `existingUidsCache`: every record uid of the database, loaded once per
//    fresh-build round for the duplicate check before a record is created
//    (other rounds ask the database for each uid through cachedEntity(), so
//    that a round of a few records into a large library does not read every
//    uid).
// Both are emptied at the start and at the end of every read round
// (clearEntityCaches()), so no record of an earlier round's context is ever
// handed out again.
//
// In fresh-build mode (the manager's `freshBuild`) the database started
// empty, so cachedEntity() never asks it: a record saved by an earlier round
// that did not complete is then found through uidExistsInDatabase() instead.
//
// A round that brings many records writes them to the store in batches and
// forgets them in its context (SyncStoreBatches.h): entityCache then keeps
// their object ids instead (storedIds), and a later change of such a record
// takes it back from the store by id, in fresh-build mode too.
//
// Threads: used by the read loop only, which never runs twice at once; not
// locked. The records belong to the round's context.
class EntityCache
{
public:
    // `freshBuild` is the manager's flag, read at every lookup.
    explicit EntityCache(const std::atomic<bool> &freshBuild) : m_freshBuild(freshBuild) {}
    Q_DISABLE_COPY_MOVE(EntityCache)

    // The round's record of `uid`: from entityCache; else none in
    // fresh-build mode; else fetched from `moc` (any kind, soft-deleted
    // records too) and kept when found. A uid not found is asked for again
    // at the next lookup.
    BaseSchema *cachedEntity(const QString &uid, Context *moc);

    // Empties entityCache and storedIds, and drops existingUidsCache.
    void clearEntityCaches();

    // Whether the round found, made or wrote the record of `uid`.
    bool hasRecord(const QString &uid) const { return entityCache.contains(uid) || storedIds.contains(uid); }
    // The records written to the store and forgotten by the round's context:
    // from now on looked up by their object ids.
    void noteWrittenToStore(const QList<std::pair<QString, qint64>> &written);

    // Whether the database held the uid when the round first asked (the set
    // is loaded then, with the information "#sync #read Loaded <n> existing
    // UIDs for duplicate check", and not updated for records the round
    // creates: those are in entityCache).
    bool uidExistsInDatabase(const QString &uid, Context *moc);

    // All record uids that `moc` sees, of every kind, soft-deleted records
    // included; empty when nothing could be fetched.
    static QSet<QString> loadExistingUids(Context *moc);
    // Adds those uids to `into` (inside the context's perform); a failing
    // fetch adds nothing and is not reported.
    static void fetchAllUids(Context *moc, QSet<QString> &into);

    QHash<QString, BaseSchema *> entityCache;
    QHash<QString, qint64> storedIds; // uid -> object id of the records the round wrote to the store
    std::optional<QSet<QString>> existingUidsCache;

private:
    const std::atomic<bool> &m_freshBuild;
};

} // namespace kelvara
