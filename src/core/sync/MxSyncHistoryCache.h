#pragma once

#include "core/model/SyncHistory.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace kelvara {

class Context;

// The newest sync state (version and per-field history) that the engine has
// produced for a record while some context may still show an older one. The
// write loop and the apply step look a record up here before they trust the
// record's stored `syncTime_` and `syncHistory_`, which may lag behind in the
// context they work in; each then stores the state it produced.
//
// Bounded: an entry is needed only until the library context and the store
// hold the same state. The sync round drops the entries of records it wrote
// straight to the store, and after each round saved those whose record in
// the library context (or, when it has none, in the store) shows the cached
// version and history (removeIf()); what stays is the state of records a
// context still lags behind in. So the cache does not grow with the library.
//
// Thread-safe: `lock` (a plain, non-recursive mutex) guards `cache`; every
// lookup and every store takes it for that one step only, so a lookup and
// the store that follows it are two separate steps. Code that uses `cache`
// directly holds `lock`. Callers that also lock a context take the context's
// lock first (the write loop stores inside the library context's event).
class MxSyncHistoryCache
{
public:
    MxSyncHistoryCache() = default;
    Q_DISABLE_COPY_MOVE(MxSyncHistoryCache)

    // The cached version and history of `uid`; the given stored ones (the
    // record's syncTime_ and syncHistory_) when the engine has not touched
    // the record yet.
    std::pair<qint64, QVariantMap> history(const QString &uid, qint64 version, const QVariantMap &history);
    // The cached version and history of `uid`, if any: asked before the
    // record's stored history is parsed, which a hit makes unnecessary.
    std::optional<std::pair<qint64, SyncHistoryMap>> cached(const QString &uid);

    // Sets the record's entry to the new version and history; the time stamp
    // of an existing entry is carried along unchanged (0 for a new one).
    void store(const QString &uid, qint64 version, const QVariantMap &history);
    // The same in typed form, with the record's object id (0 when unknown).
    void store(const QString &uid, qint64 version, const SyncHistoryMap &history, qint64 objectID);

    // Drops every entry for which `drop` answers true, under the lock.
    void removeIf(const std::function<bool(const QString &uid, const SyncEntryHistory &entry)> &drop);
    // Drops the entries whose record shows the cached version and history in
    // the library context, or, where that context does not hold the record,
    // in the store: no context is behind them any more. Entries without an
    // object id stay. Takes the context's lock, then the cache's.
    void dropSettled(Context &libraryContext);

    std::mutex lock;
    QHash<QString, SyncEntryHistory> cache; // guarded by lock; record uid -> newest state
};

} // namespace kelvara
