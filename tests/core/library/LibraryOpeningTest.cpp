/*
 * Opens packages through the document controller and follows what happens around a library: its
 * recent entry, its modules and windows, its refusal, rescue or unlocking, and its close. The
 * harness supplies services and dialogs that a test can replace, so that an offer or a password
 * step is recorded or answered without a user. An opening ends through a completion block, but a
 * library can be handed out before it is ready and some work follows through posted events, which
 * is why the tests wait or process events before they look. Refused openings must leave no current
 * document, no current library and no opening in progress.
 */
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/DocumentReadError.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryWindows.h"
#include "core/library/RecentLibraries.h"
#include "core/library/SealedTransactions.h"
#include "core/foundation/environment/AppWebsite.h"
#include "LibraryOpeningSupport.h"
#include "support/LogRecorder.h"
#include "support/library/RecordingWindowController.h"
#include "support/Printers.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// The tests read this entry directly; it holds the URL of the library last asked for as a fully
// encoded string.
const QString kLastOpenKey = QStringLiteral("MVPrefLastOpenDocumentURL");

TEST(LibraryOpening, OpensOneLibraryAtATimeAndRefusesARequestWhileOpening)
{
    test::Package a(QStringLiteral("0workspace00000000000000a1"));
    test::Package b(QStringLiteral("0workspace00000000000000b1"));
    test::OpeningHarness harness;
    test::LogRecorder log;
    RecentLibraries recent(UserDefaults::standard());
    // The list is kept in the user defaults shared by the process, so entries of other tests are
    // dropped before the exact comparison below.
    recent.clear();

    const std::shared_ptr<Library> first = harness.openReady(a.url());
    ASSERT_TRUE(first);
    EXPECT_EQ(UserDefaults::standard().value(kLastOpenKey).toString(), a.url().toString(QUrl::FullyEncoded));
    EXPECT_EQ(recent.urls(), QList<QUrl>{a.url()});
    EXPECT_EQ(CurrentLibrarySlot::current(), first);
    ASSERT_TRUE(harness.importModule);
    // Once the library is ready the queue runs, with up to four operations at a time.
    EXPECT_FALSE(harness.importModule->queue.isSuspended());
    EXPECT_EQ(harness.importModule->queue.maxConcurrentOperationCount(), 4);
    EXPECT_TRUE(log.contains(QStringLiteral("#startup Import module started, maxConcurrent=4")));

    bool secondCompleted = false, refusedCompleted = false;
    std::shared_ptr<Library> second;
    // Asked for while the first library is still open, so the controller has to close that one
    // before it makes the second.
    harness.controller().openDocument(b.url(), true,
                                      [&](const std::shared_ptr<Library> &library, bool alreadyOpen,
                                          const std::optional<PresentableError> &error) {
                                          EXPECT_FALSE(alreadyOpen);
                                          EXPECT_FALSE(error);
                                          second = library;
                                          secondCompleted = true;
                                      });
    // The preference names B as soon as its request is accepted.
    EXPECT_EQ(UserDefaults::standard().value(kLastOpenKey).toString(), b.url().toString(QUrl::FullyEncoded));
    EXPECT_EQ(harness.controller().currentlyOpening(), 1);
    // The block takes whatever arguments it is given, since it must not be called at all: the
    // refusal is told by the log alone.
    harness.controller().openDocument(a.url(), true, [&](auto &&...) { refusedCompleted = true; });
    EXPECT_TRUE(log.warnings().contains(QStringLiteral("#open Cannot open ") + a.url().toString()
                                        + QStringLiteral(" because another opening process is currently happening.")));

    // Completion and readiness are awaited together, because the completion block alone doesn't
    // show that the load has ended.
    ASSERT_TRUE(test::processEventsUntil([&] { return secondCompleted && second && second->isReady(); }));
    EXPECT_EQ(first->libraryState(), LibraryState::closed);
    EXPECT_EQ(harness.controller().currentDocument(), second);
    EXPECT_EQ(harness.controller().currentlyOpening(), 0);
    // The instance numbers are consecutive, so the refused request for the first package made no
    // library in between.
    EXPECT_EQ(second->libInstanceCount(), first->libInstanceCount() + 1);
    // B, read, comes first.
    EXPECT_EQ(recent.urls(), (QList<QUrl>{b.url(), a.url()}));
    // A closed before B was made.
    const QStringList lines = log.messages();
    const qsizetype closedA = test::lineStartingWith(lines, QStringLiteral("#lib ") + first->logLabel() + QStringLiteral(" did close"));
    const qsizetype madeB = test::lineStartingWith(lines, QStringLiteral("#lib init ") + second->logLabel());
    // The helper returns -1 for a line it doesn't find, and -1 would be smaller than the index of
    // the other line. Without this check a close that was never logged would pass as an early one.
    ASSERT_GE(closedA, 0);
    EXPECT_LT(closedA, madeB);

    // A completion of the refused request could still be in the event queue, so it gets its chance
    // to arrive before its absence is checked.
    test::processPostedEvents();
    EXPECT_FALSE(refusedCompleted);
}

TEST(LibraryOpening, TheControllerHoldsTheModulesOfItsLibraryUntilItsCloseEnds)
{
    test::Package package(QStringLiteral("0workspace00000000000000c1"));
    test::OpeningHarness harness;
    // The test keeps the library itself alive to the end, so what disappears at the close does so
    // because of the close and not because the library was destroyed.
    const std::shared_ptr<Library> library = harness.openReady(package.url());
    ASSERT_TRUE(library);

    // Held weakly, so that the test doesn't keep the registry alive and the expiry below shows
    // that the controller has let go of it.
    const std::weak_ptr<LibraryModuleRegistry> modules = harness.controller().modules();
    ASSERT_FALSE(modules.expired());
    EXPECT_EQ(LibraryModuleRegistry::of(*library), modules.lock());
    EXPECT_EQ(importModuleOf(*library).get(), harness.importModule);
    // The library hands out a plain pointer into the import module. It has to become null with the
    // close, as checked at the end, because the module it points into is then gone.
    EXPECT_EQ(library->importQueue(), &harness.importModule->queue);

    bool closed = false;
    // The block runs when the close has ended, which may be after this call returns.
    harness.controller().closeAllDocuments([&closed] { closed = true; });
    ASSERT_TRUE(test::processEventsUntil([&] { return closed; }));
    EXPECT_EQ(library->libraryState(), LibraryState::closed);
    EXPECT_FALSE(harness.controller().modules());
    EXPECT_TRUE(modules.expired());
    EXPECT_FALSE(LibraryModuleRegistry::of(*library));
    EXPECT_EQ(library->importQueue(), nullptr);
}

TEST(LibraryOpening, TheControllerHoldsTheWindowsOfItsLibraryUntilItsCloseEnds)
{
    test::Package package(QStringLiteral("0workspace00000000000000c2"));
    test::OpeningHarness harness;
    // The recorder shares its list of steps, so the list can still be read after the window
    // controller has been destroyed.
    std::shared_ptr<QStringList> steps;
    harness.services.makeWindowController = [&steps](Library &, LibraryWindowKind) {
        auto made = std::make_unique<test::RecordingWindowController>();
        steps = made->steps;
        return made;
    };
    const std::shared_ptr<Library> library = harness.openReady(package.url());
    ASSERT_TRUE(library);

    const std::weak_ptr<LibraryWindows> windows = harness.controller().windows();
    ASSERT_FALSE(windows.expired());
    EXPECT_EQ(LibraryWindows::of(*library), windows.lock());
    EXPECT_EQ(windows.lock()->windowControllers().size(), 1u);
    ASSERT_TRUE(steps);
    // Compared whole: by the time the library is ready its window has been shown once and nothing
    // else has been asked of it.
    EXPECT_EQ(*steps, QStringList{QStringLiteral("showWindow")});

    bool closed = false;
    harness.controller().closeAllDocuments([&closed] { closed = true; });
    ASSERT_TRUE(test::processEventsUntil([&] { return closed; }));
    EXPECT_FALSE(harness.controller().windows());
    EXPECT_TRUE(windows.expired());
    EXPECT_FALSE(LibraryWindows::of(*library));
    // Read after the windows object has expired, so the window was closed before its controller
    // was let go.
    EXPECT_EQ(steps->last(), QStringLiteral("closeWindow"));
}

TEST(LibraryOpening, ReadRefusalsCarryTheirErrorsAndHandledOnesAreNotShown)
{
    const auto damageInfo = [](test::Package &package) { package.folder.put(QStringLiteral("info.json"), "{ not json"); };
    // The backup has to go as well, or the load would restore the info file from it and no refusal
    // would follow.
    const auto removeBackup = [](test::Package &package) { QFile::remove(package.folder.filePath(QStringLiteral(".info.json"))); };
    // Each row damages a fresh package in one way and names the error that must come back. A
    // negative code isn't compared. Rows in the Cocoa domain carry the code for a cancel by the
    // user, because another offer takes the place of the alert: migration for the earlier marker,
    // rescue for lost info with transactions left.
    const struct {
        const char *name;
        std::function<void(test::Package &)> damage;
        QString domain;
        int code;
        QString recovery;    // the text the alert shows below the description
        QString asked;       // what the dialogs were asked afterwards (start)
        bool migrationOffered;
    } rows[] = {
        {"newer API version",
         [](test::Package &p) { test::rewriteInfo(*p.storage, [](SyncInfoFile &info) { info.apiVersion = 6; }); },
         QString::fromLatin1(DocumentReadError::kDomain), 2, lc(QStringLiteral("library.error.newerVersionRequired.recovery")),
         QString(), false},
        {"another workspace type",
         [](test::Package &p) { test::rewriteInfo(*p.storage, [](SyncInfoFile &info) { info.workspaceType = QStringLiteral("kelvara1"); }); },
         QString::fromLatin1(DocumentReadError::kDomain), 1, QString(), QString(), false},
        {"empty workspace id",
         [](test::Package &p) { test::rewriteInfo(*p.storage, [](SyncInfoFile &info) { info.workspaceId.clear(); }); },
         QString::fromLatin1(DocumentReadError::kDomain), 1, QString(), QString(), false},
        {"the earlier product's marker",
         [](test::Package &p) { p.folder.put(QStringLiteral("Database.sqlite"), "SQLite format 3"); },
         QString::fromLatin1(kCocoaErrorDomain), kUserCancelledErrorCode, QString(), QString(), true},
        {"damaged info file and backup, transactions present",
         [&](test::Package &p) {
             damageInfo(p);
             removeBackup(p);
             // The transaction is what makes a rescue worth offering. The next row has the same
             // damage without it and ends in the plain JSON error.
             p.folder.put(QStringLiteral("transactions/0client0000000000000000001/1/0.dat"), "{}");
         },
         QString::fromLatin1(kCocoaErrorDomain), kUserCancelledErrorCode, QString(),
         QStringLiteral("offerLibraryRescue "), false},
        {"damaged info file and backup, nothing else",
         [&](test::Package &p) {
             damageInfo(p);
             removeBackup(p);
         },
         QStringLiteral("JsonError"), -1, QString(), QString(), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::Package package;
        row.damage(package);
        test::OpeningHarness harness;
        QList<QUrl> migrated;
        // Records the URL instead of migrating, so the row can tell whether the migration was
        // offered.
        harness.services.migrateEarlierLibrary = [&migrated](const QUrl &url) { migrated.append(url); };
        test::LogRecorder log;

        const test::Opening opening = harness.open(package.url());
        ASSERT_TRUE(opening.error);
        EXPECT_FALSE(opening.library);
        EXPECT_EQ(opening.error->domain, row.domain);
        if (row.code >= 0) {
            EXPECT_EQ(opening.error->code, row.code);
        }
        EXPECT_EQ(opening.error->recoverySuggestion, row.recovery);
        const bool handled = row.domain == QLatin1String(kCocoaErrorDomain);
        // The result tells whether an alert was shown. It is false for a cancelled opening, where
        // a second message would only repeat what the offer already says.
        EXPECT_EQ(harness.controller().presentError(*opening.error), !handled);
        EXPECT_EQ(migrated.size(), row.migrationOffered ? 1 : 0);
        test::processPostedEvents();
        // Both sides are true only for the rescue row. With an empty text startsWith() is true for
        // any question, so the left side comes down to whether a dialog was asked at all, and for
        // those rows it must not have been.
        EXPECT_EQ(!harness.dialogs->asked.isEmpty() && harness.dialogs->asked.first().startsWith(row.asked),
                  !row.asked.isEmpty());
        // The refused library is gone: nothing is open and nothing current,
        // and it is no recent library.
        EXPECT_FALSE(RecentLibraries(UserDefaults::standard()).urls().contains(package.url()));
        EXPECT_FALSE(harness.controller().currentDocument());
        EXPECT_FALSE(CurrentLibrarySlot::current());
        EXPECT_EQ(harness.controller().currentlyOpening(), 0);
        // Only the row with the newer API version has code 2. Its log must show the contents of
        // the info file with the version at the top, so the reason for the refusal is seen first.
        if (row.code == 2) {
            EXPECT_EQ(log.count(MxLogLevel_user, QStringLiteral("info.json:\napiVersion = 6")), 1) << "summary first";
        }
    }
}

TEST(LibraryOpening, RescueOfferCarriesTheHelpLinkAndRunsTheRescueWhenAccepted)
{
    test::Package package;
    package.folder.put(QStringLiteral("info.json"), "");
    // With its backup in place the emptied info file would simply be restored, and no rescue would
    // be offered.
    QFile::remove(package.folder.filePath(QStringLiteral(".info.json")));
    package.folder.put(QStringLiteral("transactions/0client0000000000000000001/1/0.dat"), "{}");
    test::OpeningHarness harness;
    // The dialogs accept the offer, so the rescue service is called without a user.
    harness.dialogs->confirm = true;
    QList<QUrl> rescued;
    harness.services.rescueLibrary = [&rescued](const QUrl &url) { rescued.append(url); };
    test::LogRecorder log;

    // Starts as true so that the test also fails when the completion block never runs. The block
    // sets it to whether the rescue had already started, which must not be the case: the opening
    // ends first and the offer follows.
    bool offeredBeforeTheOpenEnded = true;
    harness.controller().openDocument(package.url(), true, [&](auto &&, bool, const std::optional<PresentableError> &error) {
        EXPECT_TRUE(error);
        offeredBeforeTheOpenEnded = !rescued.isEmpty();
    });
    ASSERT_TRUE(test::processEventsUntil([&] { return !rescued.isEmpty(); }));
    EXPECT_FALSE(offeredBeforeTheOpenEnded);
    EXPECT_EQ(rescued, QList<QUrl>{package.url()});
    const QList<test::LogEntry> entries = log.entries();
    // Found by its beginning, because the location of the package follows in the message and
    // changes from run to run.
    const auto offer = std::find_if(entries.begin(), entries.end(), [](const test::LogEntry &entry) {
        return entry.message.startsWith(QStringLiteral("info.json missing or invalid at "));
    });
    // Has to stop the test here, since the lines below read through the iterator.
    ASSERT_NE(offer, entries.end());
    EXPECT_EQ(offer->level, MxLogLevel_userWarn);
    EXPECT_TRUE(offer->message.endsWith(QStringLiteral(" - offering a repaired copy.")));
    // The link travels beside the message as its user info and isn't part of the text.
    EXPECT_EQ(offer->userInfo.toString(), helpURL(QStringLiteral("repair")));
}

TEST(LibraryOpening, DamagedInfoFileIsRestoredFromItsBackupAndAMarkerFolderIsNoMarker)
{
    test::Package package;
    // Kept from before the damage, so that the restored file can be compared byte for byte.
    const QByteArray intact = package.folder.contents(QStringLiteral("info.json"));
    package.folder.put(QStringLiteral("info.json"), "garbage");
    // A file of this name marks a library of the earlier product and leads to the migration offer.
    // A folder of the same name must not, so this library opens as usual.
    QDir(package.folder.path()).mkdir(QStringLiteral("Database.sqlite"));
    test::OpeningHarness harness;
    test::LogRecorder log;

    const std::shared_ptr<Library> library = harness.openReady(package.url());
    ASSERT_TRUE(library);
    EXPECT_EQ(package.folder.contents(QStringLiteral("info.json")), intact);
    EXPECT_EQ(log.countExactly(MxLogLevel_user, QStringLiteral("info.json missing or invalid - restored from .info.json backup")), 1);
}

TEST(LibraryOpening, DisplayPathShortensTheHomeFolder)
{
    // Has to lie under the home folder, because only that part of a path is shortened.
    const QString path = QDir::homePath() + QStringLiteral("/Libraries/Home.kelvara-space");
    ASSERT_TRUE(QDir().mkpath(path));
    const auto storage = std::make_shared<MxStorageSystem>(QUrl::fromLocalFile(path));
    // The info file is what turns the empty folder into a library that can be opened.
    ASSERT_TRUE(storage->createInfoFile(QStringLiteral("0workspace0000000000000home"), std::nullopt, std::nullopt).ok());
    test::OpeningHarness harness;
    test::LogRecorder log;

    ASSERT_TRUE(harness.openReady(QUrl::fromLocalFile(path)));
    // The home folder is written as the small tilde U+02DC, not as the ASCII character, so a
    // search of the log for "~/" doesn't find this line.
    EXPECT_TRUE(log.contains(QStringLiteral("Opening library at \u02DC/Libraries/Home.kelvara-space")));
}

// The unlock step as the password overlay runs it: the key from the
// password, then the load goes on.
TEST(LibraryOpening, EncryptedLibraryLoadsOnlyAfterItsPassword)
{
    test::EncryptedPackage package;
    test::OpeningHarness harness;
    int unlocks = 0;
    // Starts as true, so an unlock step that never ran can't pass for one that found no context.
    bool contextBeforePassword = true;
    harness.services.unlockLibrary = [&](Library &library) {
        ++unlocks;
        // A context at this point would mean that the local database had been set up before the
        // key was known.
        contextBeforePassword = library.moc() != nullptr;
        const std::optional<SyncEncryptionInfo> encryption = library.pendingEncryption();
        ASSERT_TRUE(encryption);
        ASSERT_TRUE(library.storage()->tryUnlock(test::EncryptedPackage::password(), *encryption));
        // Cleared only after the key has been accepted and before the load goes on, so that the
        // rest of the load no longer finds a password to wait for.
        library.setPendingEncryption(std::nullopt);
        library.continueWithFinishRead();
    };

    const std::shared_ptr<Library> library = harness.openReady(package.url());
    ASSERT_TRUE(library);
    EXPECT_EQ(unlocks, 1);
    EXPECT_FALSE(contextBeforePassword);
    EXPECT_FALSE(library->pendingEncryption());
}

TEST(LibraryOpening, EncryptedLibraryWithoutAnUnlockStepStaysLocked)
{
    test::EncryptedPackage package;
    test::OpeningHarness harness;
    test::LogRecorder log;

    // Uses open() and not openReady(), because this library never becomes ready.
    const test::Opening opening = harness.open(package.url());
    ASSERT_TRUE(opening.library);
    // The error line is the sign that the load has stopped for want of an unlock step. There is no
    // change of state to wait for.
    ASSERT_TRUE(test::processEventsUntil([&] { return log.count(MxLogLevel_error, QStringLiteral("#lib ")) > 0; }));
    // Neither closed nor loaded: the encryption is still pending and there is no context, so
    // nothing has been read without the key.
    EXPECT_EQ(opening.library->libraryState(), LibraryState::initializing);
    EXPECT_TRUE(opening.library->pendingEncryption());
    EXPECT_FALSE(opening.library->moc());
}

// A peer rewrote "info.json" (and its copy) without the encryption block,
// while the transactions stay sealed. Opening it as a plain library would
// write this device's changes unencrypted: it is refused, and nothing of
// the package changes.
TEST(LibraryOpening, EncryptedLibraryRewrittenWithoutEncryptionIsRefusedUnchanged)
{
    test::EncryptedPackage package;
    // The copy is rewritten too, so the missing block can't be made good from the backup, and only
    // the sealed transactions still show that the library was encrypted.
    test::rewriteInfo(*package.storage, [](SyncInfoFile &info) { info.encryption.reset(); });
    // Taken after the rewrite, so the comparison at the end covers only what the opening does to
    // the package.
    const QStringList before = package.folder.tree();
    test::OpeningHarness harness;

    const test::Opening opening = harness.open(package.url());
    ASSERT_TRUE(opening.error);
    EXPECT_EQ(opening.error->domain, QString::fromLatin1(DocumentReadError::kDomain));
    EXPECT_EQ(opening.error->code, int(DocumentReadError::Case::encryptionMissing));
    EXPECT_EQ(opening.error->recoverySuggestion, lc(QStringLiteral("library.error.encryptionMissing.recovery")));
    // Guards the comparison above. If the text were missing from the translations and the lookup
    // gave back its key, both sides there would be equal and prove nothing.
    EXPECT_NE(lc(QStringLiteral("library.error.encryptionMissing.recovery")),
              QStringLiteral("library.error.encryptionMissing.recovery"));
    // Unlike the refusals that lead to an offer, this one is shown as an alert.
    EXPECT_TRUE(harness.controller().presentError(*opening.error));
    test::processPostedEvents();
    EXPECT_EQ(package.folder.tree(), before);
}

TEST(SealedTransactions, TellTheSealedFormFromThePlainOne)
{
    // The beginning of a plain transaction: a JSON object with its first key right after the
    // brace.
    const QByteArray header = "{\"c\":\"abc\",\"s\":0,\"t\":1,\"v\":1}\n";
    // A sealed file is a nonce of 12 bytes, the text and a tag of 16, so anything under 28 bytes
    // can't be sealed, as the last row shows with 27. The first byte doesn't settle it, since a
    // random nonce may begin with a brace. What follows the brace and any white space does: a
    // quote in the plain rows, the byte 7 in the sealed ones. A plain file cut after 10 bytes
    // still counts as plain.
    const struct {
        const char *name;
        QByteArray stored;
        bool sealed;
    } rows[] = {
        {"plain", header, false},
        {"plain after white space", "\r\n  " + header, false},
        {"plain but cut short", header.left(10), false},
        {"plain with white space inside the brace", "{ \"c\" : \"abc\", \"s\": 0, \"t\": 1, \"v\": 1}\n", false},
        {"nonce, text and tag", QByteArray(12, '\x07') + header + QByteArray(16, '\x01'), true},
        {"a nonce that begins with a brace", "{" + QByteArray(11, '\x07') + header + QByteArray(16, '\x01'), true},
        {"a nonce that begins with a brace and white space", "{ \x07" + QByteArray(10, '\x07') + header + QByteArray(16, '\x01'), true},
        {"too short for a seal", QByteArray(27, '\x07'), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(looksSealed(row.stored), row.sealed);
    }
}

TEST(LibraryOpening, UntitledLibrariesAreRefusedSilentlyAndOtherCodeOneErrorsShown)
{
    test::OpeningHarness harness;
    // Carries code 1, the same as the denied file access below. The code alone therefore can't
    // decide what stays silent, or real failures would be hidden with it.
    const PresentableError untitled = LibraryController::openUntitledDocumentAndDisplay(true);
    EXPECT_EQ(untitled.code, 1);
    EXPECT_EQ(untitled.description, QStringLiteral("Message"));
    EXPECT_FALSE(harness.controller().presentError(untitled));
    // A denied file access has code 1 too; it is a real failure.
    EXPECT_TRUE(harness.controller().presentError(presentableError(Error{QStringLiteral("POSIX"), 1, QStringLiteral("Operation not permitted")})));
}

TEST(LibraryOpening, OpenCommandOpensWhatTheDialogChoseWhenItIsALibrary)
{
    test::Package package;
    test::OpeningHarness harness;
    // The folder has no info file, so the choice is turned down although it exists and can be
    // read.
    QDir().mkpath(QDir::tempPath() + QStringLiteral("/kelvara-plain-folder"));
    harness.dialogs->chosenLibrary = QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/kelvara-plain-folder"));
    harness.controller().doOpenDocument();
    // An opening begun by mistake would go on in the event loop, so the events run before the
    // document is found missing.
    test::processPostedEvents();
    EXPECT_FALSE(harness.controller().currentDocument()) << "a plain folder is no library";

    harness.dialogs->chosenLibrary = package.url();
    harness.controller().doOpenDocument();
    // The command takes no completion block, so the controller is asked until its document is
    // ready.
    ASSERT_TRUE(test::processEventsUntil([&] {
        const std::shared_ptr<Library> open = harness.controller().currentDocument();
        return open && open->isReady();
    }));
    // The first question is the choice of a library, so the command got its URL from the dialog.
    EXPECT_TRUE(harness.dialogs->asked.first().startsWith(QStringLiteral("chooseLibrary ")));
}

} // namespace
} // namespace kelvara
