/*
 * Decides which columns an export has and what a document puts into them. defaultColumns() builds
 * the localised list, mergeColumns() lays the user's stored order, titles and hidden flags over
 * it, and ColumnsConfigViewModel holds the result and passes the whole list to its callback after
 * an edit. columnValues() makes one document's row, and replaceWithTexts() can then turn its typed
 * values into texts. The column ids tie these steps together: a column shows a value only if
 * columnValues() files it under the same id.
 */
#include "core/exporter/ColumnConfig.h"

#include "core/foundation/text/Localization.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentDisplay.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/TaxDetails.h"
#include "core/storage/DocumentFileNames.h"

#include <QSet>

#include <algorithm>

namespace kelvara {
namespace {

// These keys are part of the stored settings, written by dictionary() and read by
// fromDictionary(). Renaming one loses what users have stored under it; for the id or the title,
// the whole entry is then refused.
const QString kId = QStringLiteral("id");
const QString kTitle = QStringLiteral("title");
const QString kHidden = QStringLiteral("hidden");
const QString kFixed = QStringLiteral("fixed");
const QString kCol = QStringLiteral("col");
const QString kAlign = QStringLiteral("align");
const QString kSum = QStringLiteral("sum");
const QString kWrapped = QStringLiteral("wrapped");

bool isText(const QVariant &value) { return value.typeId() == QMetaType::QString; }
bool isBool(const QVariant &value) { return value.typeId() == QMetaType::Bool; }

// Accepts numbers only: a text such as "3" gives nothing, and so the column keeps no value for
// that field.
std::optional<int> integerValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toInt();
    case QMetaType::Double: {
        // JSON readers hand whole numbers over as doubles at times.
        const double number = value.toDouble();
        // The comparison lets 3.0 through as 3 and refuses 3.5 instead of cutting it off.
        if (number == double(int(number)))
            return int(number);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// One line of the table in defaultColumns(), in the order of its initialisers. An empty optional
// means that the column says nothing about that property, and dictionary() then leaves the key
// out.
struct DefaultRow
{
    const char *id;
    const char *titleKey;
    bool hidden;
    bool fixed;
    std::optional<int> col;
    std::optional<int> align;
    std::optional<bool> sum;
    std::optional<bool> wrapped;
    // True when the title key has a placeholder that defaultColumns() fills with the currency.
    bool namesCurrency;
};

QVariant textOrEmpty(const std::optional<QString> &text) { return text.value_or(QString()); }

// A missing amount becomes an empty text, not an invalid variant or a zero, so the key is present
// in the row and the cell is blank. An existing amount stays a Decimal, so that it can still be
// summed or formatted later.
QVariant decimalOrEmpty(const std::optional<Decimal> &value)
{
    if (!value)
        return QString();
    return QVariant::fromValue(*value);
}

} // namespace

// The optional properties are written only when set, so that fromDictionary() reads an unset one
// back as unset and not as 0 or false.
QVariantMap ColumnConfig::dictionary() const
{
    QVariantMap result{{kId, id}, {kTitle, title}, {kHidden, hidden}, {kFixed, fixed}};
    if (col)
        result.insert(kCol, *col);
    if (align)
        result.insert(kAlign, *align);
    if (sum)
        result.insert(kSum, *sum);
    if (wrapped)
        result.insert(kWrapped, *wrapped);
    return result;
}

std::optional<ColumnConfig> ColumnConfig::fromDictionary(const QVariantMap &dictionary)
{
    const QVariant id = dictionary.value(kId);
    const QVariant title = dictionary.value(kTitle);
    // Without a text id the entry cannot be matched to a default column, and without a text title
    // there is nothing to show, so either refuses the whole entry. The other properties are
    // lenient: one of the wrong type is ignored and keeps the value of a new ColumnConfig.
    if (!isText(id) || !isText(title))
        return std::nullopt;
    ColumnConfig column;
    column.id = id.toString();
    column.title = title.toString();
    if (const QVariant hidden = dictionary.value(kHidden); isBool(hidden))
        column.hidden = hidden.toBool();
    if (const QVariant fixed = dictionary.value(kFixed); isBool(fixed))
        column.fixed = fixed.toBool();
    column.col = integerValue(dictionary.value(kCol));
    column.align = integerValue(dictionary.value(kAlign));
    if (const QVariant sum = dictionary.value(kSum); isBool(sum))
        column.sum = sum.toBool();
    if (const QVariant wrapped = dictionary.value(kWrapped); isBool(wrapped))
        column.wrapped = wrapped.toBool();
    return column;
}

// A rate of 19 gives "tax19". isDocumentCurrencyColumn() relies on this form, a three-letter
// prefix followed by nothing but the number.
QString taxRateColumnId(const Decimal &rate) { return QStringLiteral("tax") + rate.toString(); }

bool isDocumentCurrencyColumn(const QString &id)
{
    // The bare "tax" needs its own test: nothing follows the prefix, so the number check below
    // would turn it down.
    if (id == u"tax" || id == u"gross")
        return true;
    if (!id.startsWith(u"tax"))
        return false;
    bool number = false;
    // "tax19" leaves "19" and counts as a rate column; an id with other letters after the prefix
    // fails the conversion and does not.
    id.mid(3).toDouble(&number);
    return number;
}

QString documentCurrency(const DocumentSchema &document)
{
    const std::optional<QString> code = mxCurrencyCode(document);
    // An empty code is treated like a missing one, so the library's default currency stands in for
    // both.
    return code && !code->isEmpty() ? *code : defaultCurrencyCode(document);
}

QList<ColumnConfig> defaultColumns(const QString &currency, const std::optional<QList<Decimal>> &taxRates)
{
    // The order of the rows is the default order of the columns. It is also the order in which
    // mergeColumns() appends columns that the stored list does not name.
    static const DefaultRow rows[] = {
        {"id", "ID", true, false, {}, {}, {}, {}, false},
        {"reference", "Reference", true, true, {}, {}, {}, {}, false},
        {"date", "Date", false, true, {}, {}, {}, {}, false},
        {"paid", "Paid", true, true, {}, {}, {}, {}, false},
        {"provider", "Contact", false, false, 3, {}, {}, {}, false},
        {"category", "Category", false, false, 3, {}, {}, {}, false},
        {"tags", "Tags", false, false, 3, {}, {}, {}, false},
        {"title", "Title", true, false, 3, {}, {}, {}, false},
        {"filename", "Export File Name", true, false, 3, {}, {}, {}, false},
        {"note", "Note", false, false, 3, {}, {}, true, false},
        {"currency", "Currency", true, true, {}, {}, {}, {}, false},
        {"tax", "Tax", true, true, {}, 1, true, {}, false},
        {"gross", "Amount", true, true, {}, 1, true, {}, false},
        {kTaxNormalizedColumnId, "Tax in %@", false, true, {}, 1, true, {}, true},
        {"netNorm", "Net in %@", false, true, {}, 1, true, {}, true},
        {"amount", "Amount in %@", false, true, {}, 1, true, {}, true},
        {"exchangeRate", "Exchange Rate", true, true, {}, 1, {}, {}, false},
        {"exchangeRateDate", "Exchange Rate Date", true, true, {}, {}, {}, {}, false},
        {"credit", "Document Type", true, false, 3, {}, {}, {}, false},
        {"reverseCharge", "Reverse Charge", true, false, 3, {}, {}, {}, false},
    };
    QList<ColumnConfig> columns;
    for (const DefaultRow &row : rows) {
        const QString key = QString::fromLatin1(row.titleKey);
        ColumnConfig column;
        column.id = QString::fromLatin1(row.id);
        // Titles are looked up at each call, not kept in the static table, because they depend on
        // the language and the currency passed in.
        column.title = row.namesCurrency ? lcc(key, {currency}) : lc(key);
        column.hidden = row.hidden;
        column.fixed = row.fixed;
        column.col = row.col;
        column.align = row.align;
        column.sum = row.sum;
        column.wrapped = row.wrapped;
        columns.append(column);
    }
    // The rate columns come after the fixed table, in the order of the given rates; without rates
    // there are none.
    for (const Decimal &rate : taxRates.value_or(QList<Decimal>())) {
        ColumnConfig column;
        column.id = taxRateColumnId(rate);
        column.title = lcc(QStringLiteral("Tax %@%%"), {rate.toString()});
        column.fixed = true;
        column.align = 1;
        column.sum = true;
        columns.append(column);
    }
    return columns;
}

// Stored columns come first in their stored order, then the defaults they do not name. With
// defaults id, date, note and a stored list of note, old, date, the result is note, date, id:
// "old" has no default and is dropped.
QList<ColumnConfig> mergeColumns(const QVariant &stored, const QList<ColumnConfig> &defaults)
{
    QList<ColumnConfig> storedColumns;
    if (stored.typeId() == QMetaType::QVariantList) {
        for (const QVariant &element : stored.toList()) {
            if (element.typeId() != QMetaType::QVariantMap)
                continue;
            if (std::optional<ColumnConfig> column = ColumnConfig::fromDictionary(element.toMap()))
                storedColumns.append(*column);
        }
    }
    // This also covers a stored value that is no list and a list in which no entry could be read.
    if (storedColumns.isEmpty())
        return defaults;

    QList<ColumnConfig> merged;
    QSet<QString> named;
    for (const ColumnConfig &column : storedColumns) {
        const auto found = std::find_if(defaults.cbegin(), defaults.cend(),
                                        [&](const ColumnConfig &candidate) { return candidate.id == column.id; });
        if (found == defaults.cend())
            continue;
        // Starting from the default keeps alignment, sums and the other properties under the
        // program's control; only the title and the hidden flag are the user's. A changed default
        // therefore reaches users with stored columns too.
        ColumnConfig result = *found;
        result.title = column.title;
        result.hidden = column.hidden;
        merged.append(result);
        named.insert(column.id);
    }
    // A column that is new since the list was stored, such as one for a further tax rate, turns up
    // at the end with its default title and visibility.
    for (const ColumnConfig &column : defaults) {
        if (!named.contains(column.id))
            merged.append(column);
    }
    return merged;
}

// Does not call the callback, so loading the stored columns does not count as an edit.
void ColumnsConfigViewModel::loadColumns(const QVariant &stored, const QList<ColumnConfig> &defaults)
{
    m_columns = mergeColumns(stored, defaults);
}

void ColumnsConfigViewModel::updateTitle(const QString &id, const QString &title)
{
    const auto found = std::find_if(m_columns.begin(), m_columns.end(),
                                    [&](const ColumnConfig &column) { return column.id == id; });
    if (found == m_columns.end())
        return;
    found->title = title;
    notifyChange();
}

// The target is a position in the list before the move. For A B C D with offsets 0 and 2 and
// target 3, A and C are lifted out, B alone stays before the target, and the result is B A C D.
// The moved columns keep their order among themselves, whatever the order of the offsets, and
// offsets outside the list are ignored.
void ColumnsConfigViewModel::moveColumns(const QList<int> &offsets, int target)
{
    QList<int> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QList<ColumnConfig> moving;
    QList<ColumnConfig> staying;
    int insertAt = 0;
    for (int index = 0; index < m_columns.size(); ++index) {
        if (sorted.contains(index)) {
            moving.append(m_columns.at(index));
            continue;
        }
        // Counts the staying columns before the target, which turns the old position into one in
        // the shortened list. A target of zero or less gives the front, one past the end gives the
        // end.
        if (index < target)
            ++insertAt;
        staying.append(m_columns.at(index));
    }
    if (moving.isEmpty())
        return;
    for (int index = 0; index < moving.size(); ++index)
        staying.insert(insertAt + index, moving.at(index));
    m_columns = staying;
    notifyChange();
}

void ColumnsConfigViewModel::setHidden(int row, bool hidden)
{
    if (row < 0 || row >= m_columns.size())
        return;
    m_columns[row].hidden = hidden;
    notifyChange();
}

void ColumnsConfigViewModel::setTitle(int row, const QString &title)
{
    // An unchanged title returns before the callback, so ending an edit without a change reports
    // nothing.
    if (row < 0 || row >= m_columns.size() || m_columns.at(row).title == title)
        return;
    m_columns[row].title = title;
    notifyChange();
}

// The list has the form that mergeColumns() reads, with the position in the list as the only
// record of the column order.
QVariantList ColumnsConfigViewModel::columnDictionaries() const
{
    QVariantList result;
    for (const ColumnConfig &column : m_columns)
        result.append(column.dictionary());
    return result;
}

// Called after m_columns has been changed, so the callback gets the new state, and the full list
// instead of the one column that changed. Without a callback the edit still stands.
void ColumnsConfigViewModel::notifyChange()
{
    if (m_onChange)
        m_onChange(columnDictionaries());
}

QString sumsLeaveOutText(qsizetype withoutExchangeRate)
{
    // One document has its own sentence; every other count, zero included, takes the plural with
    // the number filled in.
    if (withoutExchangeRate == 1)
        return lc(QStringLiteral("1 document in another currency without an exchange rate is not included in the sums."));
    return lcc(QStringLiteral("%lld documents in another currency without an exchange rate are not included in the "
                              "sums."),
               {QVariant::fromValue(qlonglong(withoutExchangeRate))});
}

// Without `keys` all columns are made; with them only those named, which spares the reads behind
// the others. `sign` chooses the signed form of the amounts. Values keep their types: amounts are
// Decimal, the payment and exchange rate days are dates, and missing ones are empty texts.
QVariantMap columnValues(DocumentSchema &document, bool sign, const QList<Decimal> &taxRates,
                         const std::optional<QString> &reverseChargeTag, const QSet<QString> *keys)
{
    const auto wants = [keys](const QString &key) { return !keys || keys->contains(key); };
    const bool receipt = mxReadIsReceipt(document);
    const bool foreignReceipt = receipt && !mxIsDefaultCurrency(document);
    QVariantMap values;
    // Inserted without asking `keys`, so each row can be told by its type even when few columns
    // are wanted.
    values.insert(QStringLiteral("type"), QStringLiteral("row"));
    // A column's value, made only when the column is wanted.
    const auto put = [&](const QString &key, const auto &make) {
        if (wants(key))
            values.insert(key, make());
    };
    put(QStringLiteral("id"), [&] { return textOrEmpty(document.uid()); });
    put(QStringLiteral("reference"), [&] { return textOrEmpty(document.name()); });
    put(QStringLiteral("title"), [&] { return textOrEmpty(document.title()); });
    put(QStringLiteral("date"), [&] { return dateString(document); });
    put(QStringLiteral("note"), [&] { return textOrEmpty(document.notes()); });
    put(QStringLiteral("provider"), [&] { return textOrEmpty(mxContactTitle(document)); });
    put(QStringLiteral("category"), [&] { return textOrEmpty(mxCategoryTitle(document)); });
    put(QStringLiteral("tags"), [&] { return mxTagsAsCommaSeparatedString(document); });
    put(QStringLiteral("tax"), [&] { return decimalOrEmpty(sign ? signedTax(document) : mxReadTax(document)); });
    put(QStringLiteral("gross"), [&] { return decimalOrEmpty(sign ? signedGross(document) : mxGross(document)); });
    put(QStringLiteral("currency"), [&] { return textOrEmpty(mxReadCurrencyCode(document)); });
    put(QString::fromLatin1(kTaxNormalizedColumnId),
        [&] { return decimalOrEmpty(sign ? signedTaxNormalized(document) : taxNormalized(document)); });
    put(QStringLiteral("netNorm"),
        [&] { return decimalOrEmpty(sign ? signedNetNormalized(document) : mxNetNormalized(document)); });
    put(QStringLiteral("amount"),
        [&] { return decimalOrEmpty(sign ? signedAmountNormalized(document) : amountNormalized(document)); });
    put(QStringLiteral("exchangeRate"), [&]() -> QVariant {
        // The rate appears only for a receipt in a foreign currency; a rate stored on any other
        // document is not shown.
        const std::optional<Decimal> rate = foreignReceipt ? document.exchangeRate() : std::nullopt;
        return rate ? rate->toString() : QString();
    });
    // The lambda names QVariant as its return type because it returns a date in one case and a
    // text in the other.
    put(QStringLiteral("exchangeRateDate"), [&]() -> QVariant {
        if (foreignReceipt) {
            if (const std::optional<QDateTime> day = dateFromDayNumber(document.exchangeRateDate(), currentCalendar()))
                return *day;
        }
        return QString();
    });
    put(QStringLiteral("paid"), [&]() -> QVariant {
        if (const std::optional<QDateTime> paid = mxPaymentDate(document))
            return *paid;
        return QString();
    });
    put(QStringLiteral("filename"), [&] { return promisedFileName(document); });
    put(QStringLiteral("credit"), [&] {
        if (!receipt)
            return lc(QStringLiteral("export.doctype.document"));
        return mxIsCredit(document) ? lc(QStringLiteral("export.doctype.credit"))
                                    : lc(QStringLiteral("export.doctype.debit"));
    });
    put(QStringLiteral("reverseCharge"), [&] {
        // Without a configured tag no document counts as reverse charge. The tag is compared by
        // its identifier, not by its title.
        const bool reverseCharge = reverseChargeTag && !reverseChargeTag->isEmpty()
                                   && mxTagsUIDList(document).contains(*reverseChargeTag);
        return reverseCharge ? lc(QStringLiteral("export.yes")) : QString();
    });

    // The tax details are read once for all rates.
    std::optional<QMap<QString, Decimal>> details;
    for (const Decimal &rate : taxRates) {
        const QString key = taxRateColumnId(rate);
        if (!wants(key))
            continue;
        // Only receipts have tax by rate; other documents get a blank cell, and their tax details
        // are not read.
        if (!receipt) {
            values.insert(key, QString());
            continue;
        }
        if (!details)
            details = mxTaxDetailsObject(document);
        // A receipt without tax for this rate gets no entry at all, unlike the other columns with
        // their empty texts, so a reader of the row has to expect a missing key.
        if (const std::optional<Decimal> tax = taxForRate(document, *details, rate.toDouble(), sign))
            values.insert(key, QVariant::fromValue(*tax));
    }
    return values;
}

// The callback decides for each entry: nothing keeps the value, a text replaces it, and a variant
// of another type, an invalid one included, removes the entry. It is asked about the "type" entry
// of a row as well.
void replaceWithTexts(QVariantMap &values,
                      const std::function<std::optional<QVariant>(const QString &key, const QVariant &value)> &text)
{
    // The loop header does not advance the iterator, because erase() already returns the next
    // entry; a second step would skip it or run past the end.
    for (auto it = values.begin(); it != values.end();) {
        const std::optional<QVariant> replacement = text(it.key(), it.value());
        if (!replacement) {
            ++it;
        } else if (replacement->typeId() != QMetaType::QString) {
            it = values.erase(it);
        } else {
            it.value() = *replacement;
            ++it;
        }
    }
}

} // namespace kelvara
