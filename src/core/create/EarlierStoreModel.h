#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvara {

// The data model of the earlier product's library store: eighteen entities,
// every one derived from `BaseEntity`, kept in a SQLite file in the layout
// that the earlier product's persistence framework wrote:
//
//  - "Z_PRIMARYKEY" (Z_ENT, Z_NAME, Z_SUPER, Z_MAX) numbers the entities;
//  - the rows of an entity lie in the table "Z" + its name in capitals, or,
//    when there is none, in the table of its nearest base entity that has
//    one (a hierarchy shares one table), told apart by their Z_ENT;
//  - every row has Z_PK (its key in that table), Z_ENT and Z_OPT;
//  - attribute and to-one columns are "Z" + the name in capitals; a to-one
//    column holds the Z_PK of the related row;
//  - a to-many relationship whose inverse is to-one is that inverse's column
//    on the related rows; a many-to-many one is a join table "Z_<n><NAME>"
//    whose column "Z_<n>" + the relationship's name in capitals holds the
//    related rows' keys and whose column named after the inverse holds the
//    owner's;
//  - dates are seconds since 1 January 2001 UTC, decimals numbers or texts,
//    Booleans integers.
//
// A store of an older model version may lack columns and tables: what is
// missing reads as empty.
enum class EarlierAttributeKind {
    text,
    number,  // a Boolean or an integer
    decimal,
    date,
    data,
    integer64,
};

struct EarlierAttribute
{
    QString name;
    EarlierAttributeKind kind;
};

struct EarlierRelationship
{
    QString name;
    QString target;   // empty where the model leaves it open
    QString inverse;  // empty where the model leaves it open
    bool toMany = false;
};

struct EarlierEntity
{
    QString name;
    QString base; // empty for BaseEntity
    std::vector<EarlierAttribute> attributes;       // its own, not the inherited ones
    std::vector<EarlierRelationship> relationships; // its own
};

class EarlierStoreModel
{
public:
    // The eighteen entities, BaseEntity first.
    static const std::vector<EarlierEntity> &entities();
    static const EarlierEntity *entity(const QString &name);

    // The entity and its bases, the entity first.
    static QStringList lineage(const QString &name);
    // The attribute or relationship of `entity` or one of its bases.
    static std::optional<EarlierAttribute> attribute(const QString &entity, const QString &name);
    static std::optional<EarlierRelationship> relationship(const QString &entity, const QString &name);
    // Every attribute of `entity`, the inherited ones included.
    static std::vector<EarlierAttribute> allAttributes(const QString &entity);
};

} // namespace kelvara
