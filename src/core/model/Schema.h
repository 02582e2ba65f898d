#pragma once

#include "core/model/AttributeKind.h"
#include "core/model/Schema.def"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace kelvara {

// Fixed uids of built-in records and markers. Other devices carry the same
// values, so they never change.
inline constexpr char kSharedSettingsUid[] = "00000000000000000000000001";
inline constexpr char kSharedSettingsTitle[] = "Shared settings";
inline constexpr char kDocumentKindIncomeUid[] = "00c5d0c5d0c5d0c5d0c5d0c5d0c5d0c5";
inline constexpr char kDocumentKindExpenseUid[] = "10c5d0c5d0c5d0c5d0c5d0c5d0c5d0c5";
inline constexpr char kDocumentKindDocumentUid[] = "d0c5d0c5d0c5d0c5d0c5d0c5d0c5d0c5";
inline constexpr char kBuiltInDocumentTypeName[] = "document";
inline constexpr char kContactCategoryNoneMarker[] = "ca7eca7eca7eca7eca7eca7eca7eca7e";

// The entity names of Schema.def, one constant each: kDocumentSchemaEntityName
// is "DocumentSchema", and so on. Code that names an entity uses these.
#define KELVARA_ENTITY_NAME_CONSTANT(Name, Parent) inline const QString k##Name##EntityName = QStringLiteral(#Name);
KELVARA_SCHEMA_ENTITIES(KELVARA_ENTITY_NAME_CONSTANT)
#undef KELVARA_ENTITY_NAME_CONSTANT

// One stored attribute of an entity.
struct AttributeDescription
{
    QString name;
    AttributeKind kind = AttributeKind::text;
    int index = 0;  // position in the entity's attribute list (inherited ones first)
    int column = 0; // position in Schema::columns()
};

// One entity (record kind) of the schema, made from Schema.def.
//
// Invariants:
//  1. attributes() lists the parent's attributes first, in the parent's
//     order, then the entity's own; AttributeDescription::index is the
//     position in that list, the same for an inherited attribute in the
//     parent and in every child. So a record's values vector is indexed the
//     same way whatever class the caller sees it as.
//  2. An entity's name is the name of the C++ class of its records.
//  3. Descriptions are made once per process (Schema::shared()) and never
//     change; pointers to them stay valid for the life of the process, and
//     they may be read from any thread.
class EntityDescription
{
public:
    const QString &name() const { return m_name; }
    const EntityDescription *parent() const { return m_parent; }
    int entityIndex() const { return m_entityIndex; }
    const QList<AttributeDescription> &attributes() const { return m_attributes; }
    int attributeCount() const { return int(m_attributes.size()); }

    // The index of the attribute with this name, or -1.
    int indexOf(const QString &key) const { return m_indexByName.value(key, -1); }
    const AttributeDescription *attribute(const QString &key) const;

    // The names of all attributes (mxSupportedKeys: the schema has no
    // relationships).
    const QStringList &attributeNames() const { return m_attributeNames; }

    // This entity and every entity below it, this one first.
    const QList<const EntityDescription *> &selfAndSubentities() const { return m_selfAndSubentities; }
    // Whether this entity is `other` or one of its sub-entities.
    bool isKindOf(const EntityDescription &other) const;

private:
    friend class Schema;

    QString m_name;
    const EntityDescription *m_parent = nullptr;
    int m_entityIndex = 0;
    QList<AttributeDescription> m_attributes;
    QHash<QString, int> m_indexByName;
    QStringList m_attributeNames;
    QList<const EntityDescription *> m_selfAndSubentities;
};

// One column of the table that holds every record.
struct ColumnDescription
{
    QString name;
    // The kind of the attributes stored in it. When entities give one name
    // different kinds (`mode`: text in DocumentTypeSchema, an integer in
    // SourceSchema), `mixedKinds` is set and the column is declared without a
    // type, so SQLite keeps each value as it is bound.
    AttributeKind kind = AttributeKind::text;
    bool mixedKinds = false;

    // The declared SQL type ("TEXT", "INTEGER" ..., "" for mixed kinds).
    QString declaredType() const;
};

// The whole schema: the entities of Schema.def and the columns of the one
// record table. Immutable after construction; thread-safe.
class Schema
{
public:
    static const Schema &shared();

    const QList<const EntityDescription *> &entities() const { return m_entityList; }
    // nullptr for a name that is no entity.
    const EntityDescription *entity(const QString &name) const;
    const EntityDescription &entity(int entityIndex) const { return *m_entityList.at(entityIndex); }
    const EntityDescription &baseEntity() const { return *m_entityList.first(); }

    // The attribute columns, in a fixed order (first appearance in
    // Schema.def). Each attribute name has one column.
    const QList<ColumnDescription> &columns() const { return m_columns; }
    int columnIndex(const QString &name) const { return m_columnByName.value(name, -1); }

private:
    Schema();
    Q_DISABLE_COPY_MOVE(Schema)

    std::vector<std::unique_ptr<EntityDescription>> m_entities;
    QList<const EntityDescription *> m_entityList;
    QHash<QString, const EntityDescription *> m_entityByName;
    QList<ColumnDescription> m_columns;
    QHash<QString, int> m_columnByName;
};

} // namespace kelvara
