/*
 * Turns the text of a rate table into a map from code to rate and works out cross rates from it.
 * parse() stores positive rates only, putting 1 in place of an unreadable one, and rateOf() gives
 * 1 for an unlisted code. That is what lets rate() divide without checking for zero.
 */
#include "core/payments/ExchangeRateTable.h"

#include "core/payments/ExchangeRate.h"

#include <QChar>

namespace kelvara {
namespace {

bool isRateTableLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029':
        return true;
    default:
        return false;
    }
}

// The rate a field gives: a positive number, else nothing.
std::optional<Decimal> readableRate(QStringView field)
{
    const std::optional<Decimal> rate = Decimal::fromString(field);
    if (!rate || rate->isZero() || rate->isNegative())
        return std::nullopt;
    return rate;
}

} // namespace

Result<ExchangeRateTable> ExchangeRateTable::parse(QStringView text)
{
    if (text.isEmpty())
        return exchangeRateError(ExchangeRateError::noDataAvailable);
    ExchangeRateTable table;
    bool anyReadable = false;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isRateTableLineBreak(text[end]))
            ++end;
        const QStringView line = text.mid(start, end - start);
        // Steps over one line break. CR LF therefore yields an extra empty line, which has no tab
        // and is skipped below.
        start = end + 1;
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            continue;
        const QStringView rest = line.mid(tab + 1);
        const qsizetype nextTab = rest.indexOf(u'\t');
        const std::optional<Decimal> rate = readableRate(nextTab < 0 ? rest : rest.first(nextTab));
        anyReadable = anyReadable || rate.has_value();
        // An unreadable rate is stored as 1 rather than skipped, so it also replaces a good rate
        // from an earlier line for the same code.
        table.m_rates.insert(line.left(tab).toString(), rate.value_or(Decimal(1)));
    }
    if (!anyReadable)
        return exchangeRateError(ExchangeRateError::parsingError);
    return table;
}

Decimal ExchangeRateTable::rate(const QString &from, const QString &to) const
{
    // With USD at 1.25 and CHF at 1.5, USD to CHF is 1 / 1.25 = 0.8, times 1.5 = 1.2.
    return Decimal(1).divided(rateOf(from)) * rateOf(to);
}

Decimal ExchangeRateTable::rateOf(const QString &code) const
{
    return m_rates.value(code, Decimal(1));
}

} // namespace kelvara
