/*
 * Gathers the fields a document's summary shows, either from a loaded record or straight from the
 * rows of the record table. of() asks the record's accessors; read() runs one statement for a
 * whole list of ids, decodes the columns through storedField() and collects the results by primary
 * key. The statement asks for no order, so read() walks the ids once more to put the results into
 * the caller's order. The numbers in SummaryColumn tie the SELECT list to the decoding, so the two
 * have to change together.
 */
#include "core/mcp/DocumentSummaryFields.h"

#include "core/foundation/json/BoolMapJson.h"
#include "core/model/AttributeKind.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/Schema.h"
#include "core/model/Store.h"
#include "core/navigation/LibraryReader.h"

#include <QHash>

namespace kelvara {

namespace {

// The columns that read() selects, in this order after "pk".
struct SummaryColumn
{
    // Column 0 is "pk", which read() takes by its bare number. A column added in the middle of the
    // SELECT list shifts the ones after it, and each shifted field would then be read from its
    // neighbour's column.
    static constexpr int entity = 1;
    static constexpr int uid = 2;
    static constexpr int title = 3;
    static constexpr int contact = 4;
    static constexpr int category = 5;
    static constexpr int tagsJson = 6;
    static constexpr int date = 7;
    static constexpr int paymentDate = 8;
    static constexpr int doctype = 9;
    static constexpr int credit = 10;
    static constexpr int currencyCode = 11;
    static constexpr int gross = 12;
    static constexpr int tax = 13;
    static constexpr int amount = 14;
    static constexpr int exchangeRate = 15;
    static constexpr int confirmed = 16;
    static constexpr int star = 17;
    static constexpr int asset = 18;
};

// A column's value as the record's accessor of an attribute of kind K
// gives it: decoded as the store decodes the column (storedValue()), then
// read as the accessor reads it.
template<AttributeKind K>
AttributeValue<K> storedField(const ReaderRow &row, int column)
{
    return AttributeTraits<K>::read(storedValue(K, row.value(column)));
}

// json_each() turns the one bound JSON array into rows, so the same statement text serves a list
// of any length, without a placeholder per id.
const QString &summaryRowsStatement()
{
    // The ids as Store::idArray() gives them. The entity is told apart by
    // the rows read, as a condition on it would have the plan walk the
    // entity's index.
    static const QString sql = QStringLiteral(
        "SELECT \"pk\", \"entity\", \"uid\", \"title\", \"contact\", \"category\", \"tagsJson\", \"date\", "
        "\"paymentDate\", \"doctype\", \"credit\", \"currencyCode\", \"gross\", \"tax\", \"amount\", \"exchangeRate\", "
        "\"confirmed\", \"star\", \"asset\" FROM \"record\" WHERE \"pk\" IN (SELECT \"value\" FROM json_each(?))");
    return sql;
}

} // namespace

DocumentSummaryFields DocumentSummaryFields::of(const DocumentSchema &document)
{
    DocumentSummaryFields fields;
    fields.uid = document.uid();
    fields.title = document.title();
    fields.contact = document.contact();
    fields.category = document.category();
    fields.tagUIDs = mxTagsUIDList(document);
    fields.date = document.date();
    fields.paymentDate = document.paymentDate();
    fields.amounts = DocumentAmounts::read(document);
    fields.confirmed = document.confirmed();
    fields.star = document.star();
    // Tells that an asset value is stored; whether the file can be loaded is not looked at here.
    fields.hasFile = document.asset().has_value();
    return fields;
}

Result<std::vector<DocumentSummaryFields>> DocumentSummaryFields::read(LibraryReader &reader,
                                                                       const std::vector<ObjectID> &ids,
                                                                       const QString &defaultCurrencyCode)
{
    // Kept as UTF-8 so that the entity can be compared with the row's bytes without making a
    // string for each row.
    static const QByteArray documentEntity = kDocumentSchemaEntityName.toUtf8();
    QHash<ObjectID, DocumentSummaryFields> byId;
    byId.reserve(qsizetype(ids.size()));
    Result<void> ran = reader.query(
        summaryRowsStatement(), {Store::idArray(ids)}, [&](const ReaderRow &row) {
            // An id may belong to a record of another entity. Its row is dropped here, so the id
            // finds nothing in the last loop and is passed over.
            if (row.utf8(SummaryColumn::entity) != QByteArrayView(documentEntity))
                return;
            const auto text = [&row](int column) { return storedField<AttributeKind::text>(row, column); };
            const auto decimal = [&row](int column) { return storedField<AttributeKind::decimal>(row, column); };
            const auto flag = [&row](int column) { return storedField<AttributeKind::boolean>(row, column); };
            const auto day = [&row](int column) { return storedField<AttributeKind::optionalInteger>(row, column); };
            DocumentSummaryFields fields;
            fields.uid = text(SummaryColumn::uid);
            fields.title = text(SummaryColumn::title);
            fields.contact = text(SummaryColumn::contact);
            fields.category = text(SummaryColumn::category);
            // The tags lie in one JSON text column, whose map has the tag uids as its keys.
            fields.tagUIDs = boolMapKeys(text(SummaryColumn::tagsJson));
            fields.date = day(SummaryColumn::date);
            fields.paymentDate = day(SummaryColumn::paymentDate);
            // A row holds its own currency code but not the library's, so the default that the
            // amounts are judged against comes from the caller.
            fields.amounts = DocumentAmounts::fromFields(
                text(SummaryColumn::doctype), flag(SummaryColumn::credit), text(SummaryColumn::currencyCode),
                defaultCurrencyCode, decimal(SummaryColumn::gross), decimal(SummaryColumn::tax),
                decimal(SummaryColumn::amount), decimal(SummaryColumn::exchangeRate));
            fields.confirmed = flag(SummaryColumn::confirmed);
            fields.star = flag(SummaryColumn::star);
            fields.hasFile = text(SummaryColumn::asset).has_value();
            byId.insert(row.integer(0), std::move(fields));
        });
    // A failed query gives the error and none of the rows read up to then.
    if (!ran)
        return ran.error();
    std::vector<DocumentSummaryFields> ordered;
    ordered.reserve(size_t(byId.size()));
    // With the ids 7, 3, 9, where 3 is a contact, the result holds the fields of 7 and then of 9.
    // An id listed twice is read once but delivered twice, which is why the entry is copied out of
    // the hash and not moved.
    for (ObjectID id : ids) {
        if (const auto found = byId.constFind(id); found != byId.cend())
            ordered.push_back(*found);
    }
    return ordered;
}

} // namespace kelvara
