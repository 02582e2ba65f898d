#include "core/models/DocumentRows.h"

#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentSchema.h"
#include "core/model/Schema.h"
#include "core/model/ValueTexts.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"

#include <QHash>
#include <QSet>

namespace kelvara {

namespace {

std::optional<Decimal> decimalValue(const QVariant &value)
{
    return value.isValid() && value.canConvert<Decimal>() ? std::optional<Decimal>(value.value<Decimal>()) : std::nullopt;
}

std::optional<qint64> integerValue(const QVariant &value)
{
    return value.isValid() ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
}

bool isZeroAsFloat(const Decimal &value)
{
    return float(value.toDouble()) == 0.0f;
}

QVariantList uidList(const QSet<QString> &uids)
{
    QVariantList list;
    list.reserve(uids.size());
    for (const QString &uid : uids)
        list.append(uid);
    return list;
}

// The titles of the records of the entity with these uids that are not
// deleted, the first saved of a uid.
Result<QHash<QString, QString>> readTitles(LibraryReader &reader, const EntityDescription &entity,
                                           const QSet<QString> &uids)
{
    QHash<QString, QString> titles;
    if (uids.isEmpty())
        return titles;
    // By the entity's uid index; deleted as mxPredicateNotDeleted() reads it.
    QString marks;
    for (qsizetype i = 0; i < uids.size(); ++i)
        marks += i ? QStringLiteral(", ?") : QStringLiteral("?");
    const QString sql = QStringLiteral("SELECT \"uid\", \"title\" FROM \"record\" WHERE \"entity\" = ? AND \"uid\" IN (")
        + marks + QStringLiteral(") AND \"deleted_\" IS NOT 1 ORDER BY \"pk\"");
    const QVariantList bindings = QVariantList{entity.name()} + uidList(uids);
    Result<void> read = reader.query(sql, bindings, [&](const ReaderRow &row) {
        const QString uid = row.text(0);
        if (!titles.contains(uid) && !row.isNull(1))
            titles.insert(uid, row.text(1));
    });
    if (!read)
        return read.error();
    return titles;
}

} // namespace

const QStringList &documentRowKeys()
{
    static const QStringList keys{
        QStringLiteral("uid"),      QStringLiteral("title"),        QStringLiteral("contact"),
        QStringLiteral("category"), QStringLiteral("date"),         QStringLiteral("paymentDate"),
        QStringLiteral("gross"),    QStringLiteral("tax"),          QStringLiteral("currencyCode"),
        QStringLiteral("star"),     QStringLiteral("confirmed"),    QStringLiteral("credit"),
        QStringLiteral("doctype"),  QStringLiteral("archived"),     QStringLiteral("statusCode"),
        QStringLiteral("dateUpdated"),
    };
    return keys;
}

DocumentRow documentRow(ObjectID id, const std::vector<QVariant> &v, const RowTitle &title,
                        const QString &defaultCurrency)
{
    DocumentRow row;
    row.objectID = id;
    if (v.size() != size_t(documentRowKeys().size()))
        return row;
    row.uid = v[0].toString();
    row.title = v[1].toString();
    if (const QString contact = v[2].toString(); !contact.isEmpty())
        row.contactTitle = title(true, contact);
    if (const QString category = v[3].toString(); !category.isEmpty())
        row.categoryTitle = title(false, category);
    row.date = integerValue(v[4]);
    row.paymentDate = integerValue(v[5]);
    const std::optional<Decimal> gross = decimalValue(v[6]);
    const std::optional<Decimal> tax = decimalValue(v[7]);
    row.gross = amountText(gross);
    row.tax = tax;
    if (gross && !isZeroAsFloat(*gross))
        row.net = tax && !isZeroAsFloat(*tax) ? *gross - *tax : *gross;
    row.currencyCode = v[8].toString();
    row.defaultCurrency = v[8].isValid() && row.currencyCode == defaultCurrency;
    row.star = v[9].toBool();
    row.confirmed = v[10].toBool();
    row.credit = v[11].toBool();
    row.hasDoctype = v[12].isValid();
    row.archived = v[13].toBool();
    row.statusCode = integerValue(v[14]);
    row.dateUpdated = v[15].toDateTime();
    return row;
}

Result<std::vector<DocumentRow>> readDocumentRows(LibraryReader &reader, const std::vector<ObjectID> &ids,
                                                  const QString &defaultCurrency)
{
    std::vector<DocumentRow> rows(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        rows[i].objectID = ids[i];
    if (ids.empty())
        return rows;
    QHash<ObjectID, size_t> positions;
    positions.reserve(qsizetype(ids.size()));
    QVariantList wanted;
    wanted.reserve(qsizetype(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
        positions.insert(ids[i], i);
        wanted.append(qint64(ids[i]));
    }
    const QStringList &keys = documentRowKeys();
    const EntityDescription &documents = DocumentSchema::entityDescription();
    std::vector<AttributeKind> kinds;
    for (const QString &key : keys)
        kinds.push_back(documents.attribute(key)->kind);
    Result<SqlCondition> where =
        recordCondition(documents, Predicate::compare(QStringLiteral("SELF"), Predicate::Operator::in, wanted));
    if (!where)
        return where.error();
    // Each row by its rowid: an index holding the entity would add a second
    // look-up per row.
    QString columns = QStringLiteral("\"pk\"");
    for (const QString &key : keys)
        columns += QStringLiteral(", \"") + key + u'"';
    SqlCondition statement = where.value();
    statement.sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM \"record\" NOT INDEXED WHERE ") + statement.sql;

    // The values first: the titles are read for the uids they name.
    std::vector<std::pair<size_t, std::vector<QVariant>>> found;
    found.reserve(ids.size());
    QSet<QString> contacts;
    QSet<QString> categories;
    Result<void> read = reader.query(statement.sql, statement.bindings, [&](const ReaderRow &stored) {
        const auto position = positions.constFind(stored.integer(0));
        if (position == positions.constEnd())
            return;
        std::vector<QVariant> values;
        values.reserve(kinds.size());
        for (size_t i = 0; i < kinds.size(); ++i)
            values.push_back(storedValue(kinds[i], stored.value(int(i) + 1)));
        if (const QString contact = values[2].toString(); !contact.isEmpty())
            contacts.insert(contact);
        if (const QString category = values[3].toString(); !category.isEmpty())
            categories.insert(category);
        found.emplace_back(*position, std::move(values));
    });
    if (!read)
        return read.error();
    Result<QHash<QString, QString>> contactTitles = readTitles(reader, ContactSchema::entityDescription(), contacts);
    if (!contactTitles)
        return contactTitles.error();
    Result<QHash<QString, QString>> categoryTitles =
        readTitles(reader, CategorySchema::entityDescription(), categories);
    if (!categoryTitles)
        return categoryTitles.error();
    const RowTitle title = [&](bool contact, const QString &uid) {
        return (contact ? contactTitles : categoryTitles).value().value(uid);
    };
    for (const auto &[position, values] : found)
        rows[position] = documentRow(ids[position], values, title, defaultCurrency);
    return rows;
}

} // namespace kelvara
