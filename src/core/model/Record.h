#pragma once

#include "core/model/AttributeKind.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/Schema.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

namespace kelvara {

class Context;
class Record;

// The identity of a record in one local database: its row number. The same
// record has the same ObjectID in every context of one store.
using ObjectID = qint64;

namespace detail {
// Makes the record object of the entity's class (EntityClasses.cpp), not yet
// registered anywhere. Only contexts call it.
std::unique_ptr<Record> makeRecordObject(const EntityDescription &entity, Context *context, ObjectID id);
} // namespace detail

// The C++ type of an attribute kind in the typed accessors: the optional
// kinds as std::optional (absent is distinct from NO, 0 and ""), the scalar
// kinds as plain values that read as false or 0 when absent.
template<AttributeKind K>
struct AttributeTraits;

template<>
struct AttributeTraits<AttributeKind::text>
{
    using Type = std::optional<QString>;
    static Type read(const QVariant &v) { return v.isValid() ? Type(v.toString()) : std::nullopt; }
    static QVariant write(const Type &v) { return v ? QVariant(*v) : QVariant(); }
};
template<>
struct AttributeTraits<AttributeKind::data>
{
    using Type = std::optional<QByteArray>;
    static Type read(const QVariant &v) { return v.isValid() ? Type(v.toByteArray()) : std::nullopt; }
    static QVariant write(const Type &v) { return v ? QVariant(*v) : QVariant(); }
};
template<>
struct AttributeTraits<AttributeKind::date>
{
    using Type = std::optional<QDateTime>;
    static Type read(const QVariant &v) { return v.isValid() ? Type(v.toDateTime()) : std::nullopt; }
    static QVariant write(const Type &v) { return v ? QVariant(*v) : QVariant(); }
};
template<>
struct AttributeTraits<AttributeKind::decimal>
{
    using Type = std::optional<Decimal>;
    static Type read(const QVariant &v) { return v.isValid() ? Type(v.value<Decimal>()) : std::nullopt; }
    static QVariant write(const Type &v) { return v ? QVariant::fromValue(*v) : QVariant(); }
};
template<>
struct AttributeTraits<AttributeKind::optionalBool>
{
    using Type = std::optional<bool>;
    static Type read(const QVariant &v) { return v.isValid() ? Type(v.toBool()) : std::nullopt; }
    static QVariant write(const Type &v) { return v ? QVariant(*v) : QVariant(); }
};
template<>
struct AttributeTraits<AttributeKind::optionalInteger>
{
    using Type = std::optional<qint64>;
    static Type read(const QVariant &v) { return v.isValid() ? Type(v.toLongLong()) : std::nullopt; }
    static QVariant write(const Type &v) { return v ? QVariant(*v) : QVariant(); }
};
template<>
struct AttributeTraits<AttributeKind::boolean>
{
    using Type = bool;
    static Type read(const QVariant &v) { return v.isValid() && v.toBool(); }
    static QVariant write(Type v) { return QVariant(v); }
};
template<>
struct AttributeTraits<AttributeKind::int16>
{
    using Type = qint16;
    static Type read(const QVariant &v) { return v.isValid() ? qint16(v.toLongLong()) : qint16(0); }
    static QVariant write(Type v) { return QVariant(qint64(v)); }
};
template<>
struct AttributeTraits<AttributeKind::int64>
{
    using Type = qint64;
    static Type read(const QVariant &v) { return v.isValid() ? v.toLongLong() : 0; }
    static QVariant write(Type v) { return QVariant(v); }
};
template<>
struct AttributeTraits<AttributeKind::float32>
{
    using Type = float;
    static Type read(const QVariant &v) { return v.isValid() ? v.toFloat() : 0.0f; }
    static QVariant write(Type v) { return QVariant(v); }
};

template<AttributeKind K>
using AttributeValue = typename AttributeTraits<K>::Type;

// One record of a context: the values of its entity's attributes and what
// changed since the context last saved and since it last processed its
// changes.
//
// Ownership: a record belongs to exactly one context, which made it and
// deletes it (when the context is reset or destroyed, not before: a record
// pointer stays valid while its context lives, also after the record was
// deleted). The same stored record has one Record object per context that
// registered it; they share the ObjectID.
//
// Threading: every public function locks the context's mutex, so a record
// may be read and written from any thread without a data race. A sequence of
// calls that must not interleave with other threads' work on the context
// (read, decide, write) belongs inside Context::performAndWait().
//
// Values are held in the in-memory form of AttributeKind.h; every write
// passes through normalizedValue(), so a value of another type (a text for a
// number, an integer for a Bool) is converted, and one that does not convert
// becomes absent.
//
// Invariants (under the context's mutex):
//  1. values().size() == entity().attributeCount().
//  2. An attribute with the changed flag differs from the context's source
//     (parent or store) or was written; every changed attribute is written by
//     the next save, and only those (an inserted record writes all).
//  3. eventOldValues holds, for every attribute written with notification
//     since the last processPendingChanges(), its value before the first
//     such write; silent (primitive) writes never enter it.
class Record
{
public:
    virtual ~Record();
    Q_DISABLE_COPY_MOVE(Record)

    const EntityDescription &entity() const { return *m_entity; }
    // The entity's name, also the name of the record's class.
    const QString &entityName() const { return m_entity->name(); }
    Context *managedObjectContext() const { return m_context; }
    ObjectID objectID() const { return m_id; }
    // The object id once the record has been saved to the store (the
    // record's id is permanent), absent before.
    std::optional<ObjectID> mxObjectID() const;

    // The value of an attribute by name, or of a computed key
    // (ComputedKeys.h); absent for any other name.
    virtual QVariant valueForKey(const QString &key) const;
    QVariant value(int index) const;
    // Asks the processor to bring the record's values toward its cache: a
    // reader walking many records one after another calls it for the next
    // while it reads this one, so that it does not wait for memory at every
    // value. Reads and changes nothing.
    void prefetchValues() const;

    // Notifying write: converts the value to the attribute's kind and does
    // nothing when it equals the current value (absent equals absent);
    // otherwise writes it, marks it changed and records the previous value
    // for the next change event. True when the value was written.
    bool setValue(int index, const QVariant &value);
    // Silent write: no comparison, no change event; still saved.
    void setPrimitiveValue(int index, const QVariant &value);

    // Core Data's states of an object in its context.
    bool isInserted() const;  // inserted here and not yet saved
    bool isUpdated() const;   // has changed attributes
    bool isDeleted() const;   // deleted here (deleteObject) and not yet saved
    bool hasChanges() const;
    // The current values of the attributes changed since the last save, by
    // name (absent values as invalid QVariants).
    QVariantMap changedValues() const;
    // All values by name, absent ones left out. For tests and logs.
    QVariantMap dictionaryWithValues() const;

protected:
    Record(const EntityDescription &entity, Context *context, ObjectID id);

    // Runs once when the record is inserted into a context (not when it is
    // fetched or copied from a parent); writes its defaults silently.
    virtual void awakeFromInsert() {}

    template<AttributeKind K>
    AttributeValue<K> readAttribute(int index) const
    {
        AttributeValue<K> result{};
        readStored(
            index,
            [](const QVariant &stored, void *into) {
                *static_cast<AttributeValue<K> *>(into) = AttributeTraits<K>::read(stored);
            },
            &result);
        return result;
    }
    template<AttributeKind K>
    void writeAttribute(int index, const AttributeValue<K> &newValue)
    {
        setValue(index, AttributeTraits<K>::write(newValue));
    }

private:
    friend class Context;
    friend std::unique_ptr<Record> detail::makeRecordObject(const EntityDescription &, Context *, ObjectID);

    enum AttributeFlag : quint8 { changedFlag = 1, notifiedFlag = 2 };

    // Hands the stored value to `read` under the context's lock; reading it
    // in place spares a copy of the QVariant (a Decimal in one is shared).
    void readStored(int index, void (*read)(const QVariant &, void *), void *into) const;
    void writeLocked(int index, QVariant value, bool notify);
    void clearSavedStateLocked();
    void assertInvariantsLocked() const; // debug builds only

    const EntityDescription *m_entity;
    Context *m_context;
    ObjectID m_id;

    // Guarded by the context's mutex.
    std::vector<QVariant> m_values;
    std::vector<quint8> m_flags;
    QHash<int, QVariant> m_eventOldValues;
    bool m_inserted = false;
    bool m_deleted = false;
    bool m_insertAnnounced = false;
    bool m_deleteAnnounced = false;
    bool m_permanent = false;
    bool m_gone = false; // deleted and saved: no longer part of the context

    // Versions of the values, so that a child context can tell whether its
    // copy still equals its source (Context::isStaleLocked()). m_stamp is the
    // process-wide change stamp of the last write (0: the values as read from
    // the store); a copy takes its source's stamp as m_sourceStamp, and the
    // stamp current when it was made as m_copiedAt.
    quint64 m_stamp = 0;
    quint64 m_sourceStamp = 0;
    quint64 m_copiedAt = 0;
};

// The record as T when its entity is T's entity or one below it, else nullptr.
template<typename T>
T *record_cast(Record *record)
{
    return record && record->entity().isKindOf(T::entityDescription()) ? static_cast<T *>(record) : nullptr;
}

} // namespace kelvara
