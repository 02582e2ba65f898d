#include "core/mcp/DocumentTotals.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/model/DocumentSchema.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"

#include <optional>

namespace kelvara {

namespace {

// One document's stored amounts, as the store keeps them.
struct AmountRow
{
    std::optional<Decimal> gross;
    std::optional<Decimal> tax;
    std::optional<Decimal> amount;
    std::optional<QString> currencyCode;
    std::optional<Decimal> exchangeRate;
};

std::optional<Decimal> storedDecimal(const ReaderRow &row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    const QString text = row.text(column);
    if (text == QLatin1String("NaN"))
        return Decimal::notANumber();
    return Decimal::fromString(text);
}

// Zero as a 32-bit float, as the document's own net is decided.
bool isZeroAsFloat(const Decimal &value)
{
    return static_cast<float>(value.toDouble()) == 0.0f;
}

// The normalised values of one receipt (DocumentAmounts.h), from its row.
struct Normalized
{
    std::optional<Decimal> net;
    std::optional<Decimal> gross;
    std::optional<Decimal> tax;
};

Normalized normalize(const AmountRow &row, const QString &defaultCurrency)
{
    std::optional<Decimal> net;
    if (row.gross && !isZeroAsFloat(*row.gross))
        net = (!row.tax || isZeroAsFloat(*row.tax)) ? *row.gross : *row.gross - *row.tax;
    const bool inDefault = row.currencyCode && *row.currencyCode == defaultCurrency;
    if (inDefault)
        return Normalized{net, row.gross, row.tax};
    Normalized normalized;
    normalized.gross = row.amount;
    if (net && row.exchangeRate && row.exchangeRate->toDouble() > 0)
        normalized.net = (*net * *row.exchangeRate).rounded(2, Decimal::RoundingMode::Bankers);
    if (normalized.net && row.amount) {
        const Decimal difference = *row.amount - *normalized.net;
        if (!difference.isZero())
            normalized.tax = difference;
    }
    return normalized;
}

struct Sum
{
    qint64 count = 0;
    Decimal net;
    Decimal gross;
    Decimal tax;

    void add(const Normalized &values)
    {
        ++count;
        if (values.net)
            net += *values.net;
        if (values.gross)
            gross += *values.gross;
        if (values.tax)
            tax += *values.tax;
    }

    ReceiptAmountSumDTO record() const
    {
        ReceiptAmountSumDTO record;
        record.count = count;
        if (count == 0)
            return record;
        const auto text = [](const Decimal &value) -> std::optional<QString> {
            return value.isNaN() ? std::nullopt : std::optional(value.toString());
        };
        record.net = text(net);
        record.gross = text(gross);
        record.tax = text(tax);
        return record;
    }
};

} // namespace

ReceiptTotalsDTO documentTotals(LibraryReader &reader, const Predicate &filter, const QString &currency,
                                const QString &defaultCurrency)
{
    ReceiptTotalsDTO totals;
    totals.currency = currency;
    const Predicate receipts = Predicate::andPredicate({filter, Predicate::isNil(QStringLiteral("doctype"))});
    Result<SqlCondition> where = recordCondition(DocumentSchema::entityDescription(), receipts);
    if (!where)
        return totals;
    Sum expenses;
    Sum income;
    const QString sql = QStringLiteral("SELECT \"gross\", \"tax\", \"amount\", \"currencyCode\", \"exchangeRate\", "
                                       "\"credit\" FROM \"record\" WHERE ")
        + where.value().sql;
    const Result<void> ran = reader.query(sql, where.value().bindings, [&](const ReaderRow &row) {
        AmountRow amounts{storedDecimal(row, 0), storedDecimal(row, 1), storedDecimal(row, 2),
                          row.isNull(3) ? std::nullopt : std::optional(row.text(3)), storedDecimal(row, 4)};
        const bool credit = !row.isNull(5) && row.integer(5) != 0;
        (credit ? income : expenses).add(normalize(amounts, defaultCurrency));
    });
    if (!ran)
        return totals;
    totals.expenses = expenses.record();
    totals.income = income.record();
    return totals;
}

} // namespace kelvara
