#pragma once

// Reading instants from the texts that arrive from outside: mail headers
// (RFC 822), feeds and APIs (RFC 3339), Unix timestamps and free text.
// Failures give nothing; the two RFC readers also log a warning naming the
// text. All functions are thread-safe (formatters are per thread).

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace kelvara {

// "Fri, 5 Jan 2024 10:20:30 GMT", "5 Jan 2024 10:20" and the forms between
// (with or without weekday, seconds and zone), case-insensitive; a text
// without zone is read as GMT. Otherwise logs
// "Could not parse RFC822 date: "<text>" Possibly invalid format."
std::optional<QDateTime> mvDateFromRFC822String(const QString &text);

// "2024-01-05T10:20:30Z", "2024-01-05t10:20:30.250+01:00" and
// "2024-01-05T10:20:30" (read as UTC). Otherwise logs
// "Could not parse RFC3339 date: "<text>" Possibly invalid format."
std::optional<QDateTime> mvDateFromRFC3339String(const QString &text);

// The instant that many seconds (the text's leading decimal number, fraction
// and exponent allowed) after 1970-01-01 00:00 UTC; a text without a number
// gives 1970-01-01 itself.
QDateTime mvDateFromUNIXTimestampString(const QString &text);

// The same for a dynamic value: a number, or a text through its leading
// number, or an instant through its own seconds since 1970; anything else
// counts as 0.
QDateTime mvDateFromUNIXTimestampObject(const QVariant &value);

// The first date, in text order, that the date detector finds in free text
// (see DateDetector.h for the forms); nothing for an empty text or none found.
std::optional<QDateTime> mvDateFromHumanString(const QString &text);

} // namespace kelvara
