#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace kelvara {

class EntityDescription;
class Record;

// Keys that records answer beyond their stored attributes ("mxContactTitle",
// "mxIsDeleted", ...): each is computed from a record and declares the stored
// keys it depends on, so that observers of the computed key are told when
// those change and predicates on it are evaluated in memory.
//
// Keys are registered per entity and found along the entity's parents (a key
// of "BaseSchema" is answered by every record). Registration happens once,
// in registerComputedKeys(), before any library opens; lookups may then run
// on any thread (the table is read-only after registration).
class ComputedKeys
{
public:
    using Getter = std::function<QVariant(const Record &)>;

    // Adds or replaces the key of the entity.
    static void add(const QString &entityName, const QString &key, Getter getter, QStringList affectedBy);

    // The getter of the key for the entity or its parents; null when none.
    static const Getter *getter(const EntityDescription &entity, const QString &key);
    // The stored keys the computed key depends on; empty for unknown keys.
    static QStringList keyPathsAffecting(const EntityDescription &entity, const QString &key);
};

// Registers the computed keys of every record class; idempotent, thread-safe.
// Called when a library's record stack is set up.
void registerComputedKeys();

} // namespace kelvara
