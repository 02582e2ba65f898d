#include "core/navigation/DocumentQuery.h"

#include "core/model/Schema.h"
#include "core/model/TextFolding.h"
#include "core/model/TextSearchIndex.h"
#include "core/navigation/LibraryReader.h"

#include <QMap>
#include <QSet>

namespace kelvara {

namespace {

Error notStored(const QString &key)
{
    return Error::make(QString::fromLatin1(kDocumentQueryErrorDomain), DocumentQueryError::notStored,
                       QStringLiteral("\"%1\" is no stored attribute").arg(key));
}

QString quotedName(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Writes a predicate tree as SQL, collecting the bindings in the order of
// their marks. Comparisons are written by the predicate layer itself
// (Predicate::toSql), so both sides keep one meaning; this writer adds the
// index look-ups and the combinations. Every fragment is true, false or
// NULL only where the memory side says false, and NOT reads NULL as false.
class ConditionWriter
{
public:
    explicit ConditionWriter(const EntityDescription &entity)
        : m_entity(entity), m_textIndex(entity.name() == kDocumentSchemaEntityName)
    {
    }

    Result<QString> write(const Predicate &predicate)
    {
        switch (predicate.type()) {
        case Predicate::Type::truePredicate:
            return QStringLiteral("1");
        case Predicate::Type::falsePredicate:
            return QStringLiteral("0");
        case Predicate::Type::comparison:
            return writeComparison(predicate);
        case Predicate::Type::andPredicate:
            return writeMembers(predicate.subpredicates(), QStringLiteral(" AND "), QStringLiteral("1"));
        case Predicate::Type::orPredicate:
            return writeMembers(predicate.subpredicates(), QStringLiteral(" OR "), QStringLiteral("0"));
        case Predicate::Type::notPredicate: {
            Result<QString> inner = write(predicate.subpredicates().constFirst());
            if (!inner)
                return inner;
            return QString(QStringLiteral("NOT IFNULL(") + inner.value() + QStringLiteral(", 0)"));
        }
        }
        return QStringLiteral("0");
    }

    QVariantList takeBindings() { return std::move(m_bindings); }

private:
    // The folded text of a comparison the text index answers.
    std::optional<QString> indexedNeedle(const Predicate &predicate) const
    {
        if (!m_textIndex || predicate.type() != Predicate::Type::comparison
            || predicate.op() != Predicate::Operator::contains || !isTextSearchIndexed(predicate.key())
            || !predicate.options().caseInsensitive || !predicate.options().diacriticInsensitive
            || predicate.value().typeId() != QMetaType::QString)
            return std::nullopt;
        const QString folded = mxFold(predicate.value().toString(), true, true);
        if (folded.toUcs4().size() < kTextSearchMinimumLength)
            return std::nullopt;
        return folded;
    }

    QString writeIndexLookup(const QStringList &keys, const QString &needle)
    {
        m_bindings.append(textSearchMatchExpression(keys, needle));
        const QString table = QString::fromLatin1(kTextSearchTable);
        return QStringLiteral("\"pk\" IN (SELECT rowid FROM \"%1\" WHERE \"%1\" MATCH ?)").arg(table);
    }

    Result<QString> writeComparison(const Predicate &predicate)
    {
        if (const std::optional<QString> needle = indexedNeedle(predicate))
            return writeIndexLookup({predicate.key()}, *needle);
        const std::optional<SqlCondition> condition = predicate.toSql([this](const QString &key) {
            const AttributeDescription *attribute = m_entity.attribute(key);
            return attribute ? std::optional<AttributeKind>(attribute->kind) : std::nullopt;
        });
        if (!condition)
            return notStored(predicate.key());
        m_bindings.append(condition->bindings);
        return QString(u'(' + condition->sql + u')');
    }

    Result<QString> writeMembers(const QList<Predicate> &members, const QString &separator, const QString &empty)
    {
        // In an OR, the index tests of one needle become one look-up over
        // all their keys, written where the first of them stands.
        QMap<QString, QStringList> keysByNeedle;
        if (separator == u" OR ") {
            for (const Predicate &member : members) {
                if (const std::optional<QString> needle = indexedNeedle(member))
                    keysByNeedle[*needle].append(member.key());
            }
        }
        QStringList parts;
        QSet<QString> written;
        for (const Predicate &member : members) {
            if (const std::optional<QString> needle = keysByNeedle.isEmpty() ? std::nullopt : indexedNeedle(member)) {
                if (!written.contains(*needle)) // else written with the first of its group
                    parts.append(writeIndexLookup(keysByNeedle.value(*needle), *needle));
                written.insert(*needle);
                continue;
            }
            Result<QString> part = write(member);
            if (!part)
                return part;
            parts.append(part.value());
        }
        if (parts.isEmpty())
            return empty;
        if (parts.size() == 1)
            return parts.constFirst();
        return QString(u'(' + parts.join(separator) + u')');
    }

    const EntityDescription &m_entity;
    const bool m_textIndex;
    QVariantList m_bindings;
};

// The title of the document's contact or category, for sorting.
QString relatedTitle(const QString &entityName, const QString &key)
{
    return QStringLiteral("(SELECT \"related\".\"title\" FROM \"record\" AS \"related\" WHERE \"related\".\"entity\" = "
                          "'%1' AND \"related\".\"uid\" = \"record\".%2 AND \"related\".\"deleted_\" IS NOT 1 "
                          "ORDER BY \"related\".\"pk\" LIMIT 1)")
        .arg(entityName, quotedName(key));
}

Result<QString> orderTerm(const EntityDescription &entity, const SortDescriptor &descriptor)
{
    const QString direction = descriptor.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    const QString collation = descriptor.comparison == SortDescriptor::Comparison::localizedStandard
        ? QStringLiteral(" COLLATE mx_standard")
        : QString();
    if (entity.name() == kDocumentSchemaEntityName) {
        if (descriptor.key == u"mxContact.title")
            return QString(relatedTitle(kContactSchemaEntityName, QStringLiteral("contact")) + collation + direction);
        if (descriptor.key == u"mxCategory.title")
            return QString(relatedTitle(kCategorySchemaEntityName, QStringLiteral("category")) + collation + direction);
    }
    const AttributeDescription *attribute = entity.attribute(descriptor.key);
    if (!attribute)
        return notStored(descriptor.key);
    if (const std::optional<QString> term = sqlOrderTerm(descriptor, attribute->kind))
        return *term;
    return QString(quotedName(descriptor.key) + QStringLiteral(" COLLATE mx_decimal") + direction);
}

} // namespace

Result<SqlCondition> recordCondition(const EntityDescription &entity, const Predicate &predicate)
{
    ConditionWriter writer(entity);
    Result<QString> sql = writer.write(predicate);
    if (!sql)
        return sql.error();
    return SqlCondition{QStringLiteral("\"entity\" = '%1' AND ").arg(entity.name()) + sql.value(),
                        writer.takeBindings()};
}

Result<QStringList> recordOrderTerms(const EntityDescription &entity, const QList<SortDescriptor> &sortDescriptors)
{
    QStringList terms;
    for (const SortDescriptor &descriptor : sortDescriptors) {
        Result<QString> term = orderTerm(entity, descriptor);
        if (!term)
            return term.error();
        terms.append(term.value());
    }
    terms.append(QStringLiteral("\"pk\" ASC"));
    return terms;
}

Result<QString> DocumentQuery::selectStatement(const QString &column, SqlCondition &condition, int limit,
                                               int offset) const
{
    const EntityDescription &documents = *Schema::shared().entity(kDocumentSchemaEntityName);
    Result<SqlCondition> where = recordCondition(documents, m_predicate);
    if (!where)
        return where.error();
    Result<QStringList> order = recordOrderTerms(documents, m_sortDescriptors);
    if (!order)
        return order.error();
    condition = where.value();
    QString sql = QStringLiteral("SELECT %1 FROM \"record\" WHERE %2 ORDER BY %3")
                      .arg(column, condition.sql, order.value().join(QStringLiteral(", ")));
    if (limit > 0 || offset > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        condition.bindings.append(qint64(limit > 0 ? limit : -1));
        condition.bindings.append(qint64(offset));
    }
    return sql;
}

Result<qint64> DocumentQuery::count(LibraryReader &reader) const
{
    const EntityDescription &documents = *Schema::shared().entity(kDocumentSchemaEntityName);
    Result<SqlCondition> where = recordCondition(documents, m_predicate);
    if (!where)
        return where.error();
    Result<QVariant> counted =
        reader.scalar(QStringLiteral("SELECT COUNT(*) FROM \"record\" WHERE ") + where.value().sql, where.value().bindings);
    if (!counted)
        return counted.error();
    return counted.value().toLongLong();
}

Result<std::vector<ObjectID>> DocumentQuery::objectIDs(LibraryReader &reader, int limit, int offset) const
{
    SqlCondition condition;
    Result<QString> sql = selectStatement(QStringLiteral("\"pk\""), condition, limit, offset);
    if (!sql)
        return sql.error();
    std::vector<ObjectID> ids;
    Result<void> ran = reader.query(sql.value(), condition.bindings,
                                    [&](const ReaderRow &row) { ids.push_back(row.integer(0)); });
    if (!ran)
        return ran.error();
    return ids;
}

Result<QStringList> DocumentQuery::uids(LibraryReader &reader, int limit, int offset) const
{
    SqlCondition condition;
    Result<QString> sql = selectStatement(QStringLiteral("\"uid\""), condition, limit, offset);
    if (!sql)
        return sql.error();
    QStringList uids;
    Result<void> ran = reader.query(sql.value(), condition.bindings, [&](const ReaderRow &row) {
        if (!row.isNull(0))
            uids.append(row.text(0));
    });
    if (!ran)
        return ran.error();
    return uids;
}

} // namespace kelvara
