#pragma once

#include "core/update/Appcast.h"
#include "core/update/FeedParameters.h"
#include "core/update/InstallLocation.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kelvara {

class UserDefaults;

// A newer version the feed offers.
struct UpdateOffer
{
    AppcastItem item;
    QString currentVersion;
    InstallKind kind = InstallKind::selfContained;
    bool userInitiated = false;
    bool downloaded = false; // downloaded and verified already
};

// The updater's dialogs, given by the user interface.
class UpdateUi
{
public:
    virtual ~UpdateUi() = default;
    // A check the user asked for found nothing newer than `currentVersion`.
    virtual void showUpToDate(const QString &currentVersion) = 0;
    // `answer(true)`: download (unless done) and install. For an install the
    // updater may not replace (kind other than selfContained) the answer
    // is ignored.
    virtual void offerUpdate(const UpdateOffer &offer, std::function<void(bool install)> answer) = 0;
    virtual void showFailure(const QString &message) = 0;
};

struct UpdaterEnvironment
{
    UserDefaults *defaults = nullptr;
    QUrl releaseFeed;
    QUrl betaFeed;
    // The facts sent with every feed request, asked at each check.
    std::function<FeedFacts()> facts;
    // The makers' Ed25519 public key (32 bytes).
    QByteArray publicKey;
    InstallLocation location;
    // The user's home folder (QDir::homePath() when empty): never taken for
    // a program folder.
    QString home;
    // Asks without waiting whether the package manager owns `path`, and
    // answers on `context`'s thread (askDpkgOwnership()); when set, a
    // self-contained location is asked about at start and the feed is read
    // once the answer came. Empty: the location is what it says.
    std::function<void(const QString &path, QObject *context, std::function<void(bool owned)> answer)>
        askPackageOwnership;
    UpdateUi *ui = nullptr;
    // Runs `action` once after `delay`; empty: a single-shot QTimer.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> action)> runAfter;
    // Starts `/bin/sh -c <command>` without waiting (the relaunch).
    std::function<void(const QString &command)> startShell;
    // Asks the program to quit once the relaunch is scheduled.
    std::function<void()> quit;
    qint64 pid = 0;
};

// The program's software updates. It reads the update feed (the beta feed
// for beta builds and those who asked for beta versions, else the release
// feed) at start and then every 60 s (beta) or 240 s, and when the user asks
// (check()). A newer version is offered; a self-contained program folder is
// then downloaded, checked against the makers' signature, replaced and the
// program restarted from it. An install owned by the package manager or a
// shared prefix is never touched: the offer says how to update it. With
// the user's automatic downloads on, a background check downloads and
// verifies first and offers the install afterwards.
//
// Main thread only; nothing waits on it: the package manager's answer and
// the unpacking of an update come when they end. Checks do not overlap: a background check while another
// check or a download runs is dropped; the user's check while the feed is
// being read answers with that feed.
class Updater : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxArchiveBytes = qint64(512) << 20;

    explicit Updater(UpdaterEnvironment environment, QObject *parent = nullptr);
    ~Updater() override;

    // True when the running version contains "b" or the default "Beta" is on.
    bool isBetaUpdates() const;
    QString userAgent() const;
    // The feed in force: the beta feed while it is set or beta updates are
    // on, else the one last set (the release feed when none was).
    QUrl feedURL() const;
    std::chrono::seconds checkInterval() const;
    bool automaticallyDownloads() const { return m_automaticDownloads; }

    // Logs the start, chooses the feed and starts the background checks.
    void start();
    // A check the user asked for; `beta` forces the beta feed.
    void check(bool beta);

Q_SIGNALS:
    // Tests wait on these; the user sees the dialogs.
    void checkFinished();
    void installFinished(bool installed);

private:
    void scheduleNextCheck();
    void fetchFeed(bool userInitiated);
    void feedArrived(QNetworkReply *reply, bool userInitiated);
    void offer(const AppcastItem &item, bool userInitiated, QByteArray archive);
    // `show`: failures are shown, not only logged (not for background downloads).
    void download(const AppcastItem &item, bool show, std::function<void(QByteArray)> done);
    void install(const AppcastItem &item, const QByteArray &archive);
    void installed(const AppcastItem &item, const QString &error);
    void locationAnswered(bool ownedByPackageManager);
    void fail(const QString &message, bool show);
    QNetworkReply *get(const QUrl &url, qint64 limit);
    QString currentVersionText() const;

    UpdaterEnvironment m_environment;
    QNetworkAccessManager *m_network;
    QUrl m_feed;
    bool m_automaticDownloads = false;
    bool m_busy = false;
    bool m_fetchingFeed = false;
    bool m_userWaiting = false; // asked while a background check read the feed
    bool m_started = false;
    // The package manager was asked about the location and has not answered:
    // the checks asked meanwhile (whether one was the user's) wait for it.
    bool m_locationPending = false;
    std::optional<bool> m_checkWaitingForLocation;
    std::optional<UpdateVersion> m_offered;
};

// Replaces the self-contained program folder `location.folder`, while it
// is still a release folder (ReleaseFolder), with the release folder in the
// update's archive (ProgramArchive: at its top or inside its one folder).
// Works beside the folder so the swap is a rename; the old folder is kept
// until the new one is in place, then its release files are removed (what
// else it held meanwhile stays beside, in ".kelvara-update-*"). Empty on
// success, else what went wrong.
QString replaceProgramFolder(const InstallLocation &location, const QString &home, const QByteArray &archive);

} // namespace kelvara
