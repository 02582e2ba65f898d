/*
 * Builds the entity and column tables from the macro lists of Schema.def, once per process, on the
 * first call of Schema::shared(). The constructor first gathers each entity's own attributes by
 * name, then creates the descriptions in list order, copying the parent's finished attributes
 * before adding its own, and last fills the lists of sub-entities. This needs every parent to be
 * listed before its children. Lookups afterwards only read.
 */
#include "core/model/Schema.h"

#include "core/model/Schema.def"

namespace kelvara {

// The pointer leads into the entity's own list, which does not change after construction, so it
// stays valid.
const AttributeDescription *EntityDescription::attribute(const QString &key) const
{
    const int index = indexOf(key);
    return index < 0 ? nullptr : &m_attributes.at(index);
}

bool EntityDescription::isKindOf(const EntityDescription &other) const
{
    // Compares addresses, not names, which works because each entity has a single description.
    for (const EntityDescription *entity = this; entity; entity = entity->m_parent) {
        if (entity == &other)
            return true;
    }
    return false;
}

QString ColumnDescription::declaredType() const
{
    return mixedKinds ? QString() : QString::fromLatin1(sqlColumnType(kind));
}

namespace {

struct AttributeRow
{
    const char *entity;
    const char *name;
    AttributeKind kind;
};

struct EntityRow
{
    const char *name;
    const char *parent;
};

#define KELVARA_ENTITY_ROW(Name, Parent) {#Name, #Parent},
const EntityRow kEntityRows[] = {KELVARA_SCHEMA_ENTITIES(KELVARA_ENTITY_ROW)};
#undef KELVARA_ENTITY_ROW

} // namespace

Schema::Schema()
{
    QHash<QString, QList<AttributeRow>> ownAttributes;
#define KELVARA_ATTRIBUTE_ROW(name, setter, kind) rows.append(AttributeRow{entityName, #name, AttributeKind::kind});
// Every entity in the list needs a KELVARA_SCHEMA_ATTRIBUTES_ macro with its name appended. An
// entity without attributes leaves entityName unread, hence maybe_unused.
#define KELVARA_ENTITY_ATTRIBUTES(Name, Parent)                                                          \
    {                                                                                                    \
        [[maybe_unused]] const char *entityName = #Name;                                                 \
        QList<AttributeRow> rows;                                                                        \
        KELVARA_SCHEMA_ATTRIBUTES_##Name(KELVARA_ATTRIBUTE_ROW)                                          \
        ownAttributes.insert(QLatin1String(#Name), rows);                                                \
    }
    KELVARA_SCHEMA_ENTITIES(KELVARA_ENTITY_ATTRIBUTES)
#undef KELVARA_ENTITY_ATTRIBUTES
#undef KELVARA_ATTRIBUTE_ROW

    for (const EntityRow &row : kEntityRows) {
        auto entity = std::make_unique<EntityDescription>();
        entity->m_name = QLatin1String(row.name);
        // Equals the position in m_entityList, as both lists grow together; Schema::entity(int)
        // relies on that.
        entity->m_entityIndex = int(m_entities.size());
        // A parent name not registered yet gives nullptr, and the entity becomes a root without
        // inherited attributes.
        if (const EntityDescription *parent = m_entityByName.value(QLatin1String(row.parent))) {
            entity->m_parent = parent;
            entity->m_attributes = parent->m_attributes;
        }
        for (const AttributeRow &attributeRow : ownAttributes.value(entity->m_name)) {
            AttributeDescription attribute;
            attribute.name = QLatin1String(attributeRow.name);
            attribute.kind = attributeRow.kind;
            // Counts on after the inherited attributes: with three from the parent, at 0 to 2, the
            // first own one gets 3.
            attribute.index = int(entity->m_attributes.size());
            // Columns are shared by name across all entities. The first attribute with a name
            // creates the column and fixes its kind; a later one of another kind only sets
            // mixedKinds, which is never reset.
            int column = columnIndex(attribute.name);
            if (column < 0) {
                column = int(m_columns.size());
                m_columns.append(ColumnDescription{attribute.name, attribute.kind, false});
                m_columnByName.insert(attribute.name, column);
            } else if (m_columns[column].kind != attribute.kind) {
                m_columns[column].mixedKinds = true;
            }
            attribute.column = column;
            entity->m_attributes.append(attribute);
        }
        for (const AttributeDescription &attribute : std::as_const(entity->m_attributes)) {
            entity->m_indexByName.insert(attribute.name, attribute.index);
            entity->m_attributeNames.append(attribute.name);
        }
        // Taken before the move below empties the unique_ptr. The description itself stays at its
        // address when m_entities grows, so stored pointers remain valid.
        EntityDescription *raw = entity.get();
        m_entityByName.insert(raw->m_name, raw);
        m_entityList.append(raw);
        m_entities.push_back(std::move(entity));
    }
    // Parents come first in Schema.def, so walking up from each entity
    // appends it to its ancestors after the ancestors themselves.
    for (const auto &entity : m_entities) {
        // With B under A and C under B, A collects A, B, C and B collects B, C. The const_cast is
        // valid because the descriptions were created non-const.
        for (const EntityDescription *ancestor = entity.get(); ancestor; ancestor = ancestor->m_parent)
            const_cast<EntityDescription *>(ancestor)->m_selfAndSubentities.append(entity.get());
    }
}

const Schema &Schema::shared()
{
    static const Schema schema;
    return schema;
}

const EntityDescription *Schema::entity(const QString &name) const
{
    return m_entityByName.value(name, nullptr);
}

} // namespace kelvara
