/*
 * Turns a list of document ids into list rows with one SELECT over the record table and at most
 * one title look-up each for contacts and categories. DocumentRowReader::read() runs the
 * statement, documentRow() fills a row from its values, and titles the cache lacks are noted
 * during that pass and put in afterwards. The order of documentRowKeys() ties the steps together:
 * it sets the selected columns, the attribute kinds and the positions documentRow() reads. The
 * cached titles hold for one reader at one data version.
 */
#include "core/models/DocumentRows.h"

#include "core/foundation/decimal/DecimalOperations.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentSchema.h"
#include "core/model/Schema.h"
#include "core/model/ValueTexts.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"

#include <QHash>
#include <QSet>

namespace kelvara {

namespace {

// An invalid variant means no value and gives nullopt, so a stored 0 stays distinct from a missing
// number.
std::optional<qint64> integerValue(const QVariant &value)
{
    return value.isValid() ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
}

} // namespace

const QStringList &documentRowKeys()
{
    // documentRow() reads these by number: "uid" is 0, "currencyCode" 8, "dateCreated" 18. A key
    // put in the middle shifts those after it, so a new key goes at the end unless the indices
    // there change too.
    static const QStringList keys{
        QStringLiteral("uid"),      QStringLiteral("title"),        QStringLiteral("contact"),
        QStringLiteral("category"), QStringLiteral("date"),         QStringLiteral("paymentDate"),
        QStringLiteral("gross"),    QStringLiteral("tax"),          QStringLiteral("currencyCode"),
        QStringLiteral("star"),     QStringLiteral("confirmed"),    QStringLiteral("credit"),
        QStringLiteral("doctype"),  QStringLiteral("archived"),     QStringLiteral("statusCode"),
        QStringLiteral("dateUpdated"), QStringLiteral("amount"),    QStringLiteral("exchangeRate"),
        QStringLiteral("dateCreated"),
    };
    return keys;
}

DocumentRow documentRow(ObjectID id, const std::vector<QVariant> &v, const RowTitle &title,
                        const QString &defaultCurrency)
{
    DocumentRow row;
    row.objectID = id;
    // Keeps the fixed indices below in range: a list of another length gives a row with its id
    // alone, which counts as not read.
    if (v.size() != size_t(documentRowKeys().size()))
        return row;
    row.uid = v[0].toString();
    row.title = v[1].toString();
    // An empty uid never reaches `title`, so a document without a contact causes no look-up. The
    // same holds for the category.
    if (const QString contact = v[2].toString(); !contact.isEmpty())
        row.contactTitle = title(true, contact);
    if (const QString category = v[3].toString(); !category.isEmpty())
        row.categoryTitle = title(false, category);
    row.date = integerValue(v[4]);
    row.paymentDate = integerValue(v[5]);
    row.currencyCode = v[8].toString();
    // A missing currency is neither default nor foreign, as both flags need a valid value. With
    // "EUR" as the library's currency, "EUR" sets this flag, "USD" sets foreignCurrency below, and
    // no value leaves both false.
    row.defaultCurrency = v[8].isValid() && row.currencyCode == defaultCurrency;
    row.star = v[9].toBool();
    row.confirmed = v[10].toBool();
    row.credit = v[11].toBool();
    row.hasDoctype = v[12].isValid();
    row.archived = v[13].toBool();
    row.statusCode = integerValue(v[14]);
    row.dateUpdated = v[15].toDateTime();
    row.dateCreated = v[18].toDateTime();

    // The normalizing functions take all these inputs together, so the struct is filled completely
    // before the first of them is called. Only the gross text is made from the stored figure as it
    // is.
    DocumentAmounts amounts;
    amounts.receipt = !row.hasDoctype;
    amounts.credit = row.credit;
    amounts.defaultCurrency = row.defaultCurrency;
    amounts.foreignCurrency = v[8].isValid() && !row.defaultCurrency;
    amounts.gross = exactDecimalIn(v[6]);
    amounts.tax = exactDecimalIn(v[7]);
    amounts.amount = exactDecimalIn(v[16]);
    amounts.exchangeRate = exactDecimalIn(v[17]);
    row.gross = amountText(amounts.gross);
    row.amount = amountNormalized(amounts);
    row.tax = taxNormalized(amounts);
    row.net = mxNetNormalized(amounts);
    row.lacksExchangeRate = lacksExchangeRate(amounts);
    return row;
}

// Leaves an entry in the cache for every uid asked for, with an empty title where none was found.
// read() relies on that when it fills its gaps.
Result<void> DocumentRowReader::readMissingTitles(LibraryReader &reader, bool contacts, const QSet<QString> &uids)
{
    if (uids.isEmpty())
        return {};
    QHash<QString, QString> &titles = contacts ? m_titles.contacts : m_titles.categories;
    // When known and wanted uids together pass kMaxTitles, the whole map of this kind goes: 19990
    // known and 20 wanted make 20010. Rows already filled hold their own copies and the open gaps
    // are all in `uids`, so this read loses nothing.
    if (titles.size() + uids.size() > kMaxTitles)
        titles.clear();
    const EntityDescription &entity =
        contacts ? ContactSchema::entityDescription() : CategorySchema::entityDescription();
    // By the entity's uid index; deleted as mxPredicateNotDeleted() reads it.
    QString marks;
    // One placeholder per uid: three uids give "?, ?, ?".
    for (qsizetype i = 0; i < uids.size(); ++i)
        marks += i ? QStringLiteral(", ?") : QStringLiteral("?");
    // IS NOT 1 also keeps records whose flag is NULL, which a plain <> would drop. The order by
    // "pk" decides which of several records with the same uid comes first in the callback below.
    const QString sql = QStringLiteral("SELECT \"uid\", \"title\" FROM \"record\" WHERE \"entity\" = ? AND \"uid\" IN (")
        + marks + QStringLiteral(") AND \"deleted_\" IS NOT 1 ORDER BY \"pk\"");
    QVariantList bindings;
    bindings.reserve(uids.size() + 1);
    // The entity's placeholder stands before the uids in the statement, so its name is bound
    // first. The order among the uids does not matter to IN.
    bindings.append(entity.name());
    for (const QString &uid : uids)
        bindings.append(uid);
    QSet<QString> seen;
    Result<void> read = reader.query(sql, bindings, [&](const ReaderRow &row) {
        const QString uid = row.text(0);
        // The first record with a title wins. One with a NULL title is not marked as seen, so a
        // later record of the same uid can still supply the title.
        if (!seen.contains(uid) && !row.isNull(1)) {
            seen.insert(uid);
            titles.insert(uid, row.text(1));
        }
    });
    if (!read)
        return read.error();
    // Remembers the uids without a title as well, so that later reads find them in the cache
    // instead of asking again.
    for (const QString &uid : uids) {
        if (!seen.contains(uid))
            titles.insert(uid, QString());
    }
    return {};
}

Result<std::vector<DocumentRow>> DocumentRowReader::read(LibraryReader &reader, const std::vector<ObjectID> &ids,
                                                         const QString &defaultCurrency)
{
    // Each row gets its id before the query runs, so a document the query does not return still
    // has it.
    std::vector<DocumentRow> rows(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        rows[i].objectID = ids[i];
    if (ids.empty())
        return rows;
    const Result<qint64> version = reader.dataVersion();
    if (!version)
        return version.error();
    // Version numbers can be compared only within one connection, so another reader empties the
    // titles too. The statement's text stays, as it does not depend on the stored data.
    if (m_reader != &reader || m_dataVersion != version.value()) {
        m_titles = {};
        m_reader = &reader;
        m_dataVersion = version.value();
    }
    // The query promises no order, so each returned "pk" is mapped back to its place in `ids`.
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
    // Worked out once, on the first call, in the order of the keys. Each key must name an
    // attribute of the document entity, because the look-up's result is dereferenced straight
    // away.
    static const std::vector<AttributeKind> kinds = [&] {
        std::vector<AttributeKind> all;
        for (const QString &key : keys)
            all.push_back(documents.attribute(key)->kind);
        return all;
    }();
    // With a text kept for this many ids, the ids themselves are its bindings; otherwise both are
    // replaced below.
    QString statement = m_statement;
    QVariantList bindings = wanted;
    if (m_statementRows != int(ids.size())) {
        Result<SqlCondition> where =
            recordCondition(documents, Predicate::compare(QStringLiteral("SELF"), Predicate::Operator::in, wanted));
        if (!where)
            return where.error();
        // Each row by its rowid: an index holding the entity would add a
        // second look-up per row.
        QString columns = QStringLiteral("\"pk\"");
        for (const QString &key : keys)
            columns += QStringLiteral(", \"") + key + u'"';
        statement =
            QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM \"record\" NOT INDEXED WHERE ") + where.value().sql;
        bindings = where.value().bindings;
        // The text serves later reads of as many rows when the ids are its
        // only bindings, in their order.
        if (bindings == wanted) {
            m_statement = statement;
            m_statementRows = int(ids.size());
        }
    }

    // Titles not yet known are read after the rows, for the uids they name.
    struct MissingTitle
    {
        size_t position;
        bool contact;
    };
    // One entry per gap, while the sets hold each uid once: ten rows naming the same unknown
    // contact make ten entries but one uid to look up.
    std::vector<MissingTitle> missing;
    QSet<QString> missingContacts;
    QSet<QString> missingCategories;
    // Reused for each row and sized like the keys, which is the length documentRow() insists on.
    std::vector<QVariant> values(kinds.size());
    size_t current = 0; // the position of the row being read
    // Answers from the cache, or notes the gap and hands back the uid, which then sits in the
    // row's title field until the last loop replaces it.
    const RowTitle title = [&](bool contact, const QString &uid) {
        const QHash<QString, QString> &known = contact ? m_titles.contacts : m_titles.categories;
        if (const auto found = known.constFind(uid); found != known.constEnd())
            return *found;
        missing.push_back({current, contact});
        (contact ? missingContacts : missingCategories).insert(uid);
        return uid; // replaced below
    };
    Result<void> read = reader.query(statement, bindings, [&](const ReaderRow &stored) {
        const auto position = positions.constFind(stored.integer(0));
        if (position == positions.constEnd())
            return;
        // Column 0 is "pk", so the value of key i is in column i + 1.
        for (size_t i = 0; i < kinds.size(); ++i)
            values[i] = storedValue(kinds[i], stored.value(int(i) + 1));
        // Must be set before documentRow() runs, as the title function called in there files its
        // gaps under this position.
        current = *position;
        rows[current] = documentRow(ids[current], values, title, defaultCurrency);
    });
    if (!read)
        return read.error();
    if (Result<void> titles = readMissingTitles(reader, true, missingContacts); !titles)
        return titles.error();
    if (Result<void> titles = readMissingTitles(reader, false, missingCategories); !titles)
        return titles.error();
    for (const MissingTitle &gap : missing) {
        DocumentRow &row = rows[gap.position];
        QString &shown = gap.contact ? row.contactTitle : row.categoryTitle;
        // The field still holds the uid and so serves as the key to its own title: "c1" becomes
        // "Paper shop", or empty when there is no such contact.
        shown = (gap.contact ? m_titles.contacts : m_titles.categories).value(shown);
    }
    return rows;
}

Result<std::vector<DocumentRow>> readDocumentRows(LibraryReader &reader, const std::vector<ObjectID> &ids,
                                                  const QString &defaultCurrency)
{
    return DocumentRowReader().read(reader, ids, defaultCurrency);
}

} // namespace kelvara
