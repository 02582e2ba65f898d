#pragma once

// Helpers of the date tests: pinning the process's time zone and ICU locale
// for the length of a test, and short ways to write and show instants.

#include "core/foundation/time/DateFormatting.h"
#include "support/ScopedTimeZone.h"

#include <QDateTime>
#include <QString>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace kelvara::testing {

// Pins the time zone for the length of a test (shared with other suites).
using ScopedTimeZone = kelvara::test::ScopedTimeZone;

// Sets ICU's default locale (week rules, month names) and restores it.
class ScopedIcuLocale
{
public:
    explicit ScopedIcuLocale(const char *localeId) : m_previous(icu::Locale::getDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(localeId), status);
    }
    ~ScopedIcuLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_previous, status);
    }
    ScopedIcuLocale(const ScopedIcuLocale &) = delete;
    ScopedIcuLocale &operator=(const ScopedIcuLocale &) = delete;

private:
    icu::Locale m_previous;
};

inline QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC);
}

// The instant as UTC text, "nothing" when there is none, "invalid" for an
// invalid QDateTime: readable in a failed EXPECT_EQ.
inline QString iso(const std::optional<QDateTime> &date)
{
    if (!date)
        return QStringLiteral("nothing");
    if (!date->isValid())
        return QStringLiteral("invalid");
    return ISO8601String(*date);
}

} // namespace kelvara::testing
