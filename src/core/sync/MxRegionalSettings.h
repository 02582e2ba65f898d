#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace kelvara {

// The user's regional conventions as the web-view plug-ins receive them. A
// plain value, made on demand and never changed afterwards.
struct MxRegionalSettings
{
    QString localeIdentifier;
    QString language;          // "en" when the locale has none
    QString region;            // "US" when the locale has none
    QString decimalSeparator;  // "." when none
    QString groupingSeparator; // "," when none
    int firstDayOfWeek = 1;    // 1 = Sunday ... 7 = Saturday
    bool uses24HourClock = true;
    QString currencyCode;      // the given code, else the locale's, else "USD"

    // `firstWeekday` counts as the calendar does (1 = Sunday); nullopt takes
    // the locale's first day of the week. An empty `currencyCode` counts as
    // none.
    static MxRegionalSettings make(const QLocale &locale, std::optional<int> firstWeekday,
                                   const std::optional<QString> &currencyCode);

    friend bool operator==(const MxRegionalSettings &, const MxRegionalSettings &) = default;
};

// Whether the locale writes times on a 24-hour clock: the current time in
// the locale's short time format, checked for its AM and PM symbols.
bool detectUses24HourClock(const QLocale &locale);

// The shared plain number formatter of the settings migration: "en_US"
// conventions, no grouping, 0 to 4 fraction digits (rounded half to even).
// Any thread.
class PlainNumberFormatter
{
public:
    QString string(double value) const;
};

const PlainNumberFormatter &plainNumberFormatter();

} // namespace kelvara
