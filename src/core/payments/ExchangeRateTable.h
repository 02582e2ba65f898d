#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"

#include <QHash>
#include <QString>
#include <QStringView>

namespace kelvara {

// One day's table of the rates web service, read from its text.
//
// The text is split into lines at every line break (LF, CR, VT, FF, U+0085,
// U+2028, U+2029; empty lines are skipped), each line into fields at tabs. A
// line of two fields or more reads "CODE", tab, "rate" (further fields are
// ignored): the code is compared exactly, the rate is a decimal number with
// "." as decimal mark. A rate that does not read as a number, or is zero or
// negative, counts as 1, as does a code the table does not list; a later line
// for a code overrides an earlier one. A table needs at least one line with a
// readable rate: a reply without one is no table.
//
// A plain value: copy it, pass it between threads.
class ExchangeRateTable
{
public:
    // The table of a text. Errors (ExchangeRate.h): noDataAvailable for an
    // empty text, parsingError for a text without a readable rate line.
    static Result<ExchangeRateTable> parse(QStringView text);

    // Units of `to` for one unit of `from`: (1 ÷ rate(from)) × rate(to), in
    // decimal arithmetic in that order, not rounded to places.
    Decimal rate(const QString &from, const QString &to) const;

private:
    Decimal rateOf(const QString &code) const;

    QHash<QString, Decimal> m_rates; // only codes with a line in the table
};

} // namespace kelvara
