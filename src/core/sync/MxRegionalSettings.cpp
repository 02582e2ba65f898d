/*
 * Turns a QLocale and two optional overrides into a complete set of regional settings, and formats
 * numbers independently of the user's locale. In make(), an override wins over the locale, and
 * fixed US English values fill whatever the locale leaves empty.
 */
#include "core/sync/MxRegionalSettings.h"

#include <QTime>

#include <cmath>

namespace kelvara {
namespace {

// Qt counts Monday = 1 ... Sunday = 7; the calendar Sunday = 1 ... Saturday = 7.
int calendarWeekday(Qt::DayOfWeek day)
{
    // Monday 1 becomes 2 and Saturday 6 becomes 7, while Sunday 7 wraps to 0 and becomes 1.
    return static_cast<int>(day) % 7 + 1;
}

QString orDefault(const QString &value, const char *fallback)
{
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

MxRegionalSettings MxRegionalSettings::make(const QLocale &locale, std::optional<int> firstWeekday,
                                            const std::optional<QString> &currencyCode)
{
    MxRegionalSettings settings;
    settings.localeIdentifier = locale.name();
    // The C locale stands for no human language, so it is mapped to an empty code, which the next
    // step turns into "en".
    const QString language = locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage
                                 ? QString()
                                 : QLocale::languageToCode(locale.language());
    settings.language = orDefault(language, "en");
    // QLocale fills in a language's usual territory; only the C locale has none.
    const QString region = locale.territory() != QLocale::AnyTerritory
                               ? QLocale::territoryToCode(locale.territory())
                               : QString();
    settings.region = orDefault(region, "US");
    settings.decimalSeparator = orDefault(locale.decimalPoint(), ".");
    settings.groupingSeparator = orDefault(locale.groupSeparator(), ",");
    // A given weekday is stored as it is, so the caller has to pass a value from 1 to 7.
    settings.firstDayOfWeek = firstWeekday.value_or(calendarWeekday(locale.firstDayOfWeek()));
    settings.uses24HourClock = detectUses24HourClock(locale);
    if (currencyCode && !currencyCode->isEmpty())
        settings.currencyCode = *currencyCode;
    else
        settings.currencyCode = orDefault(locale.currencySymbol(QLocale::CurrencyIsoCode), "USD");
    return settings;
}

bool detectUses24HourClock(const QLocale &locale)
{
    // One moment is enough, as a 12-hour format shows one of its two symbols at every time of day:
    // AM at 09:00, PM at 15:00.
    const QString text = locale.toString(QTime::currentTime(), QLocale::ShortFormat);
    const QString am = locale.amText();
    // The test for an empty symbol is needed because every string contains the empty string.
    if (!am.isEmpty() && text.contains(am))
        return false;
    const QString pm = locale.pmText();
    if (pm.isEmpty())
        return true;
    return !text.contains(pm);
}

QString PlainNumberFormatter::string(double value) const
{
    // Infinity and NaN have no fraction digits to trim, so they leave before the steps below.
    if (!std::isfinite(value))
        return QLocale::c().toString(value);
    // Four fraction digits, then the trailing zeros (and a bare point) dropped.
    QString text = QString::number(value, 'f', 4);
    // The fixed four digits guarantee a point, which stops this loop before the whole part: 100
    // goes from "100.0000" to "100." and then "100", and 2.5 from "2.5000" to "2.5".
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

const PlainNumberFormatter &plainNumberFormatter()
{
    // Made on the first call, which C++ guarantees to be thread-safe; the object has no state, so
    // callers can share it.
    static const PlainNumberFormatter formatter;
    return formatter;
}

} // namespace kelvara
