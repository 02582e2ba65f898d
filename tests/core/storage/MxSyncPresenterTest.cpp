/*
 * Runs a presenter over a real package folder and checks which changes reach its delegate, under
 * which reason and URL, and how often. Changes come from a shell child process, from the shared
 * atomic write helper, or from writes bracketed by beginOwnWrite and endOwnWrite. Reports gather
 * in a lock-guarded list that the test thread polls while it processes Qt events. Several tests
 * write a sentinel file last: since reports keep their order, its arrival shows that everything
 * before it has been handled, and the exact number of reports can then be checked.
 */
#include "core/storage/MxSyncPresenter.h"

#include "core/foundation/files/AtomicFile.h"

#include "support/LogRecorder.h"
#include "support/Printers.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <mutex>
#include <mutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace kelvara {
namespace {

// One delegate call as received. A call without a URL is kept as an empty QUrl, and the calling
// thread is noted so that a test can compare it with its own.
struct Report
{
    QString reason;
    QUrl url;
    std::thread::id thread;
};

// Collects reports under a mutex, because the presenter may call from its own thread while the
// test thread reads.
class RecordingDelegate : public MxSyncPresenterDelegate
{
public:
    void presenterDidChange(const QString &reason, const std::optional<QUrl> &url) override
    {
        // The hook runs before the report is stored and outside the lock, so it may block or call
        // back into the presenter while the test thread still reads the list. A report that shows
        // up in the list therefore also tells that its hook has returned.
        if (onReport)
            onReport(reason);
        std::unique_lock locker(m_lock);
        m_reports.append({reason, url.value_or(QUrl()), std::this_thread::get_id()});
    }
    QList<Report> reports() const
    {
        // Returns a copy made under the lock, so callers can loop over it while new reports come
        // in.
        std::unique_lock locker(m_lock);
        return m_reports;
    }
    int count(const QString &reason, const QUrl &url) const
    {
        // Adds the comparison itself, which is 1 for a match and 0 otherwise.
        int found = 0;
        for (const Report &report : reports())
            found += report.reason == reason && report.url == url;
        return found;
    }
    int count(const QUrl &url) const
    {
        // Ignores the reason: a file reported once as new and once as changed counts 2 here, so an
        // expected 1 rules out such a pair.
        int found = 0;
        for (const Report &report : reports())
            found += report.url == url;
        return found;
    }

    std::function<void(const QString &reason)> onReport; // set before the presenter starts

private:
    mutable std::mutex m_lock;
    QList<Report> m_reports;
};

class MxSyncPresenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifdef KELVARA_THREAD_SANITIZER
        // These tests change the package from a shell started by this
        // threaded process; across that fork ThreadSanitizer loses track of
        // the locks taken before it and reports races on data they guard.
        GTEST_SKIP() << "other processes' writes are not checked under ThreadSanitizer";
#endif
        ASSERT_TRUE(m_temp.isValid());
        m_package = m_temp.path() + QStringLiteral("/Books.kelvara-space");
        // The folders and info.json exist before the presenter starts, so later reports about them
        // can only be changes and not appearances.
        ASSERT_TRUE(QDir().mkpath(m_package + QStringLiteral("/transactions/other/1")));
        ASSERT_TRUE(QDir().mkpath(m_package + QStringLiteral("/assets")));
        writeDirectly(QStringLiteral("info.json"), "{}");
        // Made before the presenter, so that nothing the presenter logs can be missed.
        m_log = std::make_unique<test::LogRecorder>();
        m_presenter = std::make_shared<MxSyncPresenter>(QUrl::fromLocalFile(m_package));
        m_presenter->setDelegate(m_delegate);
    }
    void TearDown() override
    {
        // The reverse of the order in SetUp: whatever the presenter logs while it goes away still
        // finds the recorder. This also runs when SetUp skipped the test, where both pointers are
        // null and reset does nothing.
        m_presenter.reset();
        m_log.reset();
    }

    QString path(const QString &relative) const { return m_package + u'/' + relative; }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Another process changes the package.
    void runShell(const QString &script)
    {
        // Returns only after the shell has exited, so the change is on disk by then, though its
        // report may still be on the way. A failed ASSERT leaves just this helper; the calling
        // test goes on with the failure recorded.
        QProcess shell;
        shell.setWorkingDirectory(m_package);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        ASSERT_TRUE(shell.waitForFinished(20000)) << script.toStdString();
        ASSERT_EQ(shell.exitCode(), 0) << script.toStdString() << shell.readAllStandardError().toStdString();
    }

    void writeDirectly(const QString &relative, const QByteArray &bytes)
    {
        // Writes in place and without the own-write bracket, which is fine in SetUp because no
        // presenter exists yet. The file is closed when the QFile goes out of scope.
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The library's own atomic write: a hidden temporary file in the target
    // folder, fsync, rename, bracketed for the presenter.
    void ownAtomicWrite(const QString &relative, const QByteArray &bytes)
    {
        const QString target = path(relative);
        // The bracket opens before the folders are made, so creating transactions/mine/1 for a
        // first file falls inside it too.
        m_presenter->beginOwnWrite(target);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        // For info.json this gives .info.json.x7q2.tmp in the same folder. It has to be the same
        // file system as the target, since rename cannot move a file across two.
        const QString temporary = QFileInfo(target).path() + QStringLiteral("/.") + QFileInfo(target).fileName()
                                  + QStringLiteral(".x7q2.tmp");
        const QByteArray nativeTemporary = QFile::encodeName(temporary);
        // O_EXCL makes a leftover temporary file fail the test instead of being written over.
        const int fd = ::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
        ASSERT_EQ(::fsync(fd), 0);
        ASSERT_EQ(::close(fd), 0);
        // The rename puts the complete file under its final name in one step, replacing an older
        // one if there is any.
        ASSERT_EQ(::rename(nativeTemporary.constData(), QFile::encodeName(target).constData()), 0);
        m_presenter->endOwnWrite(target);
    }

    // A file written by another process, waited for until it is reported.
    // Since reports come in order, everything before it has been seen then.
    void writeSentinelAndWait(const QString &name)
    {
        // The name must be new within the test: the wait ends at the first report for its URL, so
        // a name used before would end it at once.
        runShell(QStringLiteral("printf s > assets/%1").arg(name));
        ASSERT_TRUE(test::processEventsUntil([&] { return m_delegate->count(url(QStringLiteral("assets/") + name)) > 0; }));
    }

    QTemporaryDir m_temp;
    QString m_package;
    std::unique_ptr<test::LogRecorder> m_log;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<MxSyncPresenter> m_presenter;
};

TEST_F(MxSyncPresenterTest, ReportsEachChangeByAnotherProcessOnceOnItsOwnThread)
{
    // Each change is waited for before the next is made, so two of them cannot run together.
    m_presenter->startPresenting();
    EXPECT_EQ(m_log->countExactly(MxLogLevel_debug, QStringLiteral("#sync #presenter Started presenting ") + m_package), 1);

    // The shell creates, writes and closes the file, which is several file system events but has
    // to become one report.
    runShell(QStringLiteral("printf x > transactions/other/1/0.dat"));
    const QUrl newFile = url(QStringLiteral("transactions/other/1/0.dat"));
    ASSERT_TRUE(test::processEventsUntil([&] { return m_delegate->count(newFile) > 0; }));

    runShell(QStringLiteral("printf y > info.json"));
    ASSERT_TRUE(test::processEventsUntil([&] { return m_delegate->count(url(QStringLiteral("info.json"))) > 0; }));

    // Alters only the mode of the package folder and no entry in it, so the report must carry the
    // URL of the package itself.
    runShell(QStringLiteral("chmod 700 ."));
    ASSERT_TRUE(test::processEventsUntil([&] { return m_delegate->count(QUrl::fromLocalFile(m_package)) > 0; }));

    writeSentinelAndWait(QStringLiteral("sentinel"));
    m_presenter->stopPresenting();

    // Counted over all reasons first: 1 here and 1 as an appearance below leave no room for a
    // further change report.
    EXPECT_EQ(m_delegate->count(newFile), 1);
    EXPECT_EQ(m_delegate->count(MxSyncPresenter::kReasonSubitemDidAppear, newFile), 1);
    EXPECT_EQ(m_delegate->count(MxSyncPresenter::kReasonSubitemDidChange, url(QStringLiteral("info.json"))), 1);
    EXPECT_EQ(m_delegate->count(MxSyncPresenter::kReasonItemDidChange, QUrl::fromLocalFile(m_package)), 1);
    // The new 0.dat, info.json, the package folder and the sentinel make 4, so nothing else was
    // reported.
    EXPECT_EQ(m_delegate->reports().size(), 4);
    EXPECT_EQ(m_log->countExactly(MxLogLevel_debug, QStringLiteral("#sync #presenter ✨ New subitem: 0.dat")), 1);
    EXPECT_EQ(m_log->countExactly(MxLogLevel_debug, QStringLiteral("#sync #presenter 📄 Subitem changed: info.json")), 1);
    EXPECT_EQ(m_log->countExactly(MxLogLevel_debug, QStringLiteral("#sync #presenter 📁 Folder changed")), 1);
    EXPECT_EQ(m_log->countExactly(MxLogLevel_debug, QStringLiteral("#sync #presenter Stopped presenting")), 1);

    // Reduces the reports to their distinct threads. One id that is not the test's own means that
    // a single other thread made them all.
    const std::set<std::thread::id> threads = [&] {
        std::set<std::thread::id> ids;
        for (const Report &report : m_delegate->reports())
            ids.insert(report.thread);
        return ids;
    }();
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(MxSyncPresenterTest, OwnWritesAndTemporaryFilesAreNeverReported)
{
    m_presenter->startPresenting();

    ownAtomicWrite(QStringLiteral("transactions/mine/1/0.dat"), "first"); // also creates two folders
    ownAtomicWrite(QStringLiteral("transactions/mine/1/1.dat"), "second");
    ownAtomicWrite(QStringLiteral("info.json"), "{\"a\":1}");
    // The target is itself a hidden file here, so its temporary file starts with two dots.
    ownAtomicWrite(QStringLiteral(".info.json"), "{\"a\":1}");
    // Someone else's temporary file of an atomic write, left behind.
    runShell(QStringLiteral("printf t > transactions/other/1/.0.dat.k2j4.tmp"));

    writeSentinelAndWait(QStringLiteral("sentinel"));
    m_presenter->stopPresenting();

    // Five files and two folders were made before the sentinel, and still the sentinel is the only
    // report.
    ASSERT_EQ(m_delegate->reports().size(), 1);
    EXPECT_EQ(m_delegate->reports().front().url, url(QStringLiteral("assets/sentinel")));
}

// Another writer's atomic writes (this program's writer, in another
// process): a new file is linked into place complete and closed under the
// name of its unnamed file, a replaced one renamed over the old. Each is
// reported once, by its own name, and nothing else is.
TEST_F(MxSyncPresenterTest, ReportsAnotherWritersAtomicWritesOnceByTheirNames)
{
    m_presenter->startPresenting();
    writeSentinelAndWait(QStringLiteral("watching")); // the folders are watched now
    // Written by the test process but without the own-write bracket, so the presenter has to treat
    // it like a stranger's file.
    ASSERT_TRUE(writeFileAtomically(path(QStringLiteral("transactions/other/1/0.dat")), "first"));
    ASSERT_TRUE(writeFileAtomically(path(QStringLiteral("info.json")), "{\"b\":2}"));

    writeSentinelAndWait(QStringLiteral("sentinel"));
    m_presenter->stopPresenting();

    EXPECT_EQ(m_delegate->count(MxSyncPresenter::kReasonSubitemDidAppear, url(QStringLiteral("transactions/other/1/0.dat"))), 1);
    EXPECT_EQ(m_delegate->count(MxSyncPresenter::kReasonSubitemDidChange, url(QStringLiteral("info.json"))), 1);
    // The list keeps duplicates, so a second report of a file, or one under a temporary name,
    // would break the comparison. It is sorted because only the set of names matters here, not
    // their order.
    QStringList reported;
    for (const Report &report : m_delegate->reports())
        reported.append(report.url.toLocalFile().mid(m_package.size() + 1));
    reported.sort();
    EXPECT_EQ(reported, (QStringList{QStringLiteral("assets/sentinel"), QStringLiteral("assets/watching"),
                                     QStringLiteral("info.json"), QStringLiteral("transactions/other/1/0.dat")}));
}

TEST_F(MxSyncPresenterTest, FindsFilesThatArriveWithTheirFolders)
{
    m_presenter->startPresenting();

    // The file may be complete before the watch of its folder exists.
    runShell(QStringLiteral("mkdir -p transactions/third/2/1 && printf x > transactions/third/2/1/5.dat "
                            "&& mkdir -p assets/third/1 && mv transactions/third/2/1/5.dat assets/third/1/0.dat"));
    // 5.dat is moved away before the shell exits, so whether it is noticed in its first place
    // depends on timing and is left unchecked.
    ASSERT_TRUE(test::processEventsUntil([&] { return m_delegate->count(url(QStringLiteral("assets/third/1/0.dat"))) > 0; }));
    ASSERT_TRUE(test::processEventsUntil([&] { return m_delegate->count(url(QStringLiteral("transactions/third"))) > 0; }));

    // A folder moved in whole, with its files.
    const QString outside = m_temp.path() + QStringLiteral("/incoming");
    // Built beside the package in the same temporary folder, so that mv is a plain rename: the
    // folder appears in one step with 1/7.dat already in it, and the file has no event of its own.
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/1")));
    QFile file(outside + QStringLiteral("/1/7.dat"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    runShell(QStringLiteral("mv '%1' transactions/fourth").arg(outside));
    ASSERT_TRUE(test::processEventsUntil([&] { return m_delegate->count(url(QStringLiteral("transactions/fourth/1/7.dat"))) > 0; }));

    m_presenter->stopPresenting();
    // A folder found twice, for instance by its event and again by a listing, would count 2 here.
    EXPECT_EQ(m_delegate->count(MxSyncPresenter::kReasonSubitemDidAppear, url(QStringLiteral("transactions/third"))), 1);
    EXPECT_EQ(m_delegate->count(MxSyncPresenter::kReasonSubitemDidAppear, url(QStringLiteral("transactions/fourth"))), 1);
    EXPECT_EQ(m_delegate->count(MxSyncPresenter::kReasonSubitemDidAppear, url(QStringLiteral("transactions/fourth/1/7.dat"))), 1);
}

TEST_F(MxSyncPresenterTest, IsSilentWhenStoppedAndOnlyLogsWithoutDelegate)
{
    m_presenter->startPresenting();
    m_presenter->stopPresenting();
    EXPECT_FALSE(m_presenter->isPresenting());
    runShell(QStringLiteral("printf x > transactions/other/1/0.dat"));

    // Started again, the presenter takes the package as it now is.
    m_presenter->startPresenting();
    writeSentinelAndWait(QStringLiteral("sentinel"));
    // Only the sentinel: 0.dat was written while the presenter was stopped, and the restart takes
    // it as already present.
    ASSERT_EQ(m_delegate->reports().size(), 1);

    m_presenter->setDelegate({});
    runShell(QStringLiteral("printf x > transactions/other/1/1.dat"));
    // Without a delegate the log line is the only sign that the change was seen, so the wait is on
    // that.
    ASSERT_TRUE(test::processEventsUntil([&] { return m_log->countExactly(MxLogLevel_debug, QStringLiteral("#sync #presenter ✨ New subitem: 1.dat")) > 0; }));
    m_presenter->stopPresenting();
    EXPECT_EQ(m_delegate->reports().size(), 1);
}

TEST_F(MxSyncPresenterTest, MayBeStoppedAndStartedFromItsOwnReport)
{
    // A weak pointer, because the hook lives in the delegate, which the fixture holds to the end.
    // A strong one would keep the presenter alive past the reset in TearDown if an assertion ended
    // the test early.
    std::weak_ptr<MxSyncPresenter> presenter = m_presenter;
    m_delegate->onReport = [presenter](const QString &) {
        // This stop runs on the presenter's reporting thread, so a stop that waited for that
        // thread to end would never return.
        if (const auto strong = presenter.lock())
            strong->stopPresenting();
    };
    m_presenter->startPresenting();
    runShell(QStringLiteral("printf x > assets/first"));
    ASSERT_TRUE(test::processEventsUntil([&] { return !m_presenter->isPresenting(); }));
    // The presenter can count as stopped while the hook is still running. The stored report shows
    // that the hook has returned, so it may be replaced below.
    ASSERT_TRUE(test::processEventsUntil([&] { return m_delegate->reports().size() == 1; }));

    m_delegate->onReport = nullptr;
    m_presenter->startPresenting();
    writeSentinelAndWait(QStringLiteral("sentinel"));
    m_presenter->stopPresenting();
    // The file from before the stop and the sentinel after the restart.
    EXPECT_EQ(m_delegate->reports().size(), 2);
}

TEST_F(MxSyncPresenterTest, ReportsTheDeletionOfThePackageOnce)
{
    m_presenter->startPresenting();
    // The shell starts inside the package, so it steps out before removing it.
    runShell(QStringLiteral("cd .. && rm -rf '%1'").arg(QFileInfo(m_package).fileName()));
    ASSERT_TRUE(test::processEventsUntil([&] { return m_delegate->count(MxSyncPresenter::kReasonDeletion, QUrl::fromLocalFile(m_package)) > 0; }));
    m_presenter->stopPresenting();

    EXPECT_EQ(m_delegate->count(MxSyncPresenter::kReasonDeletion, QUrl::fromLocalFile(m_package)), 1);
    EXPECT_EQ(m_log->countExactly(MxLogLevel_userWarn, QStringLiteral("Sync folder has been deleted.")), 1);
    // Removing the contents may bring reports of its own first; the deletion has to be the last
    // one.
    EXPECT_EQ(m_delegate->reports().back().reason, MxSyncPresenter::kReasonDeletion);
}

TEST_F(MxSyncPresenterTest, RecoversFromAnOverflowingEventQueue)
{
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    // Text that is no number gives 0, which skips the test as well.
    const int limit = limitFile.readAll().trimmed().toInt();
    if (limit <= 0 || limit > 100000)
        GTEST_SKIP() << "inotify queue limit " << limit << " is too large to overflow here";

    // The first report blocks the presenter's thread until the burst is over,
    // so the kernel queue fills up behind it.
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool gateOpen = false;
    m_delegate->onReport = [&](const QString &) {
        // Once the gate is open the condition holds at once, so later reports pass through without
        // waiting.
        std::unique_lock locker(gateLock);
        gateChanged.wait(locker, [&] { return gateOpen; });
    };
    // Made before the start, so the files of the burst land in a folder that was already there.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("burst"))));
    m_presenter->startPresenting();
    runShell(QStringLiteral("printf x > assets/first"));

    // With a limit of 16384 this makes 17384 files and about 34768 events, well beyond what the
    // queue can hold.
    const int fileCount = limit + 1000; // two events each: created, closed
    runShell(QStringLiteral("cd burst && i=0; while [ $i -lt %1 ]; do : > f$i; i=$((i+1)); done").arg(fileCount));
    {
        // Set under the mutex the hook waits with, so the change cannot slip in between its check
        // and its sleep and be missed.
        std::lock_guard locker(gateLock);
        gateOpen = true;
    }
    gateChanged.notify_all();

    // Shows that the queue really overflowed; without that, the check of the files below would
    // prove nothing about recovery.
    ASSERT_TRUE(test::processEventsUntil([&] {
        return m_log->count(MxLogLevel_warning, QStringLiteral("#sync #presenter Too many changes at once")) > 0;
    }));
    // The rescan may still be listing: put the sentinel in a folder that it
    // lists after "burst" (folders go in name order), so that its report
    // comes after every report of the burst either way.
    runShell(QStringLiteral("mkdir zz && printf s > zz/sentinel"));
    ASSERT_TRUE(test::processEventsUntil([&] { return m_delegate->count(url(QStringLiteral("zz/sentinel"))) > 0; }));
    m_presenter->stopPresenting();

    // A set, because the question here is whether each file was reported at all, not how often.
    std::set<QString> reported;
    for (const Report &report : m_delegate->reports())
        reported.insert(report.url.toLocalFile());
    for (int i = 0; i < fileCount; ++i) {
        if (!reported.count(path(QStringLiteral("burst/f%1").arg(i)))) {
            ADD_FAILURE() << "burst/f" << i << " was never reported";
            // One missing name is enough to fail; thousands more would only flood the output.
            break;
        }
    }
}

TEST_F(MxSyncPresenterTest, ReportsAWriterAsFinishedOnlyWhenItIsDone)
{
    std::function<void()> reacquire;
    // The presenter is never started in this test. It hands the writer a callback for the end of
    // the writing, which is kept here so that the test decides when the writer is done.
    m_presenter->relinquishPresentedItem([&](const std::function<void()> &reacquirer) { reacquire = reacquirer; });
    EXPECT_EQ(m_log->countExactly(MxLogLevel_debug, QStringLiteral("#sync #presenter Relinquishing to writer")), 1);
    EXPECT_TRUE(m_delegate->reports().isEmpty());

    reacquire();
    EXPECT_EQ(m_log->countExactly(MxLogLevel_debug, QStringLiteral("#sync #presenter Writer finished, resuming")), 1);
    // The report belongs to the end of the writing: the list was still empty while the callback
    // was outstanding.
    ASSERT_EQ(m_delegate->reports().size(), 1);
    EXPECT_EQ(m_delegate->reports().front().reason, MxSyncPresenter::kReasonRelinquish);
    EXPECT_EQ(m_delegate->reports().front().url, QUrl::fromLocalFile(m_package));

    m_presenter->relinquishPresentedItem([&](const std::function<void()> &reacquirer) { reacquire = reacquirer; });
    // The stored callback now outlives the presenter, so it must neither keep it alive nor touch
    // it once it is gone.
    m_presenter.reset();
    reacquire(); // the presenter is gone: nothing happens
    EXPECT_EQ(m_delegate->reports().size(), 1);
}

} // namespace
} // namespace kelvara
