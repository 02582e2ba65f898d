#include "core/support/CrashReportEvent.h"

#include "core/foundation/time/DateFormatting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvara {
namespace {

QJsonObject textMap(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonObject breadcrumbJson(const CrashBreadcrumb &crumb)
{
    return QJsonObject{
        {QStringLiteral("timestamp"), ISO8601String(crumb.timestamp)},
        {QStringLiteral("level"), crashReportLevelName(crumb.level)},
        {QStringLiteral("category"), crumb.category},
        {QStringLiteral("data"), QJsonObject::fromVariantMap(crumb.data)},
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
    return {};
}

QByteArray CrashReportEvent::toJson() const
{
    QJsonArray crumbs;
    for (const CrashBreadcrumb &crumb : breadcrumbs)
        crumbs.append(breadcrumbJson(crumb));
    QJsonObject object{
        {QStringLiteral("event_id"), eventId},
        {QStringLiteral("timestamp"), ISO8601String(timestamp)},
        {QStringLiteral("level"), crashReportLevelName(level)},
        {QStringLiteral("release"), release},
        {QStringLiteral("environment"), environment},
        {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), userId}}},
        {QStringLiteral("tags"), textMap(tags)},
        {QStringLiteral("breadcrumbs"), crumbs},
    };
    if (!message.isEmpty())
        object.insert(QStringLiteral("message"), message);
    if (!extra.isEmpty())
        object.insert(QStringLiteral("extra"), QJsonObject::fromVariantMap(extra));
    if (!fingerprint.isEmpty())
        object.insert(QStringLiteral("fingerprint"), QJsonArray::fromStringList(fingerprint));
    if (!exceptionType.isEmpty() || !exceptionValue.isEmpty()) {
        object.insert(QStringLiteral("exception"), QJsonObject{{QStringLiteral("type"), exceptionType},
                                                               {QStringLiteral("value"), exceptionValue}});
    }
    if (!crashReport.isEmpty())
        object.insert(QStringLiteral("crash"), QJsonObject{{QStringLiteral("report"), crashReport}});
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QString CrashReportEvent::description() const
{
    QString text = QStringLiteral("<Event %1 level=%2").arg(eventId, crashReportLevelName(level));
    if (!message.isEmpty())
        text += QStringLiteral(" message=\"%1\"").arg(message);
    if (!exceptionType.isEmpty())
        text += QStringLiteral(" exception=%1").arg(exceptionType);
    if (!crashReport.isEmpty())
        text += QStringLiteral(" crash");
    return text + u'>';
}

} // namespace kelvara
