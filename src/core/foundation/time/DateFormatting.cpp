/*
 * Turns instants into text through ICU formatters, and into whole second or millisecond counts by
 * integer arithmetic. The two fixed timestamp forms reuse one formatter per thread; the
 * pattern-based functions go through formatDate(), which builds a new one on each call. Both
 * routes end in formatted(), and an invalid date or a formatter ICU could not build gives an empty
 * text. The local form can also be read back.
 */
#include "core/foundation/time/DateFormatting.h"

#include "core/foundation/time/IcuDates.h"

#include <cmath>
#include <memory>

namespace kelvara {

namespace {

const QString kIsoPattern = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.SSS'Z'");

// Whole seconds since 1970, rounded down also before 1970.
qint64 flooredSeconds(const QDateTime &date)
{
    const qint64 millis = date.toMSecsSinceEpoch();
    // Integer division cuts toward zero, so a negative count is negated, raised by 999 and negated
    // back: -1 ms and -1000 ms both give -1 s, -1001 ms gives -2 s.
    return millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
}

QString formatted(const icu::SimpleDateFormat &formatter, const QDateTime &date)
{
    icu::UnicodeString text;
    formatter.format(icudates::toUDate(date), text);
    return icudates::fromUnicode(text);
}

// This thread's formatter for the local "Z" timestamps, set to the default
// zone of this moment (a test or the user may change it while we run).
icu::SimpleDateFormat *localIsoFormatter()
{
    thread_local const std::unique_ptr<icu::SimpleDateFormat> formatter =
        icudates::makeFormatter(kIsoPattern, "en_US_POSIX");
    // adoptTimeZone() takes ownership of the new zone. The const above covers the pointer only:
    // the formatter changes on each call, so it must not be handed to another thread.
    if (formatter)
        formatter->adoptTimeZone(icu::TimeZone::createDefault());
    return formatter.get();
}

} // namespace

QString ISO8601String(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    // One formatter per thread: every log line comes through here.
    thread_local const std::unique_ptr<icu::SimpleDateFormat> formatter =
        icudates::makeFormatter(kIsoPattern, "en_US_POSIX", icu::TimeZone::getGMT());
    if (!formatter)
        return {};
    return formatted(*formatter, date);
}

QString formatDate(const QDateTime &date, const QString &pattern, const QString &localeId)
{
    if (!date.isValid())
        return {};
    const QString usedPattern = pattern.isNull() ? QStringLiteral("yyyy'-'MM'-'dd' 'HH':'mm':'ss") : pattern;
    const QByteArray usedLocale = localeId.isEmpty() ? QByteArrayLiteral("en_US") : localeId.toLatin1();
    const auto formatter = icudates::makeFormatter(usedPattern, usedLocale.constData());
    if (!formatter)
        return {};
    return formatted(*formatter, date);
}

QString mxFormat(const QDateTime &date, const QString &pattern, const QString &localeId)
{
    // formatDate() replaces only a null pattern, so a non-null one is passed to keep its default
    // out.
    return formatDate(date, pattern.isNull() ? QStringLiteral("") : pattern, localeId);
}

QString descriptionDate(const QDateTime &date)
{
    return formatDate(date, QStringLiteral("yyyy'-'MM'-'dd'"));
}

QString descriptionCompact(const QDateTime &date)
{
    return formatDate(date, QStringLiteral("yyyyMMddHHmmss"));
}

QString descriptionDateTime(const QDateTime &date)
{
    return formatDate(date, QStringLiteral("yyyy'-'MM'-'dd' 'HH':'mm':'ss'"));
}

QString descriptionTime(const QDateTime &date)
{
    return formatDate(date, QStringLiteral("HH':'mm':'ss"), QStringLiteral("en_US"));
}

QString unixTimeStampString(const QDateTime &date)
{
    return QString::number(flooredSeconds(date));
}

double unixTimeStampObject(const QDateTime &date)
{
    return static_cast<double>(flooredSeconds(date));
}

quint64 timeStampSeconds(const QDateTime &date)
{
    const qint64 seconds = flooredSeconds(date);
    // A negative count cast to unsigned would wrap to a huge number, hence the clamp to 0.
    return seconds > 0 ? static_cast<quint64>(seconds) : 0;
}

quint64 timeStampMilliSeconds(const QDateTime &date)
{
    // QDateTime holds whole milliseconds already.
    const qint64 millis = date.toMSecsSinceEpoch();
    return millis > 0 ? static_cast<quint64>(millis) : 0;
}

QString timeAgoInWords(const QDateTime &date, const QDateTime &now)
{
    const double seconds = std::fabs(static_cast<double>(now.toMSecsSinceEpoch() - date.toMSecsSinceEpoch()) / 1000.0);
    // Each limit is tested on the rounded minutes: 89 s is "1 min", 90 s is "2 mins", 44 min 30 s
    // becomes 45 and so "1 hour". Hours and days are rounded again from those minutes: 90 gives "2
    // hours", 1439 gives "24 hours", 3600 gives "3 days".
    const double minutes = std::round(seconds / 60.0); // halves away from zero
    const auto whole = [](double value) { return QString::number(static_cast<qint64>(std::round(value))); };
    if (minutes <= 1)
        return QStringLiteral("1 min");
    if (minutes < 45)
        return whole(minutes) + QStringLiteral(" mins");
    if (minutes < 90)
        return QStringLiteral("1 hour");
    if (minutes < 1440)
        return whole(minutes / 60.0) + QStringLiteral(" hours");
    if (minutes < 2880)
        return QStringLiteral("1 day");
    return whole(minutes / 1440.0) + QStringLiteral(" days");
}

QString ISODateFormatter::string(const QDateTime &date) const
{
    if (!date.isValid())
        return {};
    const icu::SimpleDateFormat *formatter = localIsoFormatter();
    return formatter ? formatted(*formatter, date) : QString();
}

std::optional<QDateTime> ISODateFormatter::date(const QString &text) const
{
    const icu::SimpleDateFormat *formatter = localIsoFormatter();
    if (!formatter)
        return std::nullopt;
    // The quoted Z matches as a plain letter and sets no zone: with a default zone one hour ahead
    // of UTC, 09:30:07.250Z is read as 08:30:07.250 UTC. Leftover text makes the read fail.
    return icudates::parseWhole(*formatter, icudates::toUnicode(text));
}

const ISODateFormatter &mxISODateFormatter()
{
    static const ISODateFormatter formatter;
    return formatter;
}

} // namespace kelvara
