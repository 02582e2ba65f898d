/*
 * Completes crash and exception events and hands them to the outbox. start() settles the options,
 * reads and deletes the marker of the previous run, installs the signal handler when asked to, and
 * only then reports the earlier crash. That report and both captureException() forms go through
 * captureEvent(), the one place that writes to the outbox. Events and breadcrumbs are refused
 * until m_running is set, while the user and tags can be set earlier. Each event gets a copy of
 * the scope held under m_mutex, so later changes do not reach it.
 */
#include "core/support/CrashReportClient.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/files/PrivateFiles.h"
#include "core/foundation/types/Identifiers.h"
#include "core/support/FatalSignalHandler.h"

#include "core/support/ExceptionDescription.h"

#include <QFile>
#include <QFileInfo>

namespace kelvara {

void CrashReportClient::start(Options options)
{
    if (m_running.load())
        return;
    if (options.outboxFolder.isEmpty())
        options.outboxFolder = CrashReportOutbox::defaultFolder();
    // Derived from the outbox folder, so it has to come after that default: "/a/Reports/outbox"
    // gives "/a/Reports/crash.marker".
    if (options.crashMarkerPath.isEmpty())
        options.crashMarkerPath = QFileInfo(options.outboxFolder).absolutePath() + QLatin1String("/crash.marker");
    m_options = std::move(options);
    m_outbox = std::make_unique<CrashReportOutbox>(m_options.outboxFolder);
    // The previous run's marker is read before the handler marks this run.
    const std::optional<CrashMarker> previous = readCrashMarker(m_options.crashMarkerPath);
    m_crashedLastRun.store(previous.has_value());
    // Reported once, whatever becomes of the event.
    if (previous)
        QFile::remove(m_options.crashMarkerPath);
    if (m_options.installSignalHandler) {
        makePrivateFolder(QFileInfo(m_options.crashMarkerPath).absolutePath());
        if (!FatalSignalHandler::install(m_options.crashMarkerPath, m_options.release))
            log.warning(QStringLiteral("#crash The crash marker path is too long: %1").arg(m_options.crashMarkerPath));
    }
    // Has to precede the report below, because captureEvent() returns nothing while the client is
    // not running.
    m_running.store(true);
    if (previous)
        reportPreviousCrash(*previous);
}

void CrashReportClient::endRun()
{
    if (m_running.load() && m_options.installSignalHandler)
        FatalSignalHandler::endRun();
}

void CrashReportClient::reportPreviousCrash(const CrashMarker &marker)
{
    CrashReportEvent event;
    event.level = CrashReportLevel::fatal;
    event.crashReport = marker.text;
    // A marker without a positive time leaves the timestamp invalid, and captureEvent() then fills
    // in the current time.
    if (marker.time > 0)
        event.timestamp = QDateTime::fromSecsSinceEpoch(marker.time, Qt::UTC);
    if (!marker.signalName.isEmpty())
        event.extra.insert(QStringLiteral("signal"), marker.signalName);
    // The release of the crashed run wins, since captureEvent() fills in this run's release only
    // when the field is empty.
    if (!marker.release.isEmpty())
        event.release = marker.release;
    captureEvent(std::move(event));
}

void CrashReportClient::setUser(const QString &userId)
{
    std::unique_lock locker(m_mutex);
    m_userId = userId;
}

void CrashReportClient::setTags(const QMap<QString, QString> &tags)
{
    std::unique_lock locker(m_mutex);
    // Merges: a key already present takes the new value and the other tags stay, so a call with an
    // empty map clears nothing.
    m_tags.insert(tags);
}

void CrashReportClient::addBreadcrumb(CrashBreadcrumb crumb)
{
    if (!m_running.load())
        return;
    if (!crumb.timestamp.isValid())
        crumb.timestamp = now();
    std::unique_lock locker(m_mutex);
    m_crumbs.push_back(std::move(crumb));
    // With a limit of 100, the 101st breadcrumb pushes out the oldest. max() turns a negative
    // limit into 0, which keeps none; cast directly to size_t it would become a huge limit.
    while (m_crumbs.size() > size_t(std::max(0, m_options.maxBreadcrumbs)))
        m_crumbs.pop_front();
}

std::optional<QString> CrashReportClient::captureEvent(CrashReportEvent event)
{
    if (!m_running.load())
        return std::nullopt;
    if (event.eventId.isEmpty())
        event.eventId = uuidShort();
    if (!event.timestamp.isValid())
        event.timestamp = now();
    if (event.release.isEmpty())
        event.release = m_options.release;
    // Unlike the release, the environment is overwritten even when the event already has one.
    event.environment = m_options.environment;
    {
        std::unique_lock locker(m_mutex);
        event.userId = m_userId;
        for (auto it = m_tags.cbegin(); it != m_tags.cend(); ++it) {
            if (!event.tags.contains(it.key()))
                event.tags.insert(it.key(), it.value());
        }
        event.breadcrumbs = QList<CrashBreadcrumb>(m_crumbs.begin(), m_crumbs.end());
    }
    // The lock is released by now, so the hook may call setUser() or addBreadcrumb() without
    // deadlocking on the non-recursive mutex. What it returns is written as it stands, and its
    // event id is the one handed back.
    if (m_options.beforeSend) {
        std::optional<CrashReportEvent> kept = m_options.beforeSend(std::move(event));
        if (!kept)
            return std::nullopt;
        event = std::move(*kept);
    }
    const Result<QString> written = m_outbox->write(event);
    if (!written) {
        log.warning(QStringLiteral("#crash Report not kept: %1").arg(written.error().message));
        return std::nullopt;
    }
    return event.eventId;
}

std::optional<QString> CrashReportClient::captureException(const QString &type, const QString &value)
{
    CrashReportEvent event;
    event.level = CrashReportLevel::error;
    event.message = ExceptionDescription{type, value}.text();
    event.exceptionType = type;
    event.exceptionValue = value;
    return captureEvent(std::move(event));
}

std::optional<QString> CrashReportClient::captureException(const std::exception_ptr &exception)
{
    if (!exception)
        return std::nullopt;
    const ExceptionDescription description = describeException(exception);
    return captureException(description.type, description.message);
}

void CrashReportClient::crash()
{
    FatalSignalHandler::crash();
}

QDateTime CrashReportClient::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

} // namespace kelvara
