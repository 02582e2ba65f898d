/*
 * Sums the net, gross and tax of documents into an expense group and an income group, reading bare
 * columns and no records. documentTotals() builds the statement for a filter and feeds its rows to
 * a DocumentTotalsSum; a caller that already reads matching rows can feed one itself. add() takes
 * the columns by position in the order of columns(), and totals() turns the two groups into the
 * answer, so it is called after the last row.
 */
#include "core/mcp/DocumentTotals.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentSchema.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"

#include <optional>

namespace kelvara {

namespace {

// A null column gives no value at all, while the text "NaN" gives a value that is not a number;
// the callers treat the two differently.
std::optional<Decimal> storedDecimal(const ReaderRow &row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    const QByteArrayView bytes = row.utf8(column);
    if (bytes == QByteArrayView("NaN"))
        return Decimal::notANumber();
    // A stored amount is a short ASCII text, read here without making a
    // string of it: a search sums thousands.
    constexpr qsizetype kShort = 64;
    if (bytes.size() <= kShort) {
        char16_t units[kShort];
        bool ascii = true;
        for (qsizetype i = 0; i < bytes.size() && ascii; ++i) {
            // The cast matters where char is signed: a byte such as 0xC3 would be negative there
            // and pass as less than 0x80.
            ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
            units[i] = char16_t(static_cast<unsigned char>(bytes[i]));
        }
        // The loop stops at the first byte that is not ASCII and leaves the rest of `units` unset,
        // so the buffer may be read only when the whole text passed. Other texts go through the
        // full decoding below.
        if (ascii)
            return Decimal::fromString(QStringView(units, bytes.size()));
    }
    return Decimal::fromString(row.text(column));
}

} // namespace

DocumentTotalsSum::DocumentTotalsSum(QString currency, QString defaultCurrency)
    : m_currency(std::move(currency)), m_defaultCurrency(defaultCurrency.toUtf8())
{
}

const QStringList &DocumentTotalsSum::columns()
{
    // add() relies on this order: gross at `first`, tax at `first` + 1, and so on up to credit at
    // `first` + 5.
    static const QStringList columns{QStringLiteral("gross"),        QStringLiteral("tax"),
                                     QStringLiteral("amount"),       QStringLiteral("currencyCode"),
                                     QStringLiteral("exchangeRate"), QStringLiteral("credit")};
    return columns;
}

// Adds the document's normalised values, as DocumentAmounts.h computes them
// for one document; a document in another currency without an exchange
// rate adds none and is counted as left out.
void DocumentTotalsSum::add(const ReaderRow &row, int first)
{
    DocumentAmounts amounts;
    amounts.gross = storedDecimal(row, first);
    amounts.tax = storedDecimal(row, first + 1);
    amounts.amount = storedDecimal(row, first + 2);
    // A row without a currency code sets neither flag. With the default EUR, a row in EUR sets the
    // first and a row in USD the second.
    amounts.defaultCurrency = !row.isNull(first + 3) && row.utf8(first + 3) == QByteArrayView(m_defaultCurrency);
    amounts.foreignCurrency = !row.isNull(first + 3) && !amounts.defaultCurrency;
    amounts.exchangeRate = storedDecimal(row, first + 4);
    amounts.credit = !row.isNull(first + 5) && row.integer(first + 5) != 0;
    Group &group = amounts.credit ? m_income : m_expenses;
    // Counted before the exchange rate is tested: of three documents with one lacking its rate,
    // the count is 3, the left-out number 1, and the sums cover two.
    ++group.count;
    if (lacksExchangeRate(amounts)) {
        ++group.withoutExchangeRate;
        return;
    }
    // The three values are added independently, so a document that yields no tax can still add its
    // net and gross.
    if (const std::optional<Decimal> net = mxNetNormalized(amounts))
        group.net.add(*net);
    if (const std::optional<Decimal> gross = amountNormalized(amounts))
        group.gross.add(*gross);
    if (const std::optional<Decimal> tax = taxNormalized(amounts))
        group.tax.add(*tax);
}

ReceiptTotalsDTO DocumentTotalsSum::totals() const
{
    ReceiptTotalsDTO totals;
    totals.currency = m_currency;
    totals.expenses = m_expenses.record();
    totals.income = m_income.record();
    return totals;
}

ReceiptAmountSumDTO DocumentTotalsSum::Group::record() const
{
    ReceiptAmountSumDTO record;
    record.count = count;
    // Leaves the sums unset, so that no documents can be told from documents that add up to zero.
    if (count == 0)
        return record;
    if (withoutExchangeRate > 0)
        record.leftOut = ReceiptAmountSumDTO::LeftOut{withoutExchangeRate, QStringLiteral("noExchangeRate")};
    const auto text = [](const Decimal &value) -> std::optional<QString> {
        return value.isNaN() ? std::nullopt : std::optional(value.toString());
    };
    record.net = text(net.value());
    record.gross = text(gross.value());
    record.tax = text(tax.value());
    return record;
}

ReceiptTotalsDTO documentTotals(LibraryReader &reader, const Predicate &filter, const QString &currency,
                                const QString &defaultCurrency)
{
    ReceiptTotalsDTO totals;
    totals.currency = currency;
    const Predicate receipts = Predicate::andPredicate({filter, Predicate::isNil(QStringLiteral("doctype"))});
    const Result<SqlCondition> statement = documentRowsStatement(receipts, DocumentTotalsSum::columns());
    if (!statement)
        return totals;
    DocumentTotalsSum sum(currency, defaultCurrency);
    // On failure the rows added so far are dropped with `sum`; the answer carries the currency but
    // no partial sums.
    if (!reader.query(statement.value().sql, statement.value().bindings, [&](const ReaderRow &row) { sum.add(row, 0); }))
        return totals;
    return sum.totals();
}

} // namespace kelvara
