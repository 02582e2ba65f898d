#include "core/foundation/time/IcuDates.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace kelvara::icudates {

QDateTime fromUDate(UDate millis)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(millis)), Qt::UTC);
}

icu::UnicodeString toUnicode(const QString &text)
{
    // constData(), not utf16(): utf16() reallocates a string over static data
    // (a QStringLiteral) to add its terminator, a write that races when
    // several threads read one shared constant. The length is passed, so no
    // terminator is needed.
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.constData()), static_cast<int32_t>(text.size()));
}

QString fromUnicode(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

std::unique_ptr<icu::TimeZone> makeTimeZone(const Calendar &calendar)
{
    if (calendar.timeZoneId().isEmpty())
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneId().constData())));
}

std::unique_ptr<icu::Calendar> makeCalendar(const Calendar &calendar)
{
    std::unique_ptr<icu::TimeZone> zone = makeTimeZone(calendar);
    // Making a calendar reads the locale's week data; a copy of the last one
    // made for the same locale and zone is the same calendar, far sooner.
    // Every user sets the time or the fields it reads.
    struct Made
    {
        std::string locale;
        std::unique_ptr<icu::Calendar> calendar;
    };
    thread_local Made last;
    const char *locale = icu::Locale::getDefault().getName();
    if (zone && last.calendar && last.locale == locale && last.calendar->getTimeZone() == *zone)
        return std::unique_ptr<icu::Calendar>(last.calendar->clone());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> result =
        std::make_unique<icu::GregorianCalendar>(zone ? zone->clone() : nullptr, icu::Locale::getDefault(), status);
    const bool madeForLocale = U_SUCCESS(status);
    if (!madeForLocale) {
        // Only a broken ICU data file gets here; the root locale's rules
        // still give a working Gregorian calendar.
        status = U_ZERO_ERROR;
        result = std::make_unique<icu::GregorianCalendar>(makeTimeZone(calendar).release(), icu::Locale::getRoot(),
                                                          status);
    }
    result->setLenient(true);
    if (madeForLocale && zone) {
        last.locale = locale;
        last.calendar.reset(result->clone());
    } else if (!madeForLocale) {
        last = Made();
    }
    return result;
}

std::unique_ptr<icu::SimpleDateFormat> makeFormatter(const QString &pattern, const char *localeId,
                                                     const icu::TimeZone *zone)
{
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), icu::Locale(localeId), status);
    if (U_FAILURE(status))
        return nullptr;
    formatter->setLenient(false);
    if (zone)
        formatter->setTimeZone(*zone);
    return formatter;
}

std::optional<QDateTime> parseWhole(const icu::SimpleDateFormat &formatter, const icu::UnicodeString &text)
{
    icu::ParsePosition position(0);
    const UDate millis = formatter.parse(text, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length() || text.isEmpty())
        return std::nullopt;
    return fromUDate(millis);
}

Fields fieldsOf(icu::Calendar &calendar, const QDateTime &instant)
{
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(instant), status);
    Fields fields;
    if (U_FAILURE(status))
        return fields;
    // A field ICU cannot compute reads as 0, as a missing component does.
    auto field = [&](UCalendarDateFields which) {
        UErrorCode fieldStatus = U_ZERO_ERROR;
        const int32_t value = calendar.get(which, fieldStatus);
        return U_SUCCESS(fieldStatus) ? value : 0;
    };
    fields.year = field(UCAL_EXTENDED_YEAR);
    fields.month = field(UCAL_MONTH) + 1;
    fields.day = field(UCAL_DATE);
    fields.hour = field(UCAL_HOUR_OF_DAY);
    fields.minute = field(UCAL_MINUTE);
    fields.second = field(UCAL_SECOND);
    return fields;
}

std::optional<QDateTime> instantOf(icu::Calendar &calendar, const Fields &fields)
{
    // ICU places years up to about 5.8 million either way and, beyond them,
    // silently computes a wrong day instead of failing; the other fields may
    // carry a few years further.
    constexpr int kYearLimit = 5'000'000;
    constexpr int kFieldLimit = 1'000'000;
    if (std::abs(fields.year) > kYearLimit)
        return std::nullopt;
    for (const int value : {fields.month, fields.day, fields.hour, fields.minute, fields.second}) {
        if (std::abs(value) > kFieldLimit)
            return std::nullopt;
    }
    calendar.clear();
    calendar.set(fields.year, fields.month - 1, fields.day, fields.hour, fields.minute, fields.second);
    // The extended year counts on through year 0 (1 BC) into the negative, so
    // that a year taken from fieldsOf() comes back in its own era.
    calendar.set(UCAL_EXTENDED_YEAR, fields.year);
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status) || !std::isfinite(millis))
        return std::nullopt;
    // QDateTime counts milliseconds in a qint64; ICU's range is far smaller,
    // but a corrupt field must not overflow the conversion.
    if (std::fabs(millis) > static_cast<double>(std::numeric_limits<qint64>::max() / 2))
        return std::nullopt;
    return fromUDate(millis);
}

} // namespace kelvara::icudates
