/*
 * Carries an update from reading the feed to relaunching the replaced program. A timer or check()
 * leads to fetchFeed(), feedArrived() picks a newer version, and offer(), download(), install()
 * and installed() follow, each reached through a callback or a direct call on the main thread.
 * Only replaceProgramFolder() runs on a worker. The stages share m_busy, which is set while a
 * feed, a download or an unpacking is under way and cleared before its result is handled, so that
 * the result may start the next stage.
 */
#include "core/update/Updater.h"

#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/update/ProgramArchive.h"
#include "core/update/ReleaseFolder.h"
#include "core/update/ShellCommands.h"
#include "core/update/UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace kelvara {

namespace {

// Qt counts this as time without any bytes moving, not as total time, so a slow but steady
// download may take longer than 60 s.
constexpr int kTransferTimeoutMs = 60000;

QString productVersionText(const AppcastItem &item)
{
    return QStringLiteral("Kelvara ") + item.version.text();
}

// The program folder inside what the archive unpacked to: the release
// folder at its top or inside its one folder.
QString unpackedProgramFolder(const QString &content, const QString &executableName, const QString &home)
{
    if (ReleaseFolder::isReleaseFolder(content, executableName, home))
        return content;
    // Hidden and system entries count too: a dot file beside the one folder makes two entries, and
    // the archive is then refused.
    const QStringList entries = QDir(content).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries.size() == 1 && ReleaseFolder::isReleaseFolder(content + u'/' + entries.first(), executableName, home))
        return content + u'/' + entries.first();
    return {};
}

} // namespace

// Gets all it works on as arguments because install() runs it on a worker thread, away from the
// Updater's members. Up to the first rename the installed folder is untouched, so an earlier
// return leaves nothing behind but the work folder, which QTemporaryDir deletes.
QString replaceProgramFolder(const InstallLocation &location, const QString &home, const QByteArray &archive)
{
    if (location.kind != InstallKind::selfContained)
        return QStringLiteral("This copy of Kelvara was installed by the system; update it the way it was installed.");
    // Only a folder that holds the release and nothing else is replaced.
    const QString program = QFileInfo(location.executable).fileName();
    if (const Result<QStringList> release = ReleaseFolder::read(location.folder, program, home); !release)
        return QStringLiteral("Kelvara is not updated here: ") + release.error().message;
    const QString parent = QFileInfo(location.folder).absolutePath();
    // Creating this folder also shows that the parent is writable, which both renames below need.
    // The XXXXXX becomes random characters, so leftovers of an earlier update do not collide with
    // it.
    QTemporaryDir work(parent + QStringLiteral("/.kelvara-update-XXXXXX"));
    if (!work.isValid())
        return QStringLiteral("Kelvara cannot write into %1: %2").arg(parent, work.errorString());

    const QString content = work.filePath(QStringLiteral("content"));
    if (!QDir().mkdir(content))
        return QStringLiteral("The update could not be unpacked into %1.").arg(parent);
    if (const Result<void> unpacked = ProgramArchive::unpack(archive, content); !unpacked)
        return QStringLiteral("The update could not be unpacked: %1.").arg(unpacked.error().message);
    // Looked for before the old folder moves, so an archive without a usable release never
    // disturbs the installed one.
    const QString fresh = unpackedProgramFolder(content, program, home);
    if (fresh.isEmpty())
        return QStringLiteral("The update holds no Kelvara program.");

    // The old folder goes into the work folder; once the new one is in place
    // only the old release's own files are removed with it.
    const QString old = work.filePath(QStringLiteral("previous"));
    if (!QDir().rename(location.folder, old))
        return QStringLiteral("Kelvara could not move %1 aside.").arg(location.folder);
    // The target name must be free for this rename, which is why the old folder moves first. If it
    // fails, the old folder is moved back under its own name.
    if (!QDir().rename(fresh, location.folder)) {
        QDir().rename(old, location.folder);
        return QStringLiteral("Kelvara could not put the update into %1.").arg(location.folder);
    }
    // The automatic removal would delete the work folder with all it holds, including files in
    // "previous" that are not part of the release. From here on only ReleaseFolder::remove() and
    // the two rmdir() calls clean up.
    work.setAutoRemove(false);
    // A failure to clean up is only logged: the new release is in place already, so the result is
    // still success.
    if (const Result<void> removed = ReleaseFolder::remove(old, program, home); !removed) {
        log.warning(QStringLiteral("#update The previous version stays in %1: %2").arg(work.path(), removed.error().message));
        return {};
    }
    // rmdir() deletes empty folders only. "content" is already gone when the release was at the
    // archive's top, since it was itself renamed; otherwise it is empty by now. The work folder
    // goes last, once nothing is left in it.
    QDir().rmdir(content);
    QDir().rmdir(work.path());
    return {};
}

Updater::Updater(UpdaterEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment)), m_network(new QNetworkAccessManager(this))
{
    // The defaults are filled in once here, so the other methods use home and runAfter without
    // testing them.
    if (m_environment.home.isEmpty())
        m_environment.home = QDir::homePath();
    if (!m_environment.runAfter)
        m_environment.runAfter = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            // With this object as context, the timer's action is dropped if the updater is
            // destroyed first.
            QTimer::singleShot(delay, this, std::move(action));
        };
    // Read once: a later change of the setting does not reach this updater. The defaults pointer
    // must not be null.
    m_automaticDownloads = m_environment.defaults->boolValue(defaultsKey::automaticUpdates, false);
}

Updater::~Updater() = default;

QString Updater::currentVersionText() const
{
    // Without a known version the program counts as 0.0, so a release with a number above zero is
    // newer.
    return m_environment.facts().shortVersion.value_or(QStringLiteral("0.0"));
}

bool Updater::isBetaUpdates() const
{
    // A beta build stays on beta updates even with the default switched off.
    const std::optional<QString> version = m_environment.facts().shortVersion;
    if (version && version->contains(u'b'))
        return true;
    return m_environment.defaults->boolValue(defaultsKey::beta, false);
}

QString Updater::userAgent() const
{
    return FeedParameters::userAgent(m_environment.facts());
}

QUrl Updater::feedURL() const
{
    // The emptiness test is needed: an unset m_feed would otherwise equal an unset beta feed, and
    // the release feed would not be reached.
    if (isBetaUpdates() || (!m_feed.isEmpty() && m_feed == m_environment.betaFeed)) {
        log.info(QStringLiteral("#update feed (beta): %1")
                     .arg(m_environment.betaFeed.isEmpty() ? QStringLiteral("nil") : m_environment.betaFeed.toString()));
        return m_environment.betaFeed;
    }
    log.info(QStringLiteral("#update feed: %1").arg(m_feed.isEmpty() ? QStringLiteral("nil") : m_feed.toString()));
    return m_feed.isEmpty() ? m_environment.releaseFeed : m_feed;
}

std::chrono::seconds Updater::checkInterval() const
{
    return isBetaUpdates() ? std::chrono::seconds(60) : std::chrono::seconds(240);
}

void Updater::start()
{
    if (m_started)
        return;
    m_started = true;
    const bool beta = isBetaUpdates();
    log.info(QStringLiteral("#update Updater started: %1, isBeta = %2").arg(userAgent(), beta ? u"true" : u"false"));
    if (beta) {
        if (mxIsDebug())
            log.info(QStringLiteral("🐞 Dynamic Debug mode activated!"));
        log.info(QStringLiteral("\n🐞 You may toggle additional debug features in the settings file:\n%1: Debug=%2\n")
                     .arg(m_environment.defaults->filePath(), mxIsDebug() ? u"false" : u"true"));
    }
    m_feed = beta ? m_environment.betaFeed : m_environment.releaseFeed;
    // The pending flag has to be set before the question is asked and before fetchFeed() below.
    // That first check is then stored, and locationAnswered() runs it.
    if (m_environment.askPackageOwnership && m_environment.location.kind == InstallKind::selfContained) {
        m_locationPending = true;
        m_environment.askPackageOwnership(m_environment.location.executable, this,
                                          [this](bool owned) { locationAnswered(owned); });
    }
    fetchFeed(false);
    scheduleNextCheck();
}

void Updater::locationAnswered(bool ownedByPackageManager)
{
    m_locationPending = false;
    // Changing the kind is enough to stop both the automatic download and the install, since both
    // test for selfContained.
    if (ownedByPackageManager)
        m_environment.location.kind = InstallKind::packageManaged;
    // The stored check is cleared before it runs. When nothing was waiting, no feed is read here.
    if (const std::optional<bool> userInitiated = std::exchange(m_checkWaitingForLocation, std::nullopt))
        fetchFeed(*userInitiated);
}

void Updater::scheduleNextCheck()
{
    // Each round arms the next one, even if fetchFeed() dropped its check, so the chain goes on.
    // The interval is worked out anew each time: turning beta on changes it from 240 s to 60 s
    // after the delay already running.
    m_environment.runAfter(checkInterval(), [this] {
        fetchFeed(false);
        scheduleNextCheck();
    });
}

void Updater::check(bool beta)
{
    // The choice outlasts this check: after check(true) the background checks read the beta feed
    // too, until check(false) sets the release feed again.
    m_feed = (beta || isBetaUpdates()) ? m_environment.betaFeed : m_environment.releaseFeed;
    const QUrl feed = feedURL();
    log.debug(QStringLiteral("check for updates: %1").arg(feed.isEmpty() ? QStringLiteral("nil") : feed.toString()));
    fetchFeed(true);
}

QNetworkReply *Updater::get(const QUrl &url, qint64 limit)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    // Stop what grows beyond the limit instead of holding it.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
        if (received > limit || total > limit)
            reply->abort();
    });
    return reply;
}

void Updater::fetchFeed(bool userInitiated)
{
    if (m_locationPending) {
        // The user's wish is kept once noted: a stored false followed by a user's check gives
        // true, and a later background check does not turn it back.
        m_checkWaitingForLocation = userInitiated || m_checkWaitingForLocation.value_or(false);
        return;
    }
    if (m_busy) {
        // The feed on its way answers the user as well.
        if (userInitiated && m_fetchingFeed)
            m_userWaiting = true;
        return;
    }
    const QUrl feed = feedURL();
    // Returns before m_busy is set; with no reply to come, nothing would clear it again.
    if (feed.isEmpty())
        return;
    m_busy = true;
    m_fetchingFeed = true;
    // Taken once, so the logged parameters and those sent are the same.
    const FeedFacts facts = m_environment.facts();
    log.debug(QStringLiteral("feed URL: %1 feedParameters: %2")
                  .arg(feed.toString(), FeedParameters::requestUrl(QUrl(), facts).query(QUrl::FullyDecoded)));
    QNetworkReply *reply = get(FeedParameters::requestUrl(feed, facts), Appcast::kMaxBytes);
    // The user flag is put together when the reply ends, not when it starts, so a user who asks
    // halfway through a background check still gets an answer.
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] {
        reply->deleteLater();
        m_fetchingFeed = false;
        feedArrived(reply, userInitiated || std::exchange(m_userWaiting, false));
    });
}

void Updater::feedArrived(QNetworkReply *reply, bool userInitiated)
{
    // Covers the many returns below. If the automatic download has set m_busy again, the check is
    // not over yet, and that download's callback emits the signal.
    const auto done = qScopeGuard([this] {
        if (m_busy)
            return;
        Q_EMIT checkFinished();
    });
    m_busy = false;
    // Without an HTTP answer the status is 0, which fails the range test and selects Qt's own
    // error text. A 404 gives "the update server answered 404".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        fail(QStringLiteral("Kelvara could not check for updates: %1")
                 .arg(status > 299 ? QStringLiteral("the update server answered %1").arg(status) : reply->errorString()),
             userInitiated);
        return;
    }
    QString error;
    const std::optional<Appcast> appcast = Appcast::read(reply->readAll(), &error);
    if (!appcast) {
        fail(QStringLiteral("Kelvara could not read the update information: %1").arg(error), userInitiated);
        return;
    }
    const std::optional<UpdateVersion> current = UpdateVersion::parse(currentVersionText());
    // An unreadable current version cannot be compared, so it leads to no offer.
    const std::optional<AppcastItem> newest = current ? appcast->newestAfter(*current) : std::nullopt;
    if (!newest) {
        if (userInitiated)
            m_environment.ui->showUpToDate(currentVersionText());
        return;
    }
    // A version offered once in this run is offered again only when asked.
    if (!userInitiated && m_offered && *m_offered == newest->version)
        return;
    // Noted before the download starts, so a failed automatic download is not repeated by
    // background checks for the same version; the user's own check still tries again.
    m_offered = newest->version;
    if (!userInitiated && m_automaticDownloads && m_environment.location.kind == InstallKind::selfContained) {
        // Set before this method returns, since the guard above looks at it.
        m_busy = true;
        download(*newest, false, [this, item = *newest](QByteArray archive) {
            m_busy = false;
            // A null archive means that download() has already reported the failure; no offer is
            // made then.
            if (!archive.isNull())
                offer(item, false, std::move(archive));
            Q_EMIT checkFinished();
        });
        return;
    }
    offer(*newest, userInitiated, {});
}

void Updater::offer(const AppcastItem &item, bool userInitiated, QByteArray archive)
{
    // A null archive tells the dialog that the download is still to come. Even an empty one that
    // was downloaded and verified is not null.
    UpdateOffer offer{item, currentVersionText(), m_environment.location.kind, userInitiated, !archive.isNull()};
    // The dialog may outlive the updater (the program quits meanwhile).
    m_environment.ui->offerUpdate(offer, [self = QPointer<Updater>(this), this, item,
                                          archive = std::move(archive)](bool install) mutable {
        // The kind is tested again at the time of the answer, so it is the current location that
        // decides and not the copy given to the dialog.
        if (!self || !install || m_environment.location.kind != InstallKind::selfContained)
            return;
        if (!archive.isNull()) {
            this->install(item, archive);
            return;
        }
        m_busy = true;
        download(item, true, [this, item](QByteArray downloaded) {
            m_busy = false;
            if (downloaded.isNull()) {
                Q_EMIT installFinished(false);
                return;
            }
            this->install(item, downloaded);
        });
    });
}

// Calls `done` once: with the verified bytes, or with a null array after fail() has reported why.
// The caller sets m_busy before and clears it in `done`. The tests run from size to transfer to
// exact length, and the signature comes last, over the whole archive.
void Updater::download(const AppcastItem &item, bool show, std::function<void(QByteArray)> done)
{
    // A negative length means none was announced, which leaves the 512 MiB cap alone. An announced
    // 20 MiB lowers the limit to 20 MiB, while an announced 600 MiB still gets 512.
    const qint64 limit = item.length >= 0 ? std::min(item.length, kMaxArchiveBytes) : kMaxArchiveBytes;
    QNetworkReply *reply = get(item.url, limit);
    connect(reply, &QNetworkReply::finished, this, [this, reply, item, limit, show, done = std::move(done)] {
        reply->deleteLater();
        const QString name = productVersionText(item);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QByteArray archive = reply->readAll();
        // The size is tested here as well because Qt does not send a progress signal for every
        // piece that arrives.
        if (reply->error() == QNetworkReply::OperationCanceledError || archive.size() > limit) {
            fail(QStringLiteral("The download of %1 is larger than announced; nothing was installed.").arg(name), show);
            done({});
            return;
        }
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            fail(QStringLiteral("The download of %1 failed: %2")
                     .arg(name, status > 299 ? QStringLiteral("the server answered %1").arg(status) : reply->errorString()),
                 show);
            done({});
            return;
        }
        // Anything longer was refused above, so a difference here means missing bytes.
        if (item.length >= 0 && archive.size() != item.length) {
            fail(QStringLiteral("The download of %1 is incomplete (%2 of %3 bytes); nothing was installed.")
                     .arg(name)
                     .arg(archive.size())
                     .arg(item.length),
                 show);
            done({});
            return;
        }
        if (!verifyUpdateSignature(m_environment.publicKey, archive, item.signature)) {
            fail(QStringLiteral("The download of %1 does not carry the makers' signature; nothing was installed.").arg(name),
                 show);
            done({});
            return;
        }
        if (archive.isNull())
            archive = QByteArray("", 0); // an empty archive is no failure of the download
        done(std::move(archive));
    });
}

void Updater::install(const AppcastItem &item, const QByteArray &archive)
{
    const std::optional<UpdateVersion> current = UpdateVersion::parse(currentVersionText());
    // An equal version is refused too, and so is 1.5b3 over a running 1.5. If the running version
    // cannot be read, this test is passed over.
    if (current && !(*current < item.version)) {
        fail(QStringLiteral("%1 is not newer than the running version %2; nothing was installed.")
                 .arg(productVersionText(item), currentVersionText()),
             true);
        Q_EMIT installFinished(false);
        return;
    }
    // Unpacking may take long (up to its limit): on a worker, the answer here.
    m_busy = true;
    auto *unpacking = new QFutureWatcher<QString>(this);
    // Connected before setFuture(), so that even a very quick finish is not missed.
    connect(unpacking, &QFutureWatcher<QString>::finished, this, [this, unpacking, item] {
        unpacking->deleteLater();
        m_busy = false;
        installed(item, unpacking->result());
    });
    // QtConcurrent::run() copies its arguments, so the worker keeps its own location and archive
    // whatever happens to the members.
    unpacking->setFuture(QtConcurrent::run(&replaceProgramFolder, m_environment.location, m_environment.home, archive));
}

void Updater::installed(const AppcastItem &item, const QString &error)
{
    if (!error.isEmpty()) {
        fail(error, true);
        Q_EMIT installFinished(false);
        return;
    }
    log.info(QStringLiteral("#update installed %1 into %2").arg(productVersionText(item), m_environment.location.folder));
    // The shell must be started before quit(): it waits for this process to end, and after that
    // nobody would be left to start it.
    m_environment.startShell(ShellCommands::relaunchCommand(m_environment.pid, m_environment.location.executable));
    Q_EMIT installFinished(true);
    m_environment.quit();
}

void Updater::fail(const QString &message, bool show)
{
    log.warning(QStringLiteral("#update ") + message);
    if (show)
        m_environment.ui->showFailure(message);
}

} // namespace kelvara
