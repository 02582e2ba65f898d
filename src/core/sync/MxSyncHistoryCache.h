#pragma once

#include "core/model/SyncHistory.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>
#include <utility>

namespace kelvara {

// The newest sync state (version and per-field history) that the engine has
// produced for each record since the library was opened. The write loop and
// the apply step look a record up here before they trust the record's stored
// `syncTime_` and `syncHistory_`, which may lag behind in the context they
// work in; each then stores the state it produced. Entries are never
// removed while the manager lives.
//
// Thread-safe: `lock` (a plain, non-recursive mutex) guards `cache`; every
// lookup and every store takes it for that one step only, so a lookup and
// the store that follows it are two separate steps. Code that uses `cache`
// directly holds `lock`.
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
    std::optional<std::pair<qint64, QVariantMap>> cached(const QString &uid);

    // Sets the record's entry to the new version and history; the time stamp
    // of an existing entry is carried along unchanged (0 for a new one).
    void store(const QString &uid, qint64 version, const QVariantMap &history);

    std::mutex lock;
    QHash<QString, SyncEntryHistory> cache; // guarded by lock; record uid -> newest state
};

} // namespace kelvara
