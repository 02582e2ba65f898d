#include "core/mcp/DocumentTotals.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/model/DocumentSchema.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"

#include <optional>

namespace kelvara {

namespace {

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
            ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
            units[i] = char16_t(static_cast<unsigned char>(bytes[i]));
        }
        if (ascii)
            return Decimal::fromString(QStringView(units, bytes.size()));
    }
    return Decimal::fromString(row.text(column));
}

// Zero as a 32-bit float, as the document's own net is decided.
bool isZeroAsFloat(const Decimal &value)
{
    return static_cast<float>(value.toDouble()) == 0.0f;
}

} // namespace

DocumentTotalsSum::DocumentTotalsSum(QString currency, QString defaultCurrency)
    : m_currency(std::move(currency)), m_defaultCurrency(defaultCurrency.toUtf8())
{
}

const QStringList &DocumentTotalsSum::columns()
{
    static const QStringList columns{QStringLiteral("gross"),        QStringLiteral("tax"),
                                     QStringLiteral("amount"),       QStringLiteral("currencyCode"),
                                     QStringLiteral("exchangeRate"), QStringLiteral("credit")};
    return columns;
}

// Adds the document's normalised values (DocumentAmounts.h): in the default
// currency its net (the gross, less the tax unless that is zero; none
// without a gross), gross and tax; in another currency the net converted at
// its rate and rounded to cents, its amount as the gross, and as the tax
// what the amount has beyond that net.
void DocumentTotalsSum::add(const ReaderRow &row, int first)
{
    const std::optional<Decimal> gross = storedDecimal(row, first);
    const std::optional<Decimal> tax = storedDecimal(row, first + 1);
    const bool credit = !row.isNull(first + 5) && row.integer(first + 5) != 0;
    Group &group = credit ? m_income : m_expenses;
    ++group.count;
    const bool hasNet = gross && !isZeroAsFloat(*gross);
    const bool lessTax = hasNet && tax && !isZeroAsFloat(*tax);
    if (!row.isNull(first + 3) && row.utf8(first + 3) == QByteArrayView(m_defaultCurrency)) {
        if (hasNet) {
            group.net.add(*gross);
            if (lessTax)
                group.net.subtract(*tax);
        }
        if (gross)
            group.gross.add(*gross);
        if (tax)
            group.tax.add(*tax);
        return;
    }
    const std::optional<Decimal> amount = storedDecimal(row, first + 2);
    const std::optional<Decimal> exchangeRate = storedDecimal(row, first + 4);
    if (amount)
        group.gross.add(*amount);
    if (!hasNet || !exchangeRate || !(exchangeRate->toDouble() > 0))
        return;
    const Decimal net = ((lessTax ? *gross - *tax : *gross) * *exchangeRate).rounded(2, Decimal::RoundingMode::Bankers);
    group.net.add(net);
    if (amount) {
        const Decimal difference = *amount - net;
        if (!difference.isZero())
            group.tax.add(difference);
    }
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
    if (count == 0)
        return record;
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
    if (!reader.query(statement.value().sql, statement.value().bindings, [&](const ReaderRow &row) { sum.add(row, 0); }))
        return totals;
    return sum.totals();
}

} // namespace kelvara
