/*
 * Keeps a process-wide table of computed keys, grouped by entity name, and answers lookups for a
 * key's getter and for the stored keys it depends on. Registration fills the table once; both
 * lookups then share one search up the entity's parents, so they agree on which entry applies.
 * Registration has to be complete before the first lookup, because the table itself has no lock.
 */
#include "core/model/ComputedKeys.h"

#include "core/model/BaseSchema.h"
#include "core/model/DocumentValueKeys.h"
#include "core/model/Schema.h"
#include "core/model/SettingsRecords.h"

#include <QHash>

#include <mutex>

namespace kelvara {
namespace {

struct Entry
{
    ComputedKeys::Getter getter;
    QStringList affectedBy;
};

// entity name -> key -> entry. Written only while registering (under the
// once-flag of registerComputedKeys), read-only afterwards.
QHash<QString, QHash<QString, Entry>> &table()
{
    static QHash<QString, QHash<QString, Entry>> entries;
    return entries;
}

const Entry *find(const EntityDescription &entity, const QString &key)
{
    // The search starts at the entity itself, so a key registered there hides the same key of a
    // parent. The returned pointer reaches into the table and relies on nothing being added later.
    for (const EntityDescription *e = &entity; e; e = e->parent()) {
        const auto byEntity = table().constFind(e->name());
        if (byEntity == table().constEnd())
            continue;
        const auto entry = byEntity->constFind(key);
        if (entry != byEntity->constEnd())
            return &*entry;
    }
    return nullptr;
}

} // namespace

void ComputedKeys::add(const QString &entityName, const QString &key, Getter getter, QStringList affectedBy)
{
    table()[entityName].insert(key, Entry{std::move(getter), std::move(affectedBy)});
}

const ComputedKeys::Getter *ComputedKeys::getter(const EntityDescription &entity, const QString &key)
{
    const Entry *entry = find(entity, key);
    return entry ? &entry->getter : nullptr;
}

QStringList ComputedKeys::keyPathsAffecting(const EntityDescription &entity, const QString &key)
{
    const Entry *entry = find(entity, key);
    return entry ? entry->affectedBy : QStringList();
}

// Each part of the model that defines computed keys adds its registration
// function here.
void registerComputedKeys()
{
    static std::once_flag once;
    std::call_once(once, [] {
        BaseSchema::registerComputedKeys();
        registerDocumentValueKeys();
        registerSettingsTagsAndTaxComputedKeys();
    });
}

} // namespace kelvara
