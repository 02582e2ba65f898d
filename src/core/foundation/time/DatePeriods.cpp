/*
 * Builds, once, a table from period length in months to the names of those periods in a year:
 * month and quarter names from ICU's symbols for the default locale, trimester and semester names
 * from localised texts.
 */
#include "core/foundation/time/DatePeriods.h"

#include "core/foundation/time/IcuDates.h"
#include "core/foundation/text/Localization.h"

#include <unicode/dtfmtsym.h>

namespace kelvara {

namespace {

QStringList symbolTexts(const icu::UnicodeString *symbols, int32_t count)
{
    QStringList texts;
    for (int32_t i = 0; i < count; ++i)
        texts.append(icudates::fromUnicode(symbols[i]));
    return texts;
}

} // namespace

const QMap<int, QStringList> &mxPeriodSymbols()
{
    static const QMap<int, QStringList> symbols = [] {
        QMap<int, QStringList> table;
        UErrorCode status = U_ZERO_ERROR;
        const icu::DateFormatSymbols formatSymbols(icu::Locale::getDefault(), status);
        // When ICU fails, keys 1 and 3 are absent while 4 and 6 are still filled.
        if (U_SUCCESS(status)) {
            int32_t count = 0;
            // The arrays ICU returns belong to formatSymbols, which dies with this lambda, so
            // symbolTexts() copies them; count is overwritten by each call.
            const icu::UnicodeString *months =
                formatSymbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
            table.insert(1, symbolTexts(months, count));
            const icu::UnicodeString *quarters =
                formatSymbols.getQuarters(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
            table.insert(3, symbolTexts(quarters, count));
        }
        table.insert(4, {lc(QStringLiteral("1st trimester")), lc(QStringLiteral("2nd trimester")),
                         lc(QStringLiteral("3rd trimester"))});
        table.insert(6, {lc(QStringLiteral("1st semester")), lc(QStringLiteral("2nd semester"))});
        return table;
    }();
    return symbols;
}

} // namespace kelvara
