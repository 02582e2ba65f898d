/*
 * Renders a crash-report event as JSON for its report file and as one line of text for the log.
 * toJson() gathers the fields in a QVariantMap, leaves out optional members that are empty, and
 * encodes the map in readable form, or through MxJSONEncoder when that yields nothing. Both
 * renderings take the level's text from crashReportLevelName(), so they agree on it.
 */
#include "core/support/CrashReportEvent.h"

#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/time/DateFormatting.h"

namespace kelvara {
namespace {

QVariantMap textMap(const QMap<QString, QString> &map)
{
    QVariantMap object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QVariantMap breadcrumbJson(const CrashBreadcrumb &crumb)
{
    return QVariantMap{
        {QStringLiteral("timestamp"), ISO8601String(crumb.timestamp)},
        {QStringLiteral("level"), crashReportLevelName(crumb.level)},
        {QStringLiteral("category"), crumb.category},
        {QStringLiteral("data"), crumb.data},
    };
}

} // namespace

QString crashReportLevelName(CrashReportLevel level)
{
    switch (level) {
    case CrashReportLevel::fatal:
        return QStringLiteral("fatal");
    case CrashReportLevel::error:
        return QStringLiteral("error");
    case CrashReportLevel::warning:
        return QStringLiteral("warning");
    case CrashReportLevel::info:
        return QStringLiteral("info");
    }
    // Reached only by a value outside the enumeration, such as a cast integer. The switch has no
    // default, so a compiler can warn when a new level lacks a case.
    return {};
}

QByteArray CrashReportEvent::toJson() const
{
    QVariantList crumbs;
    for (const CrashBreadcrumb &crumb : breadcrumbs)
        crumbs.append(breadcrumbJson(crumb));
    // These members go into the map for every event, even when empty: an event without tags still
    // has a "tags" object.
    QVariantMap object{
        {QStringLiteral("event_id"), eventId},
        {QStringLiteral("timestamp"), ISO8601String(timestamp)},
        {QStringLiteral("level"), crashReportLevelName(level)},
        {QStringLiteral("release"), release},
        {QStringLiteral("environment"), environment},
        {QStringLiteral("user"), QVariantMap{{QStringLiteral("id"), userId}}},
        {QStringLiteral("tags"), textMap(tags)},
        {QStringLiteral("breadcrumbs"), crumbs},
    };
    if (!message.isEmpty())
        object.insert(QStringLiteral("message"), message);
    if (!extra.isEmpty())
        object.insert(QStringLiteral("extra"), extra);
    if (!fingerprint.isEmpty())
        object.insert(QStringLiteral("fingerprint"), fingerprint);
    // Either half is enough, so an exception with a type but no text is still written, with an
    // empty "value".
    if (!exceptionType.isEmpty() || !exceptionValue.isEmpty()) {
        object.insert(QStringLiteral("exception"), QVariantMap{{QStringLiteral("type"), exceptionType},
                                                               {QStringLiteral("value"), exceptionValue}});
    }
    if (!crashReport.isEmpty())
        object.insert(QStringLiteral("crash"), QVariantMap{{QStringLiteral("report"), crashReport}});
    // Laid out for the people who read it; a value plain JSON cannot hold (a
    // number that is not finite, an instant in `extra`) leaves the report
    // compact, with such a value written as MxJSONEncoder writes it.
    if (const std::optional<QByteArray> pretty = toJsonDataPretty(object))
        return *pretty;
    return MxJSONEncoder().encodeToData(object);
}

QString CrashReportEvent::description() const
{
    // Id "ab12", level error and message "Disk full" give <Event ab12 level=error message="Disk
    // full">. The two-argument arg() replaces both places in one pass, so a "%2" inside the id
    // stays as it is.
    QString text = QStringLiteral("<Event %1 level=%2").arg(eventId, crashReportLevelName(level));
    if (!message.isEmpty())
        text += QStringLiteral(" message=\"%1\"").arg(message);
    if (!exceptionType.isEmpty())
        text += QStringLiteral(" exception=%1").arg(exceptionType);
    // Only the word is added, because the marker's text could be long or span lines.
    if (!crashReport.isEmpty())
        text += QStringLiteral(" crash");
    return text + u'>';
}

} // namespace kelvara
