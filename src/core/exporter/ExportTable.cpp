/*
 * Turns documents into rows of typed cells in two phases. The constructor settles once what each
 * visible column shows and which tax rates feed it; readRow() then walks that result for each
 * document, inside the document's context. The column list and the resolved list are parallel, so
 * one index names a column, its source and its cell. Lookups that repeat between documents are
 * cached as they are first needed and are not refreshed, so a table should live no longer than one
 * file.
 */
#include "core/exporter/ExportTable.h"

#include "core/foundation/text/Localization.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/model/Context.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentDisplay.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/TaxDetails.h"
#include "core/model/ValueTexts.h"
#include "core/storage/DocumentFileNames.h"

namespace kelvara {

ExportTable::ExportTable(const ExportRows &rows)
    : m_sign(rows.exportSign()), m_reverseChargeTag(rows.reverseChargeTag()),
      m_documentText(lc(QStringLiteral("export.doctype.document"))),
      m_creditText(lc(QStringLiteral("export.doctype.credit"))),
      m_debitText(lc(QStringLiteral("export.doctype.debit"))), m_yesText(lc(QStringLiteral("export.yes")))
{
    // Built once and shared by all tables. Columns for single tax rates are missing here because
    // their ids come from the library's own rates; they are matched further down.
    static const QHash<QString, Value> byId{
        {QStringLiteral("type"), Value::type},
        {QStringLiteral("id"), Value::id},
        {QStringLiteral("reference"), Value::reference},
        {QStringLiteral("title"), Value::title},
        {QStringLiteral("date"), Value::date},
        {QStringLiteral("note"), Value::note},
        {QStringLiteral("provider"), Value::provider},
        {QStringLiteral("category"), Value::category},
        {QStringLiteral("tags"), Value::tags},
        {QStringLiteral("tax"), Value::tax},
        {QStringLiteral("gross"), Value::gross},
        {QStringLiteral("currency"), Value::currency},
        {QString::fromLatin1(kTaxNormalizedColumnId), Value::taxNormalized},
        {QStringLiteral("netNorm"), Value::netNormalized},
        {QStringLiteral("amount"), Value::amount},
        {QStringLiteral("exchangeRate"), Value::exchangeRate},
        {QStringLiteral("exchangeRateDate"), Value::exchangeRateDate},
        {QStringLiteral("paid"), Value::paid},
        {QStringLiteral("filename"), Value::filename},
        {QStringLiteral("credit"), Value::credit},
        {QStringLiteral("reverseCharge"), Value::reverseCharge},
    };
    const QVariantList columns = rows.exportColumns();
    // Judged before hidden columns are dropped: a list whose columns are all hidden still has
    // rows, with no cells in them.
    m_hasRows = rows.hasSettings() && !columns.isEmpty();
    for (const QVariant &element : columns) {
        const QVariantMap dictionary = element.toMap();
        const QVariant hidden = dictionary.value(QStringLiteral("hidden"));
        const QVariant id = dictionary.value(QStringLiteral("id"));
        const QVariant title = dictionary.value(QStringLiteral("title"));
        // Only a real boolean true hides a column; a missing value or one of another type, such as
        // the number 1, leaves it visible. An entry whose id is not a string is dropped, since
        // nothing could be resolved for it.
        if ((hidden.typeId() == QMetaType::Bool && hidden.toBool()) || id.typeId() != QMetaType::QString)
            continue;
        Column column;
        column.id = id.toString();
        column.title = title.typeId() == QMetaType::QString ? title.toString() : QString();
        const QVariant sum = dictionary.value(QStringLiteral("sum"));
        column.sum = sum.typeId() == QMetaType::Bool && sum.toBool();
        const QVariant col = dictionary.value(QStringLiteral("col"));
        // A width of any other type is ignored and stays unset, which differs from a width of 0.
        if (col.typeId() == QMetaType::Int || col.typeId() == QMetaType::LongLong)
            column.width = col.toInt();
        column.documentCurrency = isDocumentCurrencyColumn(column.id);
        Resolved resolved;
        // An id that is not in the map stays as an unknown column: it keeps its place and title
        // and gives cells of kind none.
        resolved.value = byId.value(column.id, Value::unknown);
        // The rates of one column lie next to each other in m_rates, as nothing else appends while
        // this column is resolved. If the first rate column matches one rate and the second
        // matches two, they get firstRate 0 with rateCount 1, and firstRate 1 with rateCount 2.
        resolved.firstRate = m_rates.size();
        for (const Decimal &rate : rows.taxRates()) {
            // A match overrides whatever the map gave for the id. The loop does not stop there,
            // because several rates may share one column id.
            if (taxRateColumnId(rate) == column.id) {
                resolved.value = Value::taxRate;
                m_rates.emplace_back(rate.toDouble());
                ++resolved.rateCount;
            }
        }
        // Both lists grow together, after the skip above, so their indexes stay equal.
        m_columns.append(column);
        m_resolved.push_back(resolved);
    }
}

// Returns a reference into the cache, or to a member when there is no day. A later insertion may
// move the cached texts, so callers copy the result before asking for another day.
const QString &ExportTable::dayText(std::optional<qint64> day)
{
    if (!day)
        return m_noText;
    auto found = m_dayTexts.constFind(*day);
    if (found == m_dayTexts.cend())
        found = m_dayTexts.insert(*day, shortDateText(dateFromDayNumber(day, Calendar::current())));
    return found.value();
}

std::optional<QString> ExportTable::linkTitle(DocumentSchema &document, bool contact)
{
    const std::optional<QString> uid = contact ? document.contact() : document.category();
    // Without a uid there is no key to cache under and no title to look up.
    if (!uid)
        return std::nullopt;
    const auto lookUp = [&] { return contact ? mxContactTitle(document) : mxCategoryTitle(document); };
    // A deleted document goes round the cache in both directions: it takes no title from it, and
    // what its own lookup gives does not become the title for other documents with the same uid.
    if (document.isDeleted())
        return lookUp();
    QHash<QString, std::optional<QString>> &titles = contact ? m_contactTitles : m_categoryTitles;
    auto found = titles.constFind(*uid);
    // A lookup without a result is stored too, so an unresolved uid is not looked up again for
    // each document.
    if (found == titles.cend())
        found = titles.insert(*uid, lookUp());
    return *found;
}

// Creates an empty entry on first use. The two fields in it are filled separately by readCells(),
// so a table showing only one of the two columns does not work out the other.
ExportTable::TagSet &ExportTable::tagSet(DocumentSchema &document)
{
    // An absent set and an empty text both have no tags.
    return m_tagSets[document.tagsJson().value_or(QString())];
}

// The result holds one entry per element of m_rates, in the same order, so a column's firstRate
// and rateCount index it directly.
const std::vector<std::optional<Decimal>> &ExportTable::rateAmounts(DocumentSchema &document)
{
    // Texts of tax details repeat where documents share their amounts; a
    // table of many different ones keeps only the first few thousand.
    constexpr qsizetype kKeptTexts = 4096;
    const QString json = document.taxDetailsJson().value_or(QString());
    if (const auto found = m_rateAmounts.constFind(json); found != m_rateAmounts.cend())
        return *found;
    const QMap<QString, Decimal> details = mxTaxDetailsObject(document);
    std::vector<std::optional<Decimal>> amounts;
    amounts.reserve(m_rates.size());
    for (const TaxRateLookup &rate : m_rates)
        amounts.push_back(taxForRate(details, rate));
    // Once 4096 texts are kept, a new one goes into a single slot that the next such text
    // overwrites, while the kept ones are still found. The reference returned is therefore good
    // only until the next call.
    if (m_rateAmounts.size() >= kKeptTexts) {
        m_uncachedRateAmounts = std::move(amounts);
        return m_uncachedRateAmounts;
    }
    return *m_rateAmounts.insert(json, std::move(amounts));
}

void ExportTable::readRow(DocumentSchema &document, std::vector<ExportCell> &cells, const DocumentSchema *next)
{
    // One lock for the row, whose cells then come from one state of the
    // record.
    document.managedObjectContext()->performAndWait([&] {
        // The block runs in this document's context, so a next document of another context is not
        // touched here.
        if (next && next->managedObjectContext() == document.managedObjectContext())
            next->prefetchValues();
        readCells(document, cells);
    });
}

void ExportTable::readCells(DocumentSchema &document, std::vector<ExportCell> &cells)
{
    // The caller may pass the same vector for each row; the cells and their strings are then
    // reused.
    cells.resize(m_resolved.size());
    // The amount columns and the document's kind share one read of the
    // fields the amount rules take.
    std::optional<DocumentAmounts> fields;
    // Read on first use and then kept for the row, so a table with no column that needs amounts
    // never pays for them.
    const auto amounts = [&]() -> const DocumentAmounts & {
        if (!fields) {
            // The default currency is looked up again only when the context differs from the
            // previous one: documents from contexts A, A, B cause two lookups.
            if (m_currencyContext != document.managedObjectContext()) {
                m_defaultCurrency = defaultCurrencyCode(document);
                m_currencyContext = document.managedObjectContext();
            }
            fields = DocumentAmounts::read(document, m_defaultCurrency);
        }
        return *fields;
    };
    const auto isReceipt = [&] { return amounts().receipt; };
    const auto isForeignReceipt = [&] { return amounts().receipt && !amounts().defaultCurrency; };
    // Fetched by the first rate column of the row and shared by the others. Nothing else in the
    // loop calls rateAmounts(), so the pointer holds until the row is done.
    const std::vector<std::optional<Decimal>> *rates = nullptr;
    for (size_t index = 0; index < m_resolved.size(); ++index) {
        ExportCell &cell = cells[index];
        const auto text = [&cell](const QString &value) {
            cell.kind = ExportCell::Kind::text;
            cell.text = value;
        };
        const auto textOrEmpty = [&cell](std::optional<QString> &&value) {
            cell.kind = ExportCell::Kind::text;
            if (value)
                cell.text = std::move(*value);
            else
                cell.text.clear();
        };
        // A missing amount becomes an empty text, not the number 0, so that writers can tell the
        // two apart.
        const auto amount = [&](const std::optional<Decimal> &value) {
            if (!value) {
                text(QString());
                return;
            }
            cell.kind = ExportCell::Kind::number;
            cell.number = *value;
        };
        // Resets the kind only. Text and number may still hold the previous row's values, so a
        // reader must go by the kind first.
        cell.kind = ExportCell::Kind::none;
        const Resolved &resolved = m_resolved[index];
        switch (resolved.value) {
        case Value::unknown:
            break;
        case Value::type:
            text(QStringLiteral("row"));
            break;
        case Value::id:
            textOrEmpty(document.uid());
            break;
        case Value::reference:
            textOrEmpty(document.name());
            break;
        case Value::title:
            textOrEmpty(document.title());
            break;
        case Value::date:
            text(dayText(document.date()));
            break;
        case Value::note:
            textOrEmpty(document.notes());
            break;
        case Value::provider:
            textOrEmpty(linkTitle(document, true));
            break;
        case Value::category:
            textOrEmpty(linkTitle(document, false));
            break;
        case Value::tags: {
            TagSet &set = tagSet(document);
            if (!set.titles)
                set.titles = mxTagsAsCommaSeparatedString(document);
            text(*set.titles);
            break;
        }
        case Value::tax:
            amount(m_sign ? signedTax(amounts()) : mxReadTax(amounts()));
            break;
        case Value::gross:
            amount(m_sign ? signedGross(amounts()) : mxGross(amounts()));
            break;
        case Value::currency:
            textOrEmpty(mxReadCurrencyCode(document));
            break;
        case Value::taxNormalized:
            amount(m_sign ? signedTaxNormalized(amounts()) : taxNormalized(amounts()));
            break;
        case Value::netNormalized:
            amount(m_sign ? signedNetNormalized(amounts()) : mxNetNormalized(amounts()));
            break;
        case Value::amount:
            amount(m_sign ? signedAmountNormalized(amounts()) : amountNormalized(amounts()));
            break;
        case Value::exchangeRate: {
            // The rate is given only for receipts in a currency other than the default, and as
            // text rather than as a number cell.
            const std::optional<Decimal> rate = isForeignReceipt() ? document.exchangeRate() : std::nullopt;
            text(rate ? rate->toString() : QString());
            break;
        }
        case Value::exchangeRateDate:
            text(isForeignReceipt() ? dayText(document.exchangeRateDate()) : m_noText);
            break;
        case Value::paid:
            // As mxPaymentDate(): a document of a type has none.
            text(document.doctype() ? m_noText : dayText(document.paymentDate()));
            break;
        case Value::filename:
            text(promisedFileName(document));
            break;
        case Value::credit:
            // The document's kind is tested first, so credit and debit are told apart for receipts
            // only.
            text(!isReceipt() ? m_documentText : amounts().credit ? m_creditText : m_debitText);
            break;
        case Value::reverseCharge: {
            bool reverseCharge = false;
            // With no tag set for reverse charge the tags are not looked at, and the cell is an
            // empty text.
            if (m_reverseChargeTag && !m_reverseChargeTag->isEmpty()) {
                TagSet &set = tagSet(document);
                // The answer depends only on the tags and the table's one reverse charge tag, so
                // documents with equal tag texts can share it.
                if (!set.reverseCharge)
                    set.reverseCharge = mxTagsUIDList(document).contains(*m_reverseChargeTag);
                reverseCharge = *set.reverseCharge;
            }
            text(reverseCharge ? m_yesText : QString());
            break;
        }
        case Value::taxRate:
            // Leaves before the tax details are parsed, as other documents show no tax per rate.
            if (!isReceipt()) {
                text(QString());
                break;
            }
            if (!rates)
                rates = &rateAmounts(document);
            // Of rates sharing the id, the last with an amount.
            for (size_t rate = resolved.firstRate; rate < resolved.firstRate + resolved.rateCount; ++rate) {
                const std::optional<Decimal> &tax = (*rates)[rate];
                // A rate without an amount does not overwrite an earlier one: amounts 5 and none
                // show 5, while 5 and 3 show 3. If no rate has an amount, the cell keeps the kind
                // none, unlike the empty text of a document that is no receipt.
                if (const std::optional<Decimal> shown = m_sign ? signedValue(amounts(), tax) : tax)
                    amount(shown);
            }
            break;
        }
    }
}

} // namespace kelvara
