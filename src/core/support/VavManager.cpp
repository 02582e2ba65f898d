/*
 * Starts the crash-reporting client and stands between it and the user. configure() starts the
 * client with beforeSend() as its hook, then registers a log handler that feeds the same client.
 * The hook lets events from captureSignal() through, drops repeated problems and queues an alert
 * for new ones to the main thread, where the answer may open a support form. m_mutex guards the
 * seen texts and the user id; the presenter and the form actions belong to the main thread.
 */
#include "core/support/VavManager.h"

#include "core/foundation/environment/BundleInfo.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/environment/Version.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/logging/VarIvo.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/time/DateFormatting.h"
#include "core/foundation/types/Vav.h"
#include "core/support/RunningApplications.h"
#include "core/support/VavCrashReportLogHandler.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QSysInfo>
#include <QUrl>

#include <sys/utsname.h>
#include <unistd.h>

namespace kelvara {
namespace {

const QString kDisabledKey = QStringLiteral("AppCrashReporterDisabled");
const QString kUserIdKey = QStringLiteral("AppUserID");
const QString kFirstLaunchKey = QStringLiteral("AppFirstLaunch");
constexpr qsizetype kAlertMessageLimit = 255;

// Where the update statistics of an installation are shown (the maker's
// statistics site); the installation is named by its reporting id.
const QString kStatisticsAddress = QStringLiteral("https://stats.morvane.de/kelvara");

// The message cut to its first characters, without half a surrogate pair.
QString cutMessage(const QString &message)
{
    QString cut = message.left(kAlertMessageLimit);
    // The size test also keeps back() off an empty string. When unit 255 is the first half of a
    // pair, 254 units remain.
    if (cut.size() == kAlertMessageLimit && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

} // namespace

VavManager::VavManager() : VavManager(Setup{}) {}

// The initialisers read m_setup, not the moved-from parameter; this works because m_setup is
// declared before the other two members.
VavManager::VavManager(Setup setup)
    : m_setup(std::move(setup)),
      m_defaults(m_setup.defaults ? *m_setup.defaults : UserDefaults::standard()),
      m_client(m_setup.client ? m_setup.client : std::make_shared<CrashReportClient>())
{
}

VavManager &VavManager::sharedManager()
{
    // Never destroyed: the log handler and the signal handler outlive main().
    static auto *manager = new VavManager;
    return *manager;
}

void VavManager::configure(const QString &dsn, const QString &projectURLString, const QMap<QString, QString> &tags)
{
    // Tested before anything is written or started: a client that is not running makes
    // captureSignal() return at once, and an empty project URL makes enrichRepliesInfo() leave out
    // the reports link.
    if (m_defaults.boolValue(kDisabledKey)) {
        systemLog(QStringLiteral("Crash reporting is disabled by the user default %1").arg(kDisabledKey));
        return;
    }
    if (m_defaults.value(kFirstLaunchKey).toString().isEmpty())
        m_defaults.setValue(kFirstLaunchKey, ISO8601String(QDateTime::currentDateTimeUtc()));
    m_projectURL = projectURLString;
    {
        // The block must end before userID() is called, which locks the same non-recursive mutex.
        std::unique_lock locker(m_mutex);
        m_seenProblems.clear();
    }

    const QString id = userID();
    systemLog(QStringLiteral("%1 app started: releaseName=%2 userID=%3").arg(mxBundleName(), releaseID(), id));
    log.info(QStringList{
        QStringLiteral("%1 app started").arg(mxBundleName()),
        QStringLiteral("  Release:   %1").arg(releaseID()),
        QStringLiteral("  ID:        %1").arg(id),
        QStringLiteral("  Machine:   %1").arg(systemMachine()),
        QStringLiteral("  OS:        %1 (%2)").arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion()),
        QStringLiteral("  Memory:    %1").arg(memoryText()),
        QStringLiteral("  CPUs:      %1").arg(::sysconf(_SC_NPROCESSORS_ONLN)),
    }.join(u'\n'));

    CrashReportClient::Options options = m_setup.clientOptions;
    options.dsn = dsn;
    options.release = releaseID();
    options.environment = environmentID();
    // The hook holds a plain this, so the manager has to live as long as the client can send
    // events.
    options.beforeSend = [this](CrashReportEvent event) { return beforeSend(std::move(event)); };
    m_client->start(std::move(options));
    m_client->setUser(id);

    if (didCrashLastTime())
        log.info(QStringLiteral("Did crash last time"));

    // Made once the client has started, so the lines logged earlier in this method do not pass
    // through this handler.
    auto handler = std::make_shared<VavCrashReportLogHandler>(m_client, m_setup.clientOptions.now, m_setup.background);
    if (m_setup.addLogHandler)
        m_setup.addLogHandler(handler);
    else
        VarIvo::sharedObject().addLogHandler(handler);

    if (!tags.isEmpty())
        m_client->setTags(tags);

    // inherits() compares class names at run time, so the string needs the namespace too. Without
    // an application object the result is false.
    const bool reportsExceptions = m_setup.applicationReportsExceptions
                                       ? m_setup.applicationReportsExceptions()
                                       : QCoreApplication::instance()
                                             && QCoreApplication::instance()->inherits("kelvara::VavApplication");
    if (!reportsExceptions)
        log.error(QStringLiteral("Replace NSApplication in Info.plist by VavApplication"));
    log.info(QStringLiteral("#crash Crash reporting set up; reports are kept in %1").arg(m_client->outbox().folder()));
}

std::optional<CrashReportEvent> VavManager::beforeSend(CrashReportEvent event)
{
    if (event.tags.contains(QStringLiteral("signal")))
        return event;
    log.info(QStringLiteral("Should send? Event = %1").arg(event.description()));
    QString message = event.message;
    // The substitute text is also the key for repeats: two events without a message after a clean
    // run both become "An error occured", so the first passes and the second is dropped.
    if (message.isEmpty()) {
        message = didCrashLastTime() ? lcc(QStringLiteral("%@ crashed in the previous run"), {mxBundleName()})
                                     : lc(QStringLiteral("An error occured"));
    }
    systemLog(message);
    {
        // Test and insert share one lock, so of two threads with the same message just one gets
        // through.
        std::unique_lock locker(m_mutex);
        if (m_seenProblems.contains(message)) {
            locker.unlock();
            log.info(QStringLiteral("Do not send, already seen"));
            return std::nullopt;
        }
        m_seenProblems.insert(message);
    }
    askUserConsentWithMessage(message);
    log.info(QStringLiteral("Will send bug report with eventId=%1").arg(event.eventId));
    return event;
}

void VavManager::captureSignal(const QString &signal, const QString &message, const QMap<QString, QString> &tags)
{
    // Tested before the signal is recorded, so one raised while the client is stopped can still be
    // sent later in the run.
    if (!m_client->isRunning())
        return;
    {
        std::unique_lock locker(m_mutex);
        const QString key = signal + u'|' + message;
        if (m_seenSignals.contains(key))
            return;
        m_seenSignals.insert(key);
    }
    CrashReportEvent event;
    event.level = CrashReportLevel::warning;
    event.message = message;
    event.tags = tags;
    // Set after the caller's tags are copied, so it replaces a "signal" entry among them.
    // beforeSend() looks for this tag to let the event pass without an alert.
    event.tags.insert(QStringLiteral("signal"), signal);
    event.fingerprint = {QStringLiteral("signal"), signal};
    m_client->captureEvent(std::move(event));
}

void VavManager::askUserConsentWithMessage(const QString &message)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // Queued even when called on the main thread, so the alert does not open inside beforeSend().
    // The weak pointer is tested before this is used.
    QMetaObject::invokeMethod(
        application,
        [this, alive = std::weak_ptr<bool>(m_alive), message] {
            if (alive.lock())
                runProblemAlert(message);
        },
        Qt::QueuedConnection);
}

void VavManager::runProblemAlert(const QString &message)
{
    if (!m_presenter)
        return; // no user interface: the problem was logged
    // Fixed when the alert opens, because it decides what button 0 means. With a form, version 2.0
    // gives comment, OK, Cancel and 2.0b3 gives comment, Cancel; without one, 2.0 gives OK,
    // Cancel, and choosing 0 must open nothing.
    const bool supportForm = m_supportFormAfterCrash || m_supportForm;
    QStringList buttons;
    if (supportForm)
        buttons.append(lc(QStringLiteral("support.buttonOkWithComment")));
    if (!mxBundleShortVersion().contains(u'b'))
        buttons.append(lc(QStringLiteral("support.buttonOk")));
    buttons.append(lc(QStringLiteral("Cancel")));
    // The answer may come long after: the support form is the one of that
    // moment, and nothing happens once the manager is gone.
    m_presenter->showProblemAlert(
        lc(QStringLiteral("support.titleError")), lc(QStringLiteral("support.infoError")) + cutMessage(message),
        buttons, [this, alive = std::weak_ptr<bool>(m_alive), supportForm](int chosen) {
            if (chosen != 0 || !supportForm || !alive.lock())
                return;
            // A copy, so the queued call does not need the manager. It is empty when the actions
            // were cleared while the alert was open.
            const std::function<void()> show = m_supportFormAfterCrash ? m_supportFormAfterCrash : m_supportForm;
            if (show)
                QMetaObject::invokeMethod(QCoreApplication::instance(), show, Qt::QueuedConnection);
        });
}

// Reading, making and storing the id share one lock, so two first callers cannot get different
// ids. Callers must not hold m_mutex.
QString VavManager::userID()
{
    std::unique_lock locker(m_mutex);
    if (!m_userId.isEmpty())
        return m_userId;
    m_userId = m_defaults.value(kUserIdKey).toString();
    if (m_userId.isEmpty()) {
        m_userId = Vav::uidShort();
        m_defaults.setValue(kUserIdKey, m_userId);
    }
    return m_userId;
}

QString VavManager::releaseID() const
{
    return QStringLiteral("%1@%2+%3")
        .arg(QStringLiteral(KELVARA_BUNDLE_IDENTIFIER), mxBundleShortVersion(), mxBundleVersion());
}

QString VavManager::environmentID() { return QStringLiteral("linux"); }

bool VavManager::didCrashLastTime() const { return m_client->isRunning() && m_client->crashedLastRun(); }

void VavManager::crash() { m_client->crash(); }

QString VavManager::systemMachine()
{
    struct utsname name{};
    if (::uname(&name) != 0)
        return {};
    return QString::fromUtf8(name.machine);
}

qint64 VavManager::systemPhysicalMemoryInGB()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Widened first so that a 32-bit long cannot overflow. The shift divides by 2^30: 4,000,000
    // pages of 4096 bytes are 16,384,000,000 bytes and give 15.
    return (qint64(pages) * pageSize) >> 30;
}

QString VavManager::memoryText() const
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return QLocale().formattedDataSize(qint64(pages) * pageSize, 1, QLocale::DataSizeTraditionalFormat);
}

QVariantMap VavManager::enrichRepliesInfo(QVariantMap info)
{
    const QString id = userID();
    // The added text starts with "&", so the project URL must already have a query part. %3A is an
    // escaped colon: the search reads user:id:<id>.
    if (!m_projectURL.isEmpty())
        info.insert(QStringLiteral("Crash Reports Link"), QString(m_projectURL + QLatin1String("&query=user%3Aid%3A") + id));
    info.insert(QStringLiteral("App User UID"), id);
    const QByteArray props = MxJSONEncoder().encodeToData(QVariantMap{{QStringLiteral("aid"), id}});
    info.insert(QStringLiteral("Update Statistics Link"),
                QString(kStatisticsAddress + QLatin1String("?props=")
                        + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(props)))));
    info.insert(QStringLiteral("Hardware Memory"), QStringLiteral("%1 GB").arg(systemPhysicalMemoryInGB()));
    info.insert(QStringLiteral("XX Running Apps"), runningApplicationsText(runningApplications()));
    return info;
}

void VavManager::setProblemAlertPresenter(std::shared_ptr<ProblemAlertPresenter> presenter)
{
    // A null presenter turns alerts off, including those queued but not yet run.
    m_presenter = std::move(presenter);
}

void VavManager::setSupportFormActions(std::function<void()> afterCrash, std::function<void()> plain)
{
    m_supportFormAfterCrash = std::move(afterCrash);
    m_supportForm = std::move(plain);
}

void VavManager::systemLog(const QString &text) const
{
    if (m_setup.systemLog) {
        m_setup.systemLog(text);
        return;
    }
    const QByteArray line = text.toUtf8() + '\n';
    // The line and its newline go out in one call past the stdio buffers, so no text waits in
    // memory if the process dies soon after.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
}

} // namespace kelvara
