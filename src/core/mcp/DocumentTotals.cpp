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
    bool inDefaultCurrency = false;
    std::optional<Decimal> exchangeRate;
};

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

// The normalised values of one receipt (DocumentAmounts.h), from its row.
struct Normalized
{
    std::optional<Decimal> net;
    std::optional<Decimal> gross;
    std::optional<Decimal> tax;
};

Normalized normalize(const AmountRow &row)
{
    std::optional<Decimal> net;
    if (row.gross && !isZeroAsFloat(*row.gross))
        net = (!row.tax || isZeroAsFloat(*row.tax)) ? *row.gross : *row.gross - *row.tax;
    if (row.inDefaultCurrency)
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

void DocumentTotalsSum::add(const ReaderRow &row, int first)
{
    const AmountRow amounts{storedDecimal(row, first), storedDecimal(row, first + 1), storedDecimal(row, first + 2),
                            !row.isNull(first + 3) && row.utf8(first + 3) == QByteArrayView(m_defaultCurrency),
                            storedDecimal(row, first + 4)};
    const bool credit = !row.isNull(first + 5) && row.integer(first + 5) != 0;
    const Normalized normalized = normalize(amounts);
    (credit ? m_income : m_expenses).add(normalized.net, normalized.gross, normalized.tax);
}

ReceiptTotalsDTO DocumentTotalsSum::totals() const
{
    ReceiptTotalsDTO totals;
    totals.currency = m_currency;
    totals.expenses = m_expenses.record();
    totals.income = m_income.record();
    return totals;
}

void DocumentTotalsSum::Group::add(const std::optional<Decimal> &addedNet, const std::optional<Decimal> &addedGross,
                                   const std::optional<Decimal> &addedTax)
{
    ++count;
    if (addedNet)
        net += *addedNet;
    if (addedGross)
        gross += *addedGross;
    if (addedTax)
        tax += *addedTax;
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
    record.net = text(net);
    record.gross = text(gross);
    record.tax = text(tax);
    return record;
}

ReceiptTotalsDTO documentTotals(LibraryReader &reader, const Predicate &filter, const QString &currency,
                                const QString &defaultCurrency)
{
    ReceiptTotalsDTO totals;
    totals.currency = currency;
    const Predicate receipts = Predicate::andPredicate({filter, Predicate::isNil(QStringLiteral("doctype"))});
    Result<SqlCondition> where = recordCondition(DocumentSchema::entityDescription(), receipts);
    if (!where)
        return totals;
    DocumentTotalsSum sum(currency, defaultCurrency);
    QStringList columns;
    for (const QString &column : DocumentTotalsSum::columns())
        columns.append(u'"' + column + u'"');
    const QString sql = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "))
        + QStringLiteral(" FROM \"record\" WHERE ") + where.value().sql;
    if (!reader.query(sql, where.value().bindings, [&](const ReaderRow &row) { sum.add(row, 0); }))
        return totals;
    return sum.totals();
}

} // namespace kelvara
