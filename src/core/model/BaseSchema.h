#pragma once

#include "core/model/Context.h"
#include "core/model/Record.h"
#include "core/model/Schema.h"
#include "core/model/SyncHistory.h"

#include "core/model/Schema.def"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace kelvara {

namespace detail {
// The lookups behind the class operations of every record class (see
// BaseSchema); `entity` is the class's entity.
Record *createRecord(Context *moc, const EntityDescription &entity, const std::optional<QString> &uid,
                     const std::optional<QString> &title, const std::optional<QString> &via);
Record *getRecord(Context *moc, const EntityDescription &entity, const std::optional<QString> &uid, bool includeDeleted);
Record *getRecordByTitle(Context *moc, const EntityDescription &entity, const std::optional<QString> &title);
} // namespace detail

// --- The parts of a record class made from Schema.def ----------------------------

// Index::<attribute>: the attribute's index in the entity's values.
#define KELVARA_ATTRIBUTE_INDEX(name, setter, kind) name,
// <attribute>() and <setter>(value): typed, notifying access.
#define KELVARA_ATTRIBUTE_ACCESSORS(name, setter, kind)                                                   \
    AttributeValue<AttributeKind::kind> name() const                                                     \
    {                                                                                                    \
        return readAttribute<AttributeKind::kind>(Index::name);                                          \
    }                                                                                                    \
    void setter(const AttributeValue<AttributeKind::kind> &newValue)                                     \
    {                                                                                                    \
        writeAttribute<AttributeKind::kind>(Index::name, newValue);                                      \
    }

// The class operations every record class has (they work on the class's own
// entity, so DocumentSchema::mxGetRecord finds documents only).
//
// mxCreateRecord(moc, uid, title, via): a new record inserted into the
//   context with its insert defaults; uid, title and via set with the
//   notifying setters when given (a fresh id otherwise). nullptr while the
//   context is tearing down. Nothing is saved.
// mxGetRecord(moc, uid): the record with the uid that is not soft-deleted.
// mxGetRecordForce(moc, uid): the record with the uid, soft-deleted or not.
// recordByTitle(moc, title): the first not-deleted record whose title
//   equals the given title after white-space collapsing
//   (mxCollapsingWhitespace), ignoring case and diacritics; the stored
//   titles are compared as stored.
// The lookups answer nullptr without fetching when the context or the key
// is missing, the context has no store or is tearing down (or the title is
// empty after collapsing); a failing fetch also gives nullptr, without a log.
// They run inside the context's perform, from any thread, and fetch at most
// one record.
#define KELVARA_RECORD_CLASS_OPERATIONS(Name)                                                             \
public:                                                                                                  \
    static const EntityDescription &entityDescription()                                                  \
    {                                                                                                    \
        static const EntityDescription &entity = *Schema::shared().entity(k##Name##EntityName);          \
        return entity;                                                                                   \
    }                                                                                                    \
    static FetchRequest fetchRequest() { return FetchRequest::forEntity(k##Name##EntityName); }         \
    static Name *mxCreateRecord(Context *moc, const std::optional<QString> &uid = std::nullopt,           \
                                const std::optional<QString> &title = std::nullopt,                      \
                                const std::optional<QString> &via = std::nullopt)                        \
    {                                                                                                    \
        return static_cast<Name *>(detail::createRecord(moc, entityDescription(), uid, title, via));     \
    }                                                                                                    \
    static Name *mxGetRecord(Context *moc, const std::optional<QString> &uid)                            \
    {                                                                                                    \
        return static_cast<Name *>(detail::getRecord(moc, entityDescription(), uid, false));             \
    }                                                                                                    \
    static Name *mxGetRecordForce(Context *moc, const std::optional<QString> &uid)                       \
    {                                                                                                    \
        return static_cast<Name *>(detail::getRecord(moc, entityDescription(), uid, true));              \
    }                                                                                                    \
    static Name *recordByTitle(Context *moc, const std::optional<QString> &title)                   \
    {                                                                                                    \
        return static_cast<Name *>(detail::getRecordByTitle(moc, entityDescription(), title));           \
    }                                                                                                    \
                                                                                                         \
private:                                                                                                 \
    friend std::unique_ptr<Record> detail::makeRecordObject(const EntityDescription &, Context *, ObjectID);

// The whole generated part of a record class below BaseSchema: its class
// operations, its Index (the parent's indexes and its own), its typed
// accessors and the parent's constructor.
#define KELVARA_ENTITY_CLASS_BODY(Name, Parent)                                                           \
    KELVARA_RECORD_CLASS_OPERATIONS(Name)                                                                \
                                                                                                         \
public:                                                                                                  \
    struct Index : Parent::Index                                                                         \
    {                                                                                                    \
        enum : int {                                                                                     \
            kFirst_ = Parent::Index::count - 1,                                                          \
            KELVARA_SCHEMA_ATTRIBUTES_##Name(KELVARA_ATTRIBUTE_INDEX) count                              \
        };                                                                                               \
    };                                                                                                   \
    KELVARA_SCHEMA_ATTRIBUTES_##Name(KELVARA_ATTRIBUTE_ACCESSORS)                                        \
                                                                                                         \
protected:                                                                                               \
    using Parent::Parent;

// The common part of every record: the 13 attributes of all entities, the
// soft-delete and archive flags, the guarded writes by name that the sync
// engine uses and the per-field sync history. The parent class of the eight
// entity classes; the schema never inserts a bare BaseSchema, but a
// BaseSchema fetch yields records of every kind.
//
// Threading: as Record (every member locks the record's context).
class BaseSchema : public Record
{
    KELVARA_RECORD_CLASS_OPERATIONS(BaseSchema)

public:
    struct Index
    {
        enum : int { KELVARA_SCHEMA_ATTRIBUTES_BaseSchema(KELVARA_ATTRIBUTE_INDEX) count };
    };
    KELVARA_SCHEMA_ATTRIBUTES_BaseSchema(KELVARA_ATTRIBUTE_ACCESSORS)

    // `deleted_` as a Bool (absent reads NO). Setting it sets `archived` and
    // then `deleted_` with the notifying setters: deleting also archives,
    // restoring also un-archives. Classes whose deletion cleans up other
    // records override the setter.
    bool mxIsDeleted() const;
    virtual void setMxIsDeleted(bool deleted);
    // `archived` as a Bool (absent reads NO).
    bool mxIsArchived() const;
    void setMxIsArchived(bool archived);
    // Neither deleted nor archived.
    bool mxIsActive() const;

    // Registers "mxIsDeleted" (depending on "deleted_"), "mxIsArchived"
    // ("archived") and "mxIsActive" (both) as computed keys of every record.
    static void registerComputedKeys();

    // The attribute names of the record's entity (the schema has no
    // relationships). Immutable and shared by every record of the entity.
    const QStringList &mxSupportedKeys() const { return entity().attributeNames(); }

    // Notifying write by name, skipped when the value equals the stored one.
    // A key the entity lacks logs the warning "Warning: Key '<key>' is not
    // supported by entity '<entity>'" and writes nothing.
    void mxSetValue(const QVariant &value, const QString &key);
    // Silent write by name: no change event and no equality test, but still
    // saved. A key the entity lacks logs the same warning.
    void mxSetPrimitiveValue(const QVariant &value, const QString &key);

    // `syncHistory_` decoded: the empty map when absent; the empty map after
    // the warning "Error syncHistory.get: <error>" when it is no JSON (or a
    // bare JSON value), or "syncHistory.get: expected [String: Any], got
    // <value>" when it holds a JSON array.
    QVariantMap syncHistory() const;
    // Stores the map as compact JSON in `syncHistory_`, silently (a primitive
    // write). A map that JSON cannot hold logs "Error syncHistory.set:
    // <error>" and leaves the attribute as it was.
    void setSyncHistory(const QVariantMap &history);
    // The same two in typed form (the sync engine's): the text this program
    // writes is read without the general JSON reader, any other text as
    // syncHistory() reads it (with its warnings); the map is written by the
    // direct writer of SyncHistoryMap::toJson().
    SyncHistoryMap syncHistoryMap() const;
    void setSyncHistoryMap(const SyncHistoryMap &history);

    // The record of any entity with the uid, soft-deleted or not; nullptr
    // when there is none, and while the context is tearing down.
    static BaseSchema *mxGetAnyRecord(Context *moc, const std::optional<QString> &uid);

protected:
    BaseSchema(const EntityDescription &entity, Context *context, ObjectID id) : Record(entity, context, id) {}

    // The insert defaults of every record, written silently: a fresh uid,
    // dateCreated now, dateUpdated 1970-01-01 00:00:00 UTC, deleted_ and
    // archived NO, title "".
    void awakeFromInsert() override;
};

} // namespace kelvara
