#include "core/foundation/time/DateParsing.h"

#include "core/foundation/time/DateDetector.h"
#include "core/foundation/time/IcuDates.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/logging/MxLogger.h"

#include <cmath>
#include <limits>
#include <memory>

namespace kelvara {

namespace {

// This thread's formatter for the RFC readers: en_US_POSIX, GMT, strict.
// Each reader changes its pattern for every try, so a formatter shared
// between threads would need a lock held over the whole call; one per thread
// needs none.
icu::SimpleDateFormat *rfcFormatter()
{
    thread_local const std::unique_ptr<icu::SimpleDateFormat> formatter =
        icudates::makeFormatter(QStringLiteral("yyyy"), "en_US_POSIX", icu::TimeZone::getGMT());
    return formatter.get();
}

std::optional<QDateTime> firstParsing(const QString &text, std::initializer_list<const char16_t *> patterns)
{
    icu::SimpleDateFormat *formatter = rfcFormatter();
    if (!formatter)
        return std::nullopt;
    const icu::UnicodeString input = icudates::toUnicode(text);
    for (const char16_t *pattern : patterns) {
        formatter->applyPattern(icu::UnicodeString(pattern));
        if (std::optional<QDateTime> date = icudates::parseWhole(*formatter, input))
            return date;
    }
    return std::nullopt;
}

// The instant `seconds` after 1970, cut to whole milliseconds; invalid for
// a number outside the range of instants.
QDateTime fromUnixSeconds(double seconds)
{
    const double millis = std::floor(seconds * 1000.0);
    constexpr double limit = 8.64e15; // 273,790 years each way: far inside QDateTime's range
    if (!std::isfinite(millis) || std::fabs(millis) > limit)
        return {};
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis), Qt::UTC);
}

} // namespace

std::optional<QDateTime> mvDateFromRFC822String(const QString &text)
{
    const QString input = text.toUpper();
    std::optional<QDateTime> date;
    if (input.contains(u','))
        date = firstParsing(input, {u"EEE, d MMM yyyy HH:mm:ss zzz", u"EEE, d MMM yyyy HH:mm zzz",
                                    u"EEE, d MMM yyyy HH:mm:ss", u"EEE, d MMM yyyy HH:mm"});
    else
        date = firstParsing(input, {u"d MMM yyyy HH:mm:ss zzz", u"d MMM yyyy HH:mm zzz", u"d MMM yyyy HH:mm:ss",
                                    u"d MMM yyyy HH:mm"});
    if (!date)
        log.warning(QStringLiteral("Could not parse RFC822 date: \"%1\" Possibly invalid format.").arg(text));
    return date;
}

std::optional<QDateTime> mvDateFromRFC3339String(const QString &text)
{
    QString input = text.toUpper();
    input.replace(u'Z', QStringLiteral("-0000"));
    // An offset written "+01:00" loses its colon; the colons of the time,
    // all before position 20, stay.
    if (input.size() > 20)
        input = input.left(20) + input.mid(20).remove(u':');
    const std::optional<QDateTime> date =
        firstParsing(input, {u"yyyy'-'MM'-'dd'T'HH':'mm':'ssZZZ", u"yyyy'-'MM'-'dd'T'HH':'mm':'ss.SSSZZZ",
                             u"yyyy'-'MM'-'dd'T'HH':'mm':'ss"});
    if (!date)
        log.warning(QStringLiteral("Could not parse RFC3339 date: \"%1\" Possibly invalid format.").arg(text));
    return date;
}

QDateTime mvDateFromUNIXTimestampString(const QString &text)
{
    return fromUnixSeconds(toDouble(QVariant(text)));
}

QDateTime mvDateFromUNIXTimestampObject(const QVariant &value)
{
    return fromUnixSeconds(toDouble(value));
}

std::optional<QDateTime> mvDateFromHumanString(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return DateDetector().firstDate(text);
}

} // namespace kelvara
