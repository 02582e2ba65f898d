#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/model/SyncHistory.h"
#include "core/sync/SyncChangeLine.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kelvara {

class BaseSchema;
class Context;
class EntityCache;
class MXStringMapper;
class MxSyncHistoryCache;
class MxSyncManager;
struct SyncReadLoopState;
struct FieldConflictRule;

// One "taxvalue" change seen in the current round: a rate and an amount that
// documents of later changes refer to by the tax value's uid. Both exact.
struct SyncTaxValue
{
    Decimal percent;
    Decimal amount;

    friend bool operator==(const SyncTaxValue &, const SyncTaxValue &) = default;
};

// `taxValueCache`: tax value uid -> its rate and amount; one per read round.
using SyncTaxValueCache = QHash<QString, SyncTaxValue>;

// The library's duplicate cache (document files -> documents), as the apply
// step keeps it in step when another client changes a document's files or
// deletes it. Implemented by the library; every operation locks inside.
class SyncDuplicateCache
{
public:
    virtual ~SyncDuplicateCache() = default;
    // The document `uid` now uses `assetUrl` instead of `previousAssetUrl`.
    virtual void updateDuplicate(const QString &uid, const std::optional<QString> &assetUrl,
                                 const std::optional<QString> &previousAssetUrl) = 0;
    // Notes that the document `uid` uses `assetUrl` (nothing without one).
    virtual void setDuplicate(const std::optional<QString> &assetUrl, const QString &uid) = 0;
    // Drops every entry of the document `uid` (it was deleted).
    virtual void removeDocument(const QString &uid) = 0;
};

// The histories the apply step changed in the round's context and has not
// written into their records yet: the round writes each record's history
// once, before it saves the context (writeAll()), instead of after every
// change. Until then the history cache answers for them (the apply step and
// the write loop look there first).
//
// Holds record pointers of the round's context: write them before the
// context saves or forgets its records. The round's thread only.
class SyncPendingHistories
{
public:
    void note(BaseSchema *record, const SyncHistoryMap &history) { m_histories.insert(record, history); }
    // Sets each record's syncHistory_ to its history's text, and forgets them.
    void writeAll();
    bool isEmpty() const { return m_histories.isEmpty(); }

private:
    QHash<BaseSchema *, SyncHistoryMap> m_histories;
};

// Applies one change object read from another client to the round's private
// context, field by field under the conflict rule (FieldConflictRule.h):
// finds the record (EntityCache) or creates it, converts the accepted JSON
// values into attribute values, records the per-field history in the
// record's `syncHistory_` and in the history cache, raises `syncTime_` to the
// change's version and widens `dateCreated`/`dateUpdated` to the
// transaction's time.
//
// History keys are attribute names ("archived", "deleted_", "linksJson"),
// and for the nested maps one per member ("tagsJson.<tag uid>",
// "taxDetailsJson.<rate>"), the same keys the write loop records for local
// edits, so a field edited here and on another device at the same version
// ends with the same value on both. The history is worked on in typed form
// (SyncHistoryMap), taken from the history cache before the record's stored
// text is read; with `pendingHistories` the record's text is written once,
// when the round saves, else after each change.
//
// Values as the write loop sends them: the object of any other "...Json"
// attribute is a merge patch, merged into the object the record holds
// (jsonMergeApply); a text for a data attribute is canonical base64 of the
// bytes. Decimal fields are taken exactly: a decimal or a text through its
// own digits, a double through its shortest round-trip digits, never
// through the binary artefacts of a double; a number no decimal holds
// (1e300) is refused like any unreadable amount.
//
// Make one per read round, after the round number was raised: it copies
// `freshBuild` and `syncRound` then. Used by the read loop only (one change
// at a time, on the round's thread); it holds the manager's caches by
// reference and must not outlive them.
class SyncChangeApplier
{
public:
    struct Parts
    {
        EntityCache &entityCache;
        MxSyncHistoryCache &historyCache;
        const MXStringMapper &mapKind;      // entity name <-> "_type"
        const MXStringMapper &mapFieldRead; // attribute <- field name
        QString localClientId;
        bool freshBuild = false;
        qint64 syncRound = 1;
        SyncDuplicateCache *duplicateCache = nullptr;     // none: nothing to keep in step
        SyncPendingHistories *pendingHistories = nullptr; // none: histories written at once
    };

    explicit SyncChangeApplier(Parts parts) : m_parts(std::move(parts)) {}
    // The manager's caches, maps and client id, and the round's state.
    static SyncChangeApplier forManager(MxSyncManager &manager, SyncReadLoopState &state,
                                        SyncDuplicateCache *duplicateCache = nullptr,
                                        SyncPendingHistories *pendingHistories = nullptr);

    // `applySingleChange(change:uid:vtRemote:transactionTimestamp:remoteClientId:moc:taxValueCache:affectedKeys:)`.
    // `change` holds the parsed JSON values (a JSON null as a null or an
    // invalid QVariant); `transactionTimestamp` is the header's "t" (Unix
    // seconds). Every applied field key joins `affectedKeys`; the answer is
    // whether `affectedKeys` is non-empty afterwards. False (nothing applied)
    // for "taxvalue" (kept in `taxValueCache`) and "bank" changes and when no
    // record can be found or made. Never fails otherwise: unreadable values
    // are logged and skipped.
    bool applySingleChange(const SyncChangeLine &change, const QString &uid, qint64 vtRemote,
                           qint64 transactionTimestamp, const QString &remoteClientId, Context *moc,
                           SyncTaxValueCache &taxValueCache, QSet<QString> &affectedKeys);
    // The same for a change held as a map (a parked change).
    bool applySingleChange(const QVariantMap &change, const QString &uid, qint64 vtRemote,
                           qint64 transactionTimestamp, const QString &remoteClientId, Context *moc,
                           SyncTaxValueCache &taxValueCache, QSet<QString> &affectedKeys);

    bool freshBuild() const { return m_parts.freshBuild; }
    EntityCache &entityCache() { return m_parts.entityCache; }

private:
    // What the apply step does with a field, by the name it travels under:
    // worked out once per name and round.
    struct FieldRule
    {
        QString key; // the attribute name (mapFieldRead)
        bool neverApplied = false;
        bool nestedMap = false;
        bool historyOnly = false;
        bool flag = false;
        bool decimal = false;
        bool dayNumber = false;
        bool jsonAttribute = false;
    };
    const FieldRule &fieldRule(const QString &name);

    BaseSchema *findOrCreateRecord(const SyncChangeLine &change, const QString &uid, Context *moc, QString &typeName);
    // The steps of applySingleChange().
    // A nested map ("tags", tax details, tax rates): each entry newer than
    // the history applied on its own.
    static void applyNestedMap(BaseSchema &record, const QString &key, const QVariant &value,
                               const FieldConflictRule &rule, SyncHistoryMap &history, QSet<QString> &affectedKeys,
                               const SyncTaxValueCache &taxValueCache);
    // The value the attribute takes; none when the field is left as it is
    // (a flag sent as null, an unreadable value, logged).
    static std::optional<QVariant> fieldValue(const BaseSchema &record, const FieldRule &fieldRule,
                                              const QVariant &value, const QString &typeName);
    // Writes one attribute, keeping the duplicate cache in step.
    void writeField(BaseSchema &record, const QString &uid, const QString &key, const QVariant &value);
    void storeHistory(BaseSchema &record, const QString &uid, qint64 version, const SyncHistoryMap &history);

    Parts m_parts;
    QHash<QString, FieldRule> m_fieldRules;
};

} // namespace kelvara
