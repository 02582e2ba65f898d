#include "core/navigation/DocumentQuery.h"

#include "core/model/PeriodPredicates.h"
#include "core/model/PredicateSql.h"
#include "core/model/Schema.h"
#include "core/model/SearchIndexes.h"
#include "core/model/TextFolding.h"
#include "core/model/ValueComparison.h"
#include "core/navigation/LibraryReader.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <deque>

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

// The attributes the store indexes together with the entity (Store.cpp),
// so that the documents with one value or a list of them are found by index.
bool isIndexedWithEntity(const QString &key)
{
    return key == u"uid" || key == u"contact" || key == u"category";
}

// Which side of a range a comparison bounds: 1 lower, 2 upper, 3 both
// (equality), 0 none.
int boundSide(Predicate::Operator op)
{
    using Op = Predicate::Operator;
    switch (op) {
    case Op::equal:
        return 3;
    case Op::greater:
    case Op::greaterOrEqual:
        return 1;
    case Op::less:
    case Op::lessOrEqual:
        return 2;
    case Op::notEqual:
    case Op::contains:
    case Op::beginsWith:
    case Op::endsWith:
    case Op::in:
        break;
    }
    return 0;
}

// A containment test that a text index answers: the index, and the needle
// as the index holds it.
struct IndexedText
{
    QString table;
    QString needle;
    bool folded = true;
    friend bool operator==(const IndexedText &, const IndexedText &) = default;
};

// How much of a needle an index that does not fold is asked for: one
// trigram. Its documents are one list of the index; a phrase of several
// trigrams matches their positions document by document, which costs far
// more when many documents hold it (a tag on thousands of documents).
constexpr qsizetype kExactNeedleStart = kTextSearchMinimumLength;

// The members, with those of nested compounds of the same type in their
// place (the same condition: AND and OR are associative).
QList<Predicate> flattened(const QList<Predicate> &members, Predicate::Type type)
{
    QList<Predicate> flat;
    for (const Predicate &member : members) {
        if (member.type() == type)
            flat.append(flattened(member.subpredicates(), type));
        else
            flat.append(member);
    }
    return flat;
}

// Writes a predicate tree as SQL, collecting the bindings in the order of
// their marks. Comparisons are written by the predicate layer itself
// (Predicate::toSql) and TRUE, FALSE and NOT by its walk (PredicateSqlWalk),
// so both sides keep one meaning; this writer adds the index look-ups and
// its own AND and OR.
//
// For documents, tests that an index answers become sets of documents
// ("pk" IN (...)): a containment test a text index answers, an equality (or
// IN) or a two-sided range on an attribute indexed with the entity, and as
// a member of an OR an amount test bounded on both sides; the members of an
// OR that are all such tests become one set. A set among the conditions
// every row must meet (hasDrivingSet()) is where SQLite should start: it
// then visits those documents only, which costs least when a search finds
// few of many. Decimal comparisons get a floating-point bound first, which
// indexes can test without the exact value (SearchIndexes.h).
//
// A [cd] comparison of a key whose texts are kept folded (SearchIndexes.h)
// that no text index answers reads those folded texts, never folding a
// document's text: as the set of the documents whose folded texts pass (one
// pass over them; the tests of one OR share it), a set that is not where
// SQLite must start, or, when the predicate names its rows by id
// (`rowsNamed`: a few documents), each row's folded texts looked up.
class ConditionWriter : public PredicateSqlWalk
{
public:
    explicit ConditionWriter(const EntityDescription &entity, bool rowsNamed = false)
        : m_entity(entity), m_documents(entity.name() == kDocumentSchemaEntityName), m_rowsNamed(rowsNamed)
    {
    }

    bool hasDrivingSet() const { return m_drivingSet; }
    QVariantList takeBindings() { return std::move(m_bindings); }

private:
    std::optional<AttributeKind> kindOf(const QString &key) const
    {
        const AttributeDescription *attribute = m_entity.attribute(key);
        return attribute ? std::optional<AttributeKind>(attribute->kind) : std::nullopt;
    }

    std::optional<IndexedText> indexedText(const Predicate &predicate) const
    {
        if (!m_documents || predicate.type() != Predicate::Type::comparison
            || predicate.op() != Predicate::Operator::contains || predicate.value().typeId() != QMetaType::QString)
            return std::nullopt;
        const Predicate::Options options = predicate.options();
        const bool folded = options.caseInsensitive && options.diacriticInsensitive;
        if (!folded && (options.caseInsensitive || options.diacriticInsensitive))
            return std::nullopt;
        const std::optional<QString> table = textSearchTable(predicate.key(), folded);
        if (!table)
            return std::nullopt;
        const QString needle = folded ? foldText(predicate.value().toString(), true, true) : predicate.value().toString();
        if (needle.toUcs4().size() < kTextSearchMinimumLength)
            return std::nullopt;
        // FTS5 reads its query text up to the first NUL, and a text with an
        // unpaired surrogate has no UTF-8 form: such needles are scanned for.
        if (needle.contains(QChar(u'\0')) || !QStringView(needle).isValidUtf16())
            return std::nullopt;
        return IndexedText{*table, needle, folded};
    }

    // A [cd] comparison that the folded texts answer and no text index.
    bool readsFoldedTexts(const Predicate &predicate) const
    {
        if (!m_documents || predicate.type() != Predicate::Type::comparison || isNilValue(predicate.value())
            || !foldedTextsTable(predicate.key()))
            return false;
        const Predicate::Options options = predicate.options();
        return options.caseInsensitive && options.diacriticInsensitive && !indexedText(predicate);
    }

    // The comparison's test with the folded texts in the columns `column`
    // names.
    Result<QString> foldedTextTest(const Predicate &predicate, const std::function<QString(const QString &)> &column)
    {
        const std::optional<SqlCondition> condition =
            predicate.toSql([this](const QString &key) { return kindOf(key); },
                            [&column](const QString &key) -> std::optional<QString> {
                                if (!foldedTextsTable(key))
                                    return std::nullopt;
                                return column(key);
                            });
        if (!condition)
            return notStored(predicate.key());
        m_bindings.append(condition->bindings);
        return condition->sql;
    }

    // The documents whose folded texts pass any of the comparisons, in one
    // pass over the folded texts.
    Result<QString> foldedTextsSet(const QList<Predicate> &comparisons)
    {
        QStringList tests;
        for (const Predicate &comparison : comparisons) {
            Result<QString> test = foldedTextTest(comparison, quotedName);
            if (!test)
                return test;
            tests.append(test.value());
        }
        const QString select = QStringLiteral("SELECT rowid FROM \"%1\" WHERE ").arg(kFoldedTextsTable)
            + sqlJoined(tests, QStringLiteral(" OR "));
        return inSet({select}, false);
    }

    bool isIndexedEquality(const Predicate &predicate) const
    {
        return m_documents && predicate.type() == Predicate::Type::comparison
            && (predicate.op() == Predicate::Operator::equal || predicate.op() == Predicate::Operator::in)
            && isIndexedWithEntity(predicate.key()) && !isNilValue(predicate.value());
    }

    // An AND holding an equality, or a lower and an upper bound, on an
    // attribute with a value index: few documents, found by that index.
    bool isBoundedAmount(const Predicate &predicate) const
    {
        if (!m_documents || predicate.type() != Predicate::Type::andPredicate)
            return false;
        QHash<QString, int> sides;
        for (const Predicate &member : predicate.subpredicates()) {
            if (member.type() == Predicate::Type::comparison && valueIndexExpression(member.key())
                && !isNilValue(member.value()) && (sides[member.key()] |= boundSide(member.op())) == 3)
                return true;
        }
        return false;
    }

    // The conditions of an AND that every row must meet and that an index
    // on the entity and the key answers: an equality (or IN), or a lower and
    // an upper bound of one key; each group becomes one set.
    QList<QList<Predicate>> indexedGroups(const QList<Predicate> &members) const
    {
        QList<QList<Predicate>> groups;
        QHash<QString, QList<Predicate>> ranges;
        QHash<QString, int> sides;
        for (const Predicate &member : members) {
            if (isIndexedEquality(member)) {
                groups.append({member});
            } else if (m_documents && member.type() == Predicate::Type::comparison
                       && isIndexedWithEntity(member.key()) && !isNilValue(member.value())
                       && boundSide(member.op()) != 0) {
                ranges[member.key()].append(member);
                sides[member.key()] |= boundSide(member.op());
            }
        }
        for (auto range = ranges.cbegin(); range != ranges.cend(); ++range) {
            if (sides.value(range.key()) == 3)
                groups.append(range.value());
        }
        return groups;
    }

    QString textIndexSelect(const IndexedText &text, const QStringList &keys)
    {
        m_bindings.append(textSearchMatchExpression(keys, text.needle));
        return QStringLiteral("SELECT rowid FROM \"%1\" WHERE \"%1\" MATCH ?").arg(text.table);
    }

    // An index that does not fold is asked for the start of the needle only
    // (see kExactNeedleStart); the exact test then decides among the
    // documents it finds.
    Result<QString> writeExactText(const Predicate &predicate, const IndexedText &text, bool required)
    {
        const QList<uint> codePoints = text.needle.toUcs4();
        const QString start = QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()),
                                                std::min<qsizetype>(codePoints.size(), kExactNeedleStart));
        const QString set = inSet({textIndexSelect({text.table, start}, {predicate.key()})}, required);
        const std::optional<SqlCondition> exact = predicate.toSql([this](const QString &key) { return kindOf(key); });
        if (!exact)
            return notStored(predicate.key());
        m_bindings.append(exact->bindings);
        return QString(u'(' + set + QStringLiteral(" AND ") + exact->sql + u')');
    }

    QString inSet(const QStringList &selects, bool required)
    {
        m_drivingSet = m_drivingSet || required;
        // SQLite takes at most 500 SELECTs in one compound.
        QStringList sets;
        for (qsizetype start = 0; start < selects.size(); start += kSqlChainLength) {
            sets.append(QStringLiteral("\"pk\" IN (") + selects.mid(start, kSqlChainLength).join(QStringLiteral(" UNION ALL "))
                        + u')');
        }
        return sqlJoined(sets, QStringLiteral(" OR "));
    }

    Result<QString> writeComparison(const Predicate &predicate, bool required) override
    {
        if (const std::optional<IndexedText> text = indexedText(predicate)) {
            if (!text->folded)
                return writeExactText(predicate, *text, required);
            return inSet({textIndexSelect(*text, {predicate.key()})}, required);
        }
        if (readsFoldedTexts(predicate)) {
            if (!m_rowsNamed)
                return foldedTextsSet({predicate});
            return foldedTextTest(predicate, [](const QString &key) {
                return QStringLiteral("(SELECT %1 FROM \"%2\" WHERE rowid = \"record\".\"pk\")")
                    .arg(quotedName(key), kFoldedTextsTable);
            });
        }
        const QString bound = floatBound(predicate);
        const std::optional<SqlCondition> condition =
            predicate.toSql([this](const QString &key) { return kindOf(key); });
        if (!condition)
            return notStored(predicate.key());
        m_bindings.append(condition->bindings);
        if (predicate.op() == Predicate::Operator::notEqual && !bound.isEmpty())
            return QString(u'(' + bound + QStringLiteral(" OR ") + condition->sql + u')');
        return QString(u'(' + (bound.isEmpty() ? QString() : bound + QStringLiteral(" AND ")) + condition->sql + u')');
    }

    // A test of the nearest double of a decimal attribute that every value
    // meeting the comparison passes (for "!=": that every value failing it
    // fails), with a margin far beyond the error of the conversion; nothing
    // for other comparisons.
    QString floatBound(const Predicate &predicate)
    {
        using Op = Predicate::Operator;
        const Op op = predicate.op();
        if (kindOf(predicate.key()) != AttributeKind::decimal || isNilValue(predicate.value())
            || (op != Op::equal && op != Op::notEqual && op != Op::less && op != Op::lessOrEqual && op != Op::greater
                && op != Op::greaterOrEqual))
            return {};
        const std::optional<ComparableValue> constant =
            ComparableValue::fromConstant(ComparableValue::Class::number, predicate.value());
        if (!constant)
            return {};
        const double value = constant->form == ComparableValue::NumberForm::decimal ? constant->decimal.toDouble()
            : constant->form == ComparableValue::NumberForm::real                 ? constant->real
                                                                                   : double(constant->integer);
        if (!std::isfinite(value))
            return {};
        const double margin = std::abs(value) * 1e-9 + 1e-9;
        const QString cast = valueIndexExpression(predicate.key())
                                 .value_or(QStringLiteral("CAST(%1 AS REAL)").arg(quotedName(predicate.key())));
        switch (op) {
        case Op::equal:
        case Op::notEqual:
            m_bindings.append(value - margin);
            m_bindings.append(value + margin);
            return cast + (op == Op::equal ? QStringLiteral(" BETWEEN ? AND ?") : QStringLiteral(" NOT BETWEEN ? AND ?"));
        case Op::greater:
        case Op::greaterOrEqual:
            m_bindings.append(value - margin);
            return cast + QStringLiteral(" >= ?");
        case Op::less:
        case Op::lessOrEqual:
            m_bindings.append(value + margin);
            return cast + QStringLiteral(" <= ?");
        case Op::contains:
        case Op::beginsWith:
        case Op::endsWith:
        case Op::in:
            break;
        }
        return {};
    }

    Result<QString> writeAnd(const QList<Predicate> &members, bool required) override
    {
        const QList<Predicate> flat = flattened(members, Predicate::Type::andPredicate);
        QStringList parts;
        QList<Predicate> grouped;
        if (required) {
            for (const QList<Predicate> &group : indexedGroups(flat)) {
                Result<QString> select =
                    documentSelect(group.size() == 1 ? group.constFirst() : Predicate::andPredicate(group));
                if (!select)
                    return select;
                parts.append(inSet({select.value()}, true));
                grouped.append(group);
            }
        }
        for (const Predicate &member : flat) {
            if (grouped.contains(member))
                continue;
            Result<QString> part = write(member, required);
            if (!part)
                return part;
            parts.append(part.value());
        }
        return joined(parts, QStringLiteral(" AND "), QStringLiteral("1"));
    }

    // A member of an OR that an index answers, as its SELECT of documents.
    Result<QString> documentSelect(const Predicate &member)
    {
        Result<QString> test = write(member, false);
        if (!test)
            return test;
        return QString(QStringLiteral("SELECT \"pk\" FROM \"record\" WHERE \"entity\" = '%1' AND ").arg(m_entity.name())
                       + test.value());
    }

    Result<QString> writeOr(const QList<Predicate> &members, bool required) override
    {
        // The members an index answers become one set, written first; the
        // containment tests of one needle in one index share one look-up.
        QList<IndexedText> texts;
        QList<QStringList> textKeys;
        QList<Predicate> indexed;
        QList<Predicate> folded; // read in the folded texts
        QList<Predicate> others;
        for (const Predicate &member : flattened(members, Predicate::Type::orPredicate)) {
            const std::optional<IndexedText> text = indexedText(member);
            if (text && text->folded) {
                const qsizetype at = texts.indexOf(*text);
                if (at < 0) {
                    texts.append(*text);
                    textKeys.append({member.key()});
                } else {
                    textKeys[at].append(member.key());
                }
            } else if (text || isIndexedEquality(member) || isBoundedAmount(member)) {
                indexed.append(member);
            } else if (!m_rowsNamed && readsFoldedTexts(member)) {
                folded.append(member);
            } else {
                others.append(member);
            }
        }
        QStringList selects;
        for (qsizetype i = 0; i < texts.size(); ++i)
            selects.append(textIndexSelect(texts.at(i), textKeys.at(i)));
        for (const Predicate &member : std::as_const(indexed)) {
            Result<QString> select = documentSelect(member);
            if (!select)
                return select;
            selects.append(select.value());
        }
        QStringList parts;
        if (!selects.isEmpty())
            parts.append(inSet(selects, required && others.isEmpty() && folded.isEmpty()));
        if (!folded.isEmpty()) {
            Result<QString> set = foldedTextsSet(folded);
            if (!set)
                return set;
            parts.append(set.value());
        }
        for (const Predicate &member : std::as_const(others)) {
            Result<QString> part = write(member, false);
            if (!part)
                return part;
            parts.append(part.value());
        }
        return joined(parts, QStringLiteral(" OR "), QStringLiteral("0"));
    }

    const EntityDescription &m_entity;
    const bool m_documents;
    const bool m_rowsNamed;
    bool m_drivingSet = false;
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

// `throughIndex` false: a "+" keeps SQLite from reading the rows in the
// order of an index, so that it reads only the matching ones and sorts them.
Result<QString> orderTerm(const EntityDescription &entity, const SortDescriptor &descriptor, bool throughIndex)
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
        if (descriptor.key == QLatin1String(kNetSortKey))
            return QString(QStringLiteral("mx_net(\"gross\", \"tax\") COLLATE mx_decimal") + direction);
    }
    const AttributeDescription *attribute = entity.attribute(descriptor.key);
    if (!attribute)
        return notStored(descriptor.key);
    const QString prefix = throughIndex ? QString() : QStringLiteral("+");
    if (const std::optional<QString> term = sqlOrderTerm(descriptor, attribute->kind))
        return QString(prefix + *term);
    return QString(prefix + quotedName(descriptor.key) + QStringLiteral(" COLLATE mx_decimal") + direction);
}

Result<QStringList> orderTerms(const EntityDescription &entity, const QList<SortDescriptor> &sortDescriptors,
                               bool throughIndex)
{
    QStringList terms;
    for (const SortDescriptor &descriptor : sortDescriptors) {
        Result<QString> term = orderTerm(entity, descriptor, throughIndex);
        if (!term)
            return term.error();
        terms.append(term.value());
    }
    terms.append(QStringLiteral("\"pk\" ASC"));
    return terms;
}

// The members of the ANDs at the top of a predicate: the conditions every
// match meets.
QList<Predicate> requiredMembers(const Predicate &predicate)
{
    return flattened({predicate}, Predicate::Type::andPredicate);
}

// Whether the conditions every match meets name the matches by object id
// ("SELF ==", "SELF IN").
bool namesItsRows(const Predicate &predicate)
{
    const QList<Predicate> members = requiredMembers(predicate);
    return std::any_of(members.cbegin(), members.cend(), [](const Predicate &member) {
        return member.type() == Predicate::Type::comparison && member.key() == u"SELF"
            && (member.op() == Predicate::Operator::equal || member.op() == Predicate::Operator::in);
    });
}

const EntityDescription &documentEntity()
{
    return *Schema::shared().entity(kDocumentSchemaEntityName);
}

} // namespace

namespace {

// A predicate's condition as ConditionWriter writes it, and whether a set of
// documents drives it.
struct WrittenCondition
{
    QString entity;
    Predicate predicate;
    SqlCondition condition;
    bool drivingSet = false;
};

// The condition of the predicate, written, or taken from the last few
// written on this thread: a search asks whether an index drives it before
// it runs, and its count, page and sums each run it again. (Copies of a
// predicate share its tree and are found at once.)
Result<WrittenCondition> writtenCondition(const EntityDescription &entity, const Predicate &predicate)
{
    constexpr size_t kKept = 4;
    thread_local std::deque<WrittenCondition> written;
    for (const WrittenCondition &kept : written) {
        if (kept.predicate == predicate && kept.entity == entity.name())
            return kept;
    }
    ConditionWriter writer(entity, namesItsRows(predicate));
    Result<QString> sql = writer.write(predicate);
    if (!sql)
        return sql.error();
    // With a set to start from, the entity's test is marked as one that most
    // rows pass, so that SQLite starts from the set, not from the entity.
    const QString entityTest = writer.hasDrivingSet() ? QStringLiteral("likely(\"entity\" = '%1')")
                                                      : QStringLiteral("\"entity\" = '%1'");
    WrittenCondition made{entity.name(), predicate,
                          SqlCondition{entityTest.arg(entity.name()) + QStringLiteral(" AND ") + sql.value(),
                                       writer.takeBindings()},
                          writer.hasDrivingSet()};
    written.push_front(made);
    if (written.size() > kKept)
        written.pop_back();
    return made;
}

} // namespace

Result<SqlCondition> recordCondition(const EntityDescription &entity, const Predicate &predicate)
{
    Result<WrittenCondition> written = writtenCondition(entity, predicate);
    if (!written)
        return written.error();
    return std::move(written).value().condition;
}

bool isIndexDriven(const EntityDescription &entity, const Predicate &predicate)
{
    const Result<WrittenCondition> written = writtenCondition(entity, predicate);
    return written && written.value().drivingSet;
}

Result<QStringList> recordOrderTerms(const EntityDescription &entity, const QList<SortDescriptor> &sortDescriptors)
{
    return orderTerms(entity, sortDescriptors, true);
}

Result<QString> DocumentQuery::selectStatement(const QString &column, SqlCondition &condition, int limit, int offset,
                                               bool throughIndex) const
{
    Result<SqlCondition> where = recordCondition(documentEntity(), m_predicate);
    if (!where)
        return where.error();
    Result<QStringList> order = orderTerms(documentEntity(), m_sortDescriptors, throughIndex);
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
    // The documents of A AND NOT B1 ... AND NOT Bk, where an index answers
    // each B, are those of A less those of A AND (B1 OR ... OR Bk): two
    // counts that need not visit every document. (Taking one B at a time
    // would double the counts with every further B.)
    const QList<Predicate> members = requiredMembers(m_predicate);
    QList<Predicate> rest;
    QList<Predicate> excluded;
    for (const Predicate &member : std::as_const(members)) {
        if (member.type() == Predicate::Type::notPredicate
            && isIndexDriven(documentEntity(), member.subpredicates().constFirst()))
            excluded.append(member.subpredicates().constFirst());
        else
            rest.append(member);
    }
    if (!excluded.isEmpty()) {
        const Predicate kept = rest.isEmpty() ? Predicate::truePredicate() : Predicate::andPredicate(rest);
        Result<qint64> all = DocumentQuery(kept).count(reader);
        if (!all)
            return all;
        const Predicate anyExcluded = excluded.size() == 1 ? excluded.constFirst() : Predicate::orPredicate(excluded);
        Result<qint64> dropped = DocumentQuery(Predicate::andPredicate({kept, anyExcluded})).count(reader);
        if (!dropped)
            return dropped;
        return all.value() - dropped.value();
    }

    Result<SqlCondition> where = recordCondition(documentEntity(), m_predicate);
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
    return readObjectIDs(reader, limit, offset, false);
}

Result<std::vector<ObjectID>> DocumentQuery::readObjectIDs(LibraryReader &reader, int limit, int offset,
                                                           bool throughIndex) const
{
    SqlCondition condition;
    Result<QString> sql = selectStatement(QStringLiteral("\"pk\""), condition, limit, offset, throughIndex);
    if (!sql)
        return sql.error();
    std::vector<ObjectID> ids;
    Result<void> ran = reader.query(sql.value(), condition.bindings,
                                    [&](const ReaderRow &row) { ids.push_back(row.integer(0)); });
    if (!ran)
        return ran.error();
    return ids;
}

Result<DocumentPage> DocumentQuery::page(LibraryReader &reader, int limit, int offset) const
{
    if (isIndexDriven(documentEntity(), m_predicate)) {
        // Found through an index: reading them all in order costs what
        // counting them does, and gives the count.
        Result<std::vector<ObjectID>> all = readObjectIDs(reader, 0, 0, false);
        if (!all)
            return all.error();
        std::vector<ObjectID> ids = std::move(all).value();
        const qint64 total = qint64(ids.size());
        const auto first = ids.begin() + std::min<qint64>(offset, total);
        const auto last = limit > 0 ? first + std::min<qint64>(limit, ids.end() - first) : ids.end();
        return DocumentPage{total, std::vector<ObjectID>(first, last)};
    }
    Result<qint64> counted = count(reader);
    if (!counted)
        return counted.error();
    // Many matches: reading in the order's index meets a page of them soon.
    // Few: reading just the matches and sorting them is cheaper.
    const bool throughIndex = limit > 0 && counted.value() > qint64(limit) * kOrderIndexShare;
    Result<std::vector<ObjectID>> ids = readObjectIDs(reader, limit, offset, throughIndex);
    if (!ids)
        return ids.error();
    return DocumentPage{counted.value(), std::move(ids).value()};
}

namespace {

// The stored attributes a predicate tests: every column its condition may
// read from the record (more, where an index answers a test).
void collectKeys(const Predicate &predicate, QSet<QString> &keys)
{
    switch (predicate.type()) {
    case Predicate::Type::comparison:
        keys.insert(predicate.key());
        break;
    case Predicate::Type::andPredicate:
    case Predicate::Type::orPredicate:
    case Predicate::Type::notPredicate:
        for (const Predicate &member : predicate.subpredicates())
            collectKeys(member, keys);
        break;
    case Predicate::Type::truePredicate:
    case Predicate::Type::falsePredicate:
        break;
    }
}

// One match's place in a plain order on a number: SQLite's order of NULL
// before numbers, then the object id.
struct SortPlace
{
    bool null;
    qint64 value;
    ObjectID id;
};

// Whether the narrow index of the amounts holds every column a query of
// `columns` under the predicate reads.
bool amountsIndexHolds(const Predicate &predicate, const QStringList &columns)
{
    QSet<QString> keys(columns.cbegin(), columns.cend());
    collectKeys(predicate, keys);
    keys.remove(QStringLiteral("pk"));
    const QStringList &covered = documentAmountsIndexKeys();
    return std::all_of(keys.cbegin(), keys.cend(), [&covered](const QString &key) { return covered.contains(key); });
}

// The uid of the first condition of `members` that requires one tag, and
// its place.
std::optional<std::pair<qsizetype, QString>> requiredTag(const QList<Predicate> &members)
{
    for (qsizetype i = 0; i < members.size(); ++i) {
        const std::optional<QString> uid = mxTaggedUid(members.at(i));
        if (uid && !uid->contains(QChar(u'\0')) && QStringView(*uid).isValidUtf16())
            return std::pair{i, *uid};
    }
    return std::nullopt;
}

} // namespace

namespace {

Result<SqlCondition> writeDocumentRowsStatement(const Predicate &predicate, const QStringList &columns)
{
    QStringList selected;
    for (const QString &column : columns)
        selected.append(quotedName(column));
    const QString select = QStringLiteral("SELECT ") + selected.join(QStringLiteral(", "));
    const bool narrow = amountsIndexHolds(predicate, columns);
    const QString source = narrow ? QStringLiteral("\"record\" INDEXED BY \"") + kDocumentAmountsIndex + u'"'
                                  : QStringLiteral("\"record\"");
    Result<SqlCondition> where = recordCondition(documentEntity(), predicate);
    if (!where)
        return where.error();
    const QString all = select + QStringLiteral(" FROM ") + source + QStringLiteral(" WHERE ") + where.value().sql;
    QList<Predicate> rest = requiredMembers(predicate);
    const std::optional<std::pair<qsizetype, QString>> tag = narrow ? requiredTag(rest) : std::nullopt;
    if (!tag)
        return SqlCondition{all, where.value().bindings};

    // One tag required: its documents are one range of the tag's rows, the
    // rest of the predicate tested on them. Those rows exist for the uids of
    // tag records only; for another uid the statement reads as above (the
    // one-row guard before it is empty while a tag record has the uid, so
    // that branch then reads nothing). One statement reads both ways, so a
    // tag deleted meanwhile cannot fall between them.
    const QString uid = tag->second;
    rest.removeAt(tag->first);
    Result<SqlCondition> restWhere =
        recordCondition(documentEntity(), rest.isEmpty() ? Predicate::truePredicate() : Predicate::andPredicate(rest));
    if (!restWhere)
        return restWhere.error();
    SqlCondition statement;
    statement.sql = select + QStringLiteral(" FROM \"") + kTagDocumentsTable
        + QStringLiteral("\" AS \"record\" WHERE \"tag\" = ? AND ") + restWhere.value().sql
        + QStringLiteral(" UNION ALL ") + select
        + QStringLiteral(" FROM (SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM \"record\" WHERE \"entity\" = '%1' AND "
                         "\"uid\" = ?)) AS \"untagged\" CROSS JOIN ")
              .arg(kTagSchemaEntityName)
        + source + QStringLiteral(" WHERE ") + where.value().sql;
    statement.bindings = QVariantList{uid} + restWhere.value().bindings + QVariantList{uid} + where.value().bindings;
    return statement;
}

} // namespace

Result<SqlCondition> documentRowsStatement(const Predicate &predicate, const QStringList &columns)
{
    // The last few written on this thread: a search that is asked again
    // (the assistant's, the list's) reads through the same statement.
    struct Written
    {
        Predicate predicate;
        QStringList columns;
        SqlCondition statement;
    };
    constexpr size_t kKept = 4;
    thread_local std::deque<Written> written;
    for (const Written &kept : written) {
        if (kept.predicate == predicate && kept.columns == columns)
            return kept.statement;
    }
    Result<SqlCondition> statement = writeDocumentRowsStatement(predicate, columns);
    if (!statement)
        return statement;
    written.push_front(Written{predicate, columns, statement.value()});
    if (written.size() > kKept)
        written.pop_back();
    return statement;
}

// The key of a single sort descriptor that SQL orders as a plain number (no
// text, no decimal), which readEach() then orders itself.
std::optional<QString> DocumentQuery::plainSortKey() const
{
    if (m_sortDescriptors.size() != 1)
        return std::nullopt;
    const AttributeDescription *attribute = documentEntity().attribute(m_sortDescriptors.constFirst().key);
    if (!attribute || attribute->kind == AttributeKind::text || attribute->kind == AttributeKind::decimal
        || attribute->kind == AttributeKind::data)
        return std::nullopt;
    return m_sortDescriptors.constFirst().key;
}

Result<DocumentPage> DocumentQuery::readEach(LibraryReader &reader, const QStringList &columns, int limit, int offset,
                                             const std::function<void(const ReaderRow &)> &onRow) const
{
    QStringList selected{QStringLiteral("\"pk\"")};
    for (const QString &column : columns)
        selected.append(quotedName(column));
    const std::optional<QString> sortKey = plainSortKey();
    if (!sortKey)
        return readEachInOrder(reader, selected.join(QStringLiteral(", ")), limit, offset, onRow);

    const int keyColumn = int(columns.size()) + 1;
    Result<SqlCondition> statement =
        documentRowsStatement(m_predicate, QStringList{QStringLiteral("pk")} + columns + QStringList{*sortKey});
    if (!statement)
        return statement.error();
    std::vector<SortPlace> places;
    bool plain = true;
    Result<void> ran = reader.query(statement.value().sql, statement.value().bindings, [&](const ReaderRow &row) {
        const bool null = row.isNull(keyColumn);
        if (!null && row.type(keyColumn) != ReaderRow::Type::integer)
            plain = false;
        places.push_back({null, null ? 0 : row.integer(keyColumn), row.integer(0)});
        onRow(row);
    });
    if (!ran)
        return ran.error();
    const qint64 count = qint64(places.size());
    if (!plain) {
        // A value that is no integer: SQL orders the page.
        Result<std::vector<ObjectID>> ids = readObjectIDs(reader, limit, offset, false);
        if (!ids)
            return ids.error();
        return DocumentPage{count, std::move(ids).value()};
    }
    const bool ascending = m_sortDescriptors.constFirst().ascending;
    const auto before = [ascending](const SortPlace &a, const SortPlace &b) {
        if (a.null != b.null || a.value != b.value) {
            const bool less = a.null != b.null ? a.null : a.value < b.value;
            return ascending ? less : !less;
        }
        return a.id < b.id;
    };
    const auto first = places.begin() + std::min<qint64>(std::max(offset, 0), count);
    const auto last = limit > 0 ? first + std::min<qint64>(limit, places.end() - first) : places.end();
    std::partial_sort(places.begin(), last, places.end(), before);
    std::vector<ObjectID> page;
    page.reserve(size_t(last - first));
    for (auto place = first; place != last; ++place)
        page.push_back(place->id);
    return DocumentPage{count, std::move(page)};
}

Result<DocumentPage> DocumentQuery::readEachInOrder(LibraryReader &reader, const QString &columns, int limit,
                                                    int offset,
                                                    const std::function<void(const ReaderRow &)> &onRow) const
{
    SqlCondition condition;
    Result<QString> sql = selectStatement(columns, condition, 0, 0, false);
    if (!sql)
        return sql.error();
    qint64 position = 0;
    std::vector<ObjectID> page;
    Result<void> ran = reader.query(sql.value(), condition.bindings, [&](const ReaderRow &row) {
        if (position >= offset && (limit <= 0 || position - offset < limit))
            page.push_back(row.integer(0));
        ++position;
        onRow(row);
    });
    if (!ran)
        return ran.error();
    return DocumentPage{position, std::move(page)};
}

Result<ListedDocuments> DocumentQuery::listedDocuments(LibraryReader &reader) const
{
    SqlCondition condition;
    Result<QString> sql = selectStatement(QStringLiteral("\"pk\", \"uid\""), condition, 0, 0, false);
    if (!sql)
        return sql.error();
    ListedDocuments listed;
    Result<void> ran = reader.query(sql.value(), condition.bindings, [&](const ReaderRow &row) {
        listed.ids.push_back(row.integer(0));
        if (row.isNull(1))
            listed.uids.append(QString());
        else
            listed.uids.append(row.utf8(1));
    });
    if (!ran)
        return ran.error();
    // A list is kept for as long as it is shown.
    listed.ids.shrink_to_fit();
    listed.uids.squeeze();
    return listed;
}

Result<QStringList> DocumentQuery::uids(LibraryReader &reader, int limit, int offset) const
{
    SqlCondition condition;
    Result<QString> sql = selectStatement(QStringLiteral("\"uid\""), condition, limit, offset, false);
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
