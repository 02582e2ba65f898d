#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kelvara {

// The level of a crash-report event or breadcrumb.
enum class CrashReportLevel {
    fatal,   // the process crashed
    error,
    warning,
    info,
};
QString crashReportLevelName(CrashReportLevel level); // "fatal", "error", ...

// One step of what the program did before an event: a log line, kept in the
// crash reporter's ring and attached to the events that follow.
struct CrashBreadcrumb
{
    QDateTime timestamp;
    CrashReportLevel level = CrashReportLevel::info;
    QString category;  // "log"
    QVariantMap data;  // texts: "message", "file"
};

// One report of a problem: a crash of the previous run, an uncaught
// exception, an error line of the log, or a named problem signal. The crash
// reporter fills the release, environment, user and breadcrumbs; the
// before-send hook sees the whole event. A plain value.
struct CrashReportEvent
{
    QString eventId; // 32 lower-case hexadecimal digits
    QDateTime timestamp;
    CrashReportLevel level = CrashReportLevel::error;
    QString message; // the formatted message; empty when the event has none
    QMap<QString, QString> tags;
    QVariantMap extra;
    QStringList fingerprint; // empty: grouped by the message
    QString exceptionType;   // for an uncaught exception
    QString exceptionValue;
    QString crashReport;     // for a crash: the crash marker's text
    QString release;
    QString environment;
    QString userId;
    QList<CrashBreadcrumb> breadcrumbs;

    // The event as a report file: one JSON object (indented UTF-8) with the
    // members "event_id", "timestamp" (ISO 8601, UTC), "level", "release",
    // "environment", "user" {"id"}, "tags", "breadcrumbs" [{"timestamp",
    // "level", "category", "data"}], and, when present, "message", "extra",
    // "fingerprint", "exception" {"type", "value"} and "crash" {"report"}.
    QByteArray toJson() const;
    // The event in one line for the log.
    QString description() const;
};

} // namespace kelvara
