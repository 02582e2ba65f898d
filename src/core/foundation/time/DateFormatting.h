#pragma once

// Date texts: the fixed timestamp forms of logs, JSON, file names and
// reports, and formatting with a Unicode (UTS #35) date pattern such as
// "yyyy'-'MM'-'dd" in a given locale. Unless a function says otherwise, the
// clock time written is local (the process's default time zone).
//
// All functions are thread-safe: formatters are made per call, or once per
// thread for the fixed timestamp forms that run on every log line or record.

#include <QDateTime>
#include <QString>

#include <optional>

namespace kelvara {

// The instant in UTC as "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" (locale en_US_POSIX),
// e.g. 2024-01-05T08:30:07.250Z: the same text in every time zone.
// Milliseconds are cut, never rounded. Log lines and the JSON conversion use
// it. An invalid QDateTime gives an empty text.
QString ISO8601String(const QDateTime &date);

// The local clock time written with `pattern` in the locale `localeId`. A
// null pattern means "yyyy'-'MM'-'dd' 'HH':'mm':'ss", a null or empty locale
// "en_US". An invalid date or a pattern ICU refuses gives an empty text.
QString formatDate(const QDateTime &date, const QString &pattern = QString(), const QString &localeId = QString());
// The same with a pattern that must be given.
QString mxFormat(const QDateTime &date, const QString &pattern, const QString &localeId = QString());

QString descriptionDate(const QDateTime &date);     // 2024-01-05
QString descriptionCompact(const QDateTime &date);  // 20240105093007
QString descriptionDateTime(const QDateTime &date); // 2024-01-05 09:30:07
QString descriptionTime(const QDateTime &date);     // 09:30:07

// Whole seconds (or milliseconds) since 1970-01-01 00:00 UTC, rounded down.
QString unixTimeStampString(const QDateTime &date); // "1704443407"
double unixTimeStampObject(const QDateTime &date);
// Unsigned: an instant before 1970 gives 0.
quint64 timeStampSeconds(const QDateTime &date);
quint64 timeStampMilliSeconds(const QDateTime &date);

// The rough distance between `date` and `now` in English words ("1 min",
// "44 mins", "1 hour", "2 hours", "1 day", "3 days"); past and future alike.
QString timeAgoInWords(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTimeUtc());

// The timestamps of the document JSON and of the MCP service:
// "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" in locale en_US_POSIX with no zone of its
// own, so it writes and reads the LOCAL clock time followed by a literal "Z".
// Other devices and services read and write exactly this, so it stays so;
// ISO8601String() is the UTC form.
//
// Immutable; thread-safe (each thread formats with its own ICU formatter).
// The local zone is the process's default zone at each call.
class ISODateFormatter
{
public:
    QString string(const QDateTime &date) const; // empty for an invalid date
    std::optional<QDateTime> date(const QString &text) const;
};

// The one shared formatter.
const ISODateFormatter &mxISODateFormatter();

} // namespace kelvara
