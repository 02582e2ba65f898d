/*
 * Checks the two points at which opening a library stops to wait for the user: for the password of
 * an encrypted package, and for files a sync client has not delivered. Two fixtures bring a
 * library to each point through the document controller and count how often the user was asked.
 * The tests then answer by unlocking, cancelling or ending the wait, process events, and look at
 * the announced states and the log. In either case the load must go on once or the library must
 * close, and an expected error alert has to leave the queue before the test ends.
 */
#include "core/foundation/logging/MxLogger.h"
#include "core/library/ErrorPresentation.h"
#include "core/library/LibraryStateObservation.h"
#include "core/library/LibraryUnlockError.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/library/LibraryUnlock.h"
#include "core/storage/LibraryReadme.h"
#include "LibraryOpeningSupport.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"
#include "support/storage/FakeUbiquityService.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <vector>

namespace kelvara {
namespace {

using storagetest::FakeUbiquityService;
using storagetest::ScopedUbiquityService;

// The states a library announces.
struct StateLog
{
    // Keeps the new states alone, so count() tells how often a state was announced. That catches a
    // ready that came and went, which a look at the current state would miss.
    explicit StateLog(const std::shared_ptr<Library> &library)
        : observation(library, [this](LibraryState state, LibraryState) { states.push_back(state); })
    {
    }
    int count(LibraryState state) const { return int(std::count(states.begin(), states.end(), state)); }

    std::vector<LibraryState> states;
    LibraryStateObservation observation;
};

// A password as the entry hands it over: on a worker thread.
Result<void> unlockOnWorker(Library &library, const QString &password)
{
    // get() blocks the calling thread until the answer is there, so main-thread events queued by
    // unlock() run later, when the test processes them. The reference to the library stays valid
    // for the same reason.
    return std::async(std::launch::async, [&library, password] { return unlock(library, password); }).get();
}

void expectUnlockError(const Result<void> &result, LibraryUnlockError expected)
{
    // An ASSERT in a helper leaves just the helper. It is needed here because the lines below read
    // error(), which a successful result does not have.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, kLibraryUnlockErrorDomain);
    EXPECT_EQ(result.error().code, int(expected));
}

// An encrypted library opened by the document controller, waiting for its
// password (the unlock hook was asked once).
struct LockedOpening
{
    // Returns once the hook has been asked, so a test starts with the load already stopped at the
    // password. The hook must be in the services before open() is called, as the library is made
    // with them.
    LockedOpening()
    {
        harness.services.unlockLibrary = [this](Library &) { ++asks; };
        library = harness.open(package.url()).library;
        EXPECT_TRUE(library);
        EXPECT_TRUE(test::processEventsUntil([this] { return asks == 1; }));
    }

    test::EncryptedPackage package;
    test::OpeningHarness harness;
    // Declared after the package and the harness, so this reference is dropped before either of
    // them is destroyed.
    std::shared_ptr<Library> library;
    int asks = 0;
};

TEST(LibraryUnlock, WrongPasswordsKeepItLockedAndTheRightOneLoadsItOnce)
{
    LockedOpening locked;
    ASSERT_TRUE(locked.library);
    Library &library = *locked.library;
    test::LogRecorder log;

    // Each failed try must leave the encryption record pending and the storage without a key, so
    // that the next try starts from the same point.
    for (const QString &wrong : {QStringLiteral("correct horse "), QStringLiteral("Correct horse")}) {
        SCOPED_TRACE(wrong.toStdString());
        expectUnlockError(unlockOnWorker(library, wrong), LibraryUnlockError::wrongPassword);
        EXPECT_TRUE(library.pendingEncryption());
        EXPECT_FALSE(library.storage()->encryptionKey());
    }
    // Gives a load wrongly queued by a failed try the chance to run; without this the state check
    // below could not notice it.
    test::processPostedEvents();
    EXPECT_EQ(library.libraryState(), LibraryState::initializing);
    EXPECT_FALSE(library.moc());

    EXPECT_TRUE(unlockOnWorker(library, test::EncryptedPackage::password()).ok());
    EXPECT_FALSE(library.pendingEncryption());
    EXPECT_TRUE(library.storage()->encryptionKey());
    // unlock() has returned already, but the rest of the load runs through the event loop, so
    // ready has to be waited for.
    ASSERT_TRUE(test::processEventsUntil([&] { return library.isReady(); }));

    // A password given again finds nothing to unlock; the load went on once.
    expectUnlockError(unlock(library, test::EncryptedPackage::password()), LibraryUnlockError::notLocked);
    // Runs whatever the second call might have queued before the log is counted, so a second load
    // would show as 2.
    test::processPostedEvents();
    EXPECT_EQ(log.countExactly(MxLogLevel_user, QStringLiteral("Loading library contents")), 1);
    EXPECT_EQ(locked.asks, 1);
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("mxPresenError")), 0);
}

// The user cancels while the right password is being checked: the close
// comes first, and the accepted password does not load the library.
TEST(LibraryUnlock, CancelClosesTheLibraryAndAPasswordAcceptedMeanwhileDoesNotLoadIt)
{
    LockedOpening locked;
    ASSERT_TRUE(locked.library);
    Library &library = *locked.library;
    StateLog states(locked.library);
    test::LogRecorder log;

    // The cancel comes first, yet the password is still accepted and unlock() reports success. It
    // is the continuation that sees the closing state and stops, which the log line below
    // confirms.
    cancelUnlock(library);
    EXPECT_TRUE(unlockOnWorker(library, test::EncryptedPackage::password()).ok());
    const QString skipped =
        QStringLiteral("#lib ") + library.logLabel() + QStringLiteral(" unlocked after closing began, load not continued");
    ASSERT_TRUE(test::processEventsUntil([&] { return log.contains(skipped); }));
    ASSERT_TRUE(test::processEventsUntil([&] { return states.count(LibraryState::closed) == 1; }));
    // Closed has been announced once; this lets a late ready or a second closed arrive before the
    // counts are checked.
    test::processPostedEvents();
    EXPECT_EQ(states.count(LibraryState::ready), 0);
    EXPECT_EQ(states.count(LibraryState::closed), 1);
    EXPECT_FALSE(library.moc());
    EXPECT_EQ(log.countExactly(MxLogLevel_user, QStringLiteral("Library unlock cancelled by user")), 1);
    EXPECT_EQ(log.countExactly(MxLogLevel_info, QStringLiteral("#lib unlock cancelled by user")), 1);
    EXPECT_EQ(log.countExactly(MxLogLevel_user, QStringLiteral("Loading library contents")), 0);
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("mxPresenError")), 0); // no error alert
}

// Covers both reasons unlock() can fail apart from the password. Without a pending record it
// answers notLocked and changes nothing; with a record but no storage it answers noStorage,
// reports the database error and closes the library.
TEST(LibraryUnlock, WithoutARecordNothingHappensAndWithoutStorageTheLoadFails)
{
    const test::EncryptedPackage package;
    // The record comes from a real encrypted package, so the right password fits it and the
    // missing storage is what remains to fail.
    const std::optional<SyncEncryptionInfo> record = package.storage->readInfo().value().encryption;
    ASSERT_TRUE(record);
    // Made directly and not opened from a package, which is why it has no storage.
    const std::shared_ptr<Library> library = Library::create();
    StateLog states(library);
    test::LogRecorder log;

    expectUnlockError(unlock(*library, test::EncryptedPackage::password()), LibraryUnlockError::notLocked);
    test::processPostedEvents();
    EXPECT_EQ(library->libraryState(), LibraryState::initializing);

    library->setPendingEncryption(record);
    expectUnlockError(unlockOnWorker(*library, test::EncryptedPackage::password()), LibraryUnlockError::noStorage);
    EXPECT_TRUE(log.messages(MxLogLevel_error)
                    .contains(QStringLiteral("#lib ") + library->logLabel() + QStringLiteral(" no storage during unlock")));
    ASSERT_TRUE(test::processEventsUntil([&] { return states.count(LibraryState::closed) == 1; }));
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("mxPresenError: ")), 1);
    EXPECT_TRUE(log.warnings().contains(QStringLiteral("mxPresenError: DocumentReadError.internalDatabase")));
    // No alert presenter here: the queued alert is dropped, not left for the next test.
    ASSERT_TRUE(test::processEventsUntil([] { return ErrorAlertQueue::shared().pendingCount() == 0; }));
}

// A library in a folder that a sync client keeps, opened by the document
// controller: its first round finds a file the client has not delivered and
// asks for the wait (the download hook, answering `shown`).
struct WaitingOpening
{
    explicit WaitingOpening(bool shown = true)
    {
        // The marker goes beside the package, in the folder that holds it: for a package at
        // /a/b/Test it would be /a/b/.stfolder. It has to be there before open(), as does the
        // status set next.
        QDir(QFileInfo(package.folder.path()).absolutePath()).mkdir(QStringLiteral(".stfolder")); // Syncthing's
        drive->setStatus(readme(), UbiquityItemStatus::notDownloaded);
        harness.services.showICloudDownloadDialog = [this, shown](Library &) {
            ++waits;
            return shown;
        };
        library = harness.open(package.url()).library;
        EXPECT_TRUE(library);
        // The hook is called from the first sync round, which needs the event loop; when this
        // returns, the library is waiting or, with shown false, on its way to fail.
        EXPECT_TRUE(test::processEventsUntil([this] { return waits == 1; }));
    }

    QString readme() const { return package.folder.filePath(kLibraryReadmeFileName); }

    test::Package package;
    std::shared_ptr<FakeUbiquityService> drive = std::make_shared<FakeUbiquityService>();
    // Built from drive, so drive must stay declared above it. The harness and the library come
    // after it and are destroyed first, while the fake service is still in place.
    ScopedUbiquityService scopedDrive{drive};
    test::OpeningHarness harness;
    std::shared_ptr<Library> library;
    int waits = 0;
};

// The wait ends when every file is there or its time limit passed; either
// way the load goes on, and what is missing comes with a later round.
TEST(LibraryPackageFiles, TheLoadGoesOnWhenTheWaitEndsWithEveryFileThereOrNot)
{
    for (const bool arrived : {true, false}) {
        SCOPED_TRACE(arrived ? "every file arrived" : "a file still missing after the time limit");
        // Made anew in each pass, because a library that got ready cannot go back to waiting.
        WaitingOpening waiting;
        ASSERT_TRUE(waiting.library);
        Library &library = *waiting.library;
        test::processPostedEvents();
        EXPECT_EQ(library.libraryState(), LibraryState::initializing);
        // In the other pass the readme stays undelivered, and the library must get ready all the
        // same.
        if (arrived)
            waiting.drive->setStatus(waiting.readme(), UbiquityItemStatus::current);
        // Starts after the opening, so the counts below cover just what follows the end of the
        // wait.
        test::LogRecorder log;

        packageFilesArrived(library);
        EXPECT_TRUE(log.contains(QStringLiteral("#lib Sync folder download complete, finishing library load")));
        ASSERT_TRUE(test::processEventsUntil([&] { return library.isReady(); }));
        EXPECT_EQ(waiting.waits, 1);
        EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("mxPresenError")), 0);

        // The next round does the first set-up the waiting round left out;
        // the load has ended already and does not end again.
        library.sync()->triggerSyncImmediate(kSyncReasonManual);
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return log.contains(QStringLiteral("Library initial setup complete")); }));
        // Lets anything the second round queued run first, so that a second end of the load would
        // be counted below.
        test::processPostedEvents();
        EXPECT_EQ(log.countExactly(MxLogLevel_info, QStringLiteral("#startup Library state set to ready")), 1);
        EXPECT_TRUE(library.isReady());
    }
}

TEST(LibraryPackageFiles, ACancelledOrFailedWaitClosesTheLibraryWhichNeverGetsReady)
{
    WaitingOpening waiting;
    ASSERT_TRUE(waiting.library);
    StateLog states(waiting.library);
    test::LogRecorder log;

    cancelPackageFilesWait(*waiting.library);
    ASSERT_TRUE(test::processEventsUntil([&] { return states.count(LibraryState::closed) == 1; }));
    test::processPostedEvents();
    EXPECT_EQ(states.count(LibraryState::ready), 0);
    EXPECT_EQ(states.count(LibraryState::closed), 1);
    // Copied into a local list because the iterator found below points into it, and begin() and
    // end() must belong to the same list.
    const QList<test::LogEntry> notes = log.entries();
    const auto note = std::find_if(notes.begin(), notes.end(), [](const test::LogEntry &entry) {
        return entry.message == QStringLiteral("Sync folder download cancelled, closing library");
    });
    // Has to stop the test when nothing was found, since the next lines dereference the iterator.
    ASSERT_NE(note, notes.end());
    EXPECT_EQ(note->level, MxLogLevel_user);
    // The note carries the help page as its user info, so the URL is compared as a QUrl inside a
    // QVariant, not as text.
    EXPECT_EQ(note->userInfo, QVariant(QUrl(helpURL(QStringLiteral("icloud")))));
    EXPECT_TRUE(log.contains(QStringLiteral("#lib Sync folder download cancelled by user")));
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("mxPresenError")), 0);
}

// The hook answers false here, so no one could ever end the wait. The load must then fail by
// itself, with one alert, and close the library instead of staying at initializing.
TEST(LibraryPackageFiles, AWaitThatCannotBeShownEndsTheLoadWithTheDatabaseError)
{
    // Made before the opening, because the fixture's constructor already processes events and the
    // error may be logged in there.
    test::LogRecorder log;
    WaitingOpening waiting(false);
    ASSERT_TRUE(waiting.library);
    ASSERT_TRUE(test::processEventsUntil([&] { return waiting.library->libraryState() == LibraryState::closed; }));
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("mxPresenError: ")), 1);
    EXPECT_TRUE(log.warnings().contains(QStringLiteral("mxPresenError: DocumentReadError.internalDatabase")));
    // The alert queue is shared by the process, so it has to be empty before the next test counts
    // on it.
    ASSERT_TRUE(test::processEventsUntil([] { return ErrorAlertQueue::shared().pendingCount() == 0; }));
}

} // namespace
} // namespace kelvara
