#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/LibraryAction.h"
#include "core/library/LibraryCommands.h"
#include "core/library/LibraryWindows.h"
#include "core/library/SleepWakeNotifier.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"
#include "core/model/MxSafeArrayController.h"
#include "core/model/StandardPredicates.h"
#include "core/foundation/environment/AppWebsite.h"
#include "LibraryOpeningSupport.h"
#include "support/library/LibraryWithModules.h"
#include "support/LogRecorder.h"
#include "support/library/RecordingWindowController.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace kelvara {
namespace {

// Counts the notifications of one name from one sender.
struct Posted
{
    // The observer writes into this object, so the object must stay where it is, and the
    // destructor must take the observer away before the list goes.
    Posted(QLatin1String name, const void *sender)
        : token(NotificationCenter::defaultCenter().addObserver(QString(name), sender, NotificationCenter::Delivery::Main,
                                                                [this](const Notification &n) { heard.append(n.userInfo); }))
    {
    }
    ~Posted() { NotificationCenter::defaultCenter().removeObserver(token); }
    NotificationToken token;
    QList<QVariantMap> heard;
};

// A ready library with one window and an export and report module that
// note the documents they are given.
struct ActionsFixture
{
    // The factories have to be in place before openReady(), since opening the library is what
    // calls them.
    ActionsFixture()
    {
        harness.services.makeWindowController = [](Library &opened, LibraryWindowKind) {
            auto window = std::make_unique<test::RecordingWindowController>();
            // The window owns its commands, and they keep a plain pointer back to it. That pointer
            // stays good when the unique_ptr is moved out, as the window itself does not move.
            window->commands = std::make_unique<LibraryCommands>(opened, window.get());
            return window;
        };
        struct Exporter : LibraryExportModule
        {
            // The list belongs to the fixture, so the sizes can be read without reaching the
            // module.
            explicit Exporter(QList<int> &sizes) : offered(sizes) {}
            void showExportDialog(const QList<DocumentSchema *> &documents) override { offered.append(documents.size()); }
            QList<int> &offered;
        };
        harness.services.makeExportModule = [this](Library &) { return std::make_unique<Exporter>(exported); };
        library = harness.openReady(package.url());
    }

    LibraryCommands &commands()
    {
        // The cast holds because the factory above makes no other kind of window.
        return *static_cast<test::RecordingWindowController &>(*LibraryWindows::of(*library)->firstWindow()).commands;
    }

    // Makes documents with the given flags and saves them.
    void add(bool archived, bool busy)
    {
        const std::shared_ptr<Context> moc = library->moc();
        moc->performAndWait([&] {
            DocumentSchema *document = createDocument(moc.get());
            document->setMxIsArchived(archived);
            document->setBusy(busy);
        });
        // A failed assertion leaves add() but not the test that called it; the caller goes on with
        // a document missing.
        ASSERT_TRUE(mxSaveAndHandleError(*moc));
    }

    test::Package package;
    // Members go in reverse order: this list stands before the harness so that it outlives the
    // export module that writes into it.
    QList<int> exported;
    test::OpeningHarness harness;
    std::shared_ptr<Library> library;
};

// The same table is checked against a library that was created but not opened and against a ready
// one. Searching, help and printing are allowed in both; whatever changes or hands out the
// library's content has to wait.
TEST(LibraryActions, CommandsThatChangeTheLibraryWaitForReady)
{
    const std::shared_ptr<Library> loading = Library::create();
    const LibraryCommands loadingCommands(*loading);
    ActionsFixture ready;
    ASSERT_TRUE(ready.library);
    const struct {
        LibraryAction action;
        bool onlyWhenReady;
    } rows[] = {
        {LibraryAction::doSearch, false},       {LibraryAction::doSearchHelp, false},
        {LibraryAction::doOpenImportHelpPage, false}, {LibraryAction::printDocument, false},
        {LibraryAction::doImport, true},        {LibraryAction::doImportMenu, true},
        {LibraryAction::doImportFromGrandTotal, true}, {LibraryAction::doExport, true},
        {LibraryAction::doReport, true},        {LibraryAction::doNewEntry, true},
        {LibraryAction::doTrashDeletePermanentlyAll, true}, {LibraryAction::doAddSearchTerm, true},
        {LibraryAction::doSync, true},          {LibraryAction::doSyncFull, true},
        {LibraryAction::doSaveCopyTo, true},    {LibraryAction::doSaveCopyToFolder, true},
        {LibraryAction::saveDocument, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(int(row.action));
        EXPECT_EQ(loadingCommands.validateUserInterfaceItem(row.action), !row.onlyWhenReady);
        EXPECT_TRUE(ready.commands().validateUserInterfaceItem(row.action));
    }
    // safeMOC() follows the same rule and gives no context until the library is ready.
    EXPECT_FALSE(loading->safeMOC());
    EXPECT_TRUE(ready.library->safeMOC());
}

// An unopened library is enough here, as the search text does not need the database.
TEST(LibraryActions, SearchTextIsPostedOnceAfterABurstAndTermsAreAppended)
{
    const std::shared_ptr<Library> library = Library::create();
    LibraryCommands commands(*library);
    Posted posted(mx_didChangeSearchString, library.get());

    // Three changes without a turn of the event loop between them are one burst and lead to one
    // notification.
    commands.setSearchString(QStringLiteral("r"));
    commands.setSearchString(QStringLiteral("re"));
    commands.setSearchString(QStringLiteral("rent"));
    ASSERT_TRUE(test::processEventsUntil([&] { return !posted.heard.isEmpty(); }));
    commands.setSearchString(QStringLiteral("rent"));
    // The number has to be ignored. If it were taken as text, the result below would be "rent 2024
    // 2024".
    commands.doAddSearchTerm(2024); // not a text
    commands.doAddSearchTerm(QStringLiteral("2024"));
    EXPECT_EQ(commands.searchString(), QStringLiteral("rent 2024"));
    // Setting the same text again and then adding a term brings one more notification, so the list
    // grows from one to two.
    ASSERT_TRUE(test::processEventsUntil([&] { return posted.heard.size() == 2; }));

    commands.setSearchString(QString());
    // With an empty search text the term stands alone, without a leading space.
    commands.doAddSearchTerm(QStringLiteral("2024"));
    EXPECT_EQ(commands.searchString(), QStringLiteral("2024"));
}

TEST(LibraryActions, CountTrashExportAndNewEntryWorkOnTheActiveDocuments)
{
    ActionsFixture fixture;
    Library &library = *fixture.library;
    Posted counts(mx_didChangeDocumentCount, &library);
    fixture.add(false, false);
    fixture.add(false, true);  // being imported
    fixture.add(true, false);  // in the trash

    library.handleDocumentsCount();
    // The count leaves out the trash but includes documents still being imported: of the three
    // added, two remain. The export below is stricter and also leaves out the busy one, which
    // makes it one.
    EXPECT_EQ(library.documentCount(), 2);
    test::processPostedEvents();
    ASSERT_FALSE(counts.heard.isEmpty());
    EXPECT_EQ(counts.heard.last().value(QStringLiteral("count")), QVariant(qint64(2)));
    // How many notifications the additions caused does not matter here; the second count must not
    // raise the number.
    const qsizetype posts = counts.heard.size();
    library.handleDocumentsCount();
    test::processPostedEvents();
    EXPECT_EQ(counts.heard.size(), posts) << "an unchanged count posts nothing";

    LibraryCommands &commands = fixture.commands();
    commands.doExport();
    EXPECT_EQ(fixture.exported, QList<int>{1}) << "neither the busy nor the trashed document";

    int saves = 0;
    // Connected after the documents were added, so it counts just the saves made from here on.
    QObject::connect(library.moc().get(), &Context::didSave, [&saves] { ++saves; });
    // The dialogs have not been told to confirm yet, so this first try must leave the trashed
    // document in place.
    commands.doTrashDeletePermanentlyAll();
    EXPECT_EQ(mxCount(*library.moc(), QStringLiteral("DocumentSchema"), mxPredicateArchived()), 1) << "cancelled";
    fixture.harness.dialogs->confirm = true;
    commands.doTrashDeletePermanentlyAll();
    EXPECT_EQ(mxCount(*library.moc(), QStringLiteral("DocumentSchema"), mxPredicateArchived()), 0);
    // The cancelled try saves nothing and the confirmed one saves once, though the question was
    // asked both times.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(fixture.harness.dialogs->asked,
              (QStringList{QStringLiteral("confirmEmptyTrash"), QStringLiteral("confirmEmptyTrash")}));

    Posted selected(mx_shouldSelectDocumentByUID, &library);
    // The new document is found through the uid in the notification, the same way a window learns
    // what to select. It must not be busy, or the export would skip it.
    commands.doNewEntry();
    test::processPostedEvents();
    ASSERT_EQ(selected.heard.size(), 1);
    DocumentSchema *made = DocumentSchema::mxGetRecord(library.moc().get(), selected.heard.first().value(QStringLiteral("uid")).toString());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->via(), QStringLiteral("menu"));
    EXPECT_FALSE(made->busy());
    EXPECT_TRUE(made->importGroupDate().has_value());

    commands.doSearchHelp();
    EXPECT_EQ(fixture.harness.dialogs->links, QList<QUrl>{QUrl(helpURL(QStringLiteral("search")))});
    commands.doImportFromGrandTotal();
    EXPECT_EQ(fixture.harness.dialogs->alerts.last(), lc(QStringLiteral("This feature requires GrandTotal 4.3 or newer.")));
}

// Another thread keeps the context busy while the main thread asks for the count. If the count
// waited for the context, the test would hang, because the thread is let go only after the calls
// return.
TEST(LibraryActions, TheCountDoesNotWaitForAThreadThatHoldsTheContext)
{
    ActionsFixture fixture;
    Library &library = *fixture.library;
    fixture.add(false, false);
    library.handleDocumentsCount();
    ASSERT_EQ(library.documentCount(), 1);

    const std::shared_ptr<Context> moc = library.moc();
    std::promise<void> holding;
    std::promise<void> release;
    std::thread saver([&] {
        moc->performAndWait([&] {
            createDocument(moc.get());
            holding.set_value();
            release.get_future().wait();
        });
    });
    // Waiting for this signal makes sure that the thread really holds the context before the count
    // is asked for.
    holding.get_future().wait();
    library.handleDocumentsCount();
    library.handleDocumentsCount();
    // The old number stays until a new one can be found, although a second document already
    // exists.
    EXPECT_EQ(library.documentCount(), 1) << "returned without the context";
    release.set_value();
    saver.join();

    QElapsedTimer waited;
    waited.start();
    // The new count reaches the library through the main thread, so events are handled while
    // waiting, for at most five seconds.
    while (library.documentCount() != 2 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(library.documentCount(), 2) << "counted once the context was free";
}

TEST(LibraryActions, ImportedFilesAndImageDataReachTheImportModule)
{
    ActionsFixture fixture;
    const QList<QUrl> chosen{QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))};
    // No files are set in the dialogs yet, which stands for a cancelled file dialog, and nothing
    // may reach the module.
    fixture.commands().doImport();
    EXPECT_TRUE(fixture.harness.importModule->importedUrls.isEmpty()) << "cancelled";
    fixture.harness.dialogs->filesToImport = chosen;
    fixture.commands().doImport();
    EXPECT_EQ(fixture.harness.importModule->importedUrls, chosen);

    test::modulesOf(*fixture.library)->handleData("png bytes");
    test::processPostedEvents();
    ASSERT_EQ(fixture.harness.importModule->importedData.size(), 1);
    // The data arrives together with a type, and these bytes, which are no real image, are passed
    // on as public.png.
    EXPECT_EQ(fixture.harness.importModule->importedData.first().second, QStringLiteral("public.png"));
}

TEST(LibrarySleepWake, WillSleepCancelsDelayedWorkOfAReadyLibraryOnly)
{
    SleepWakeNotifier &notifier = SleepWakeNotifier::shared();
    test::LogRecorder log;
    const std::shared_ptr<Library> loading = Library::create();
    // This library has its observers but is not ready, so the signal must pass without even a log
    // line.
    loading->registerSleepWakeObservers();
    Q_EMIT notifier.willSleep();
    EXPECT_EQ(log.count(MxLogLevel_info, QStringLiteral("#lib ") + loading->logLabel() + QStringLiteral(" willSleep")), 0);

    ActionsFixture fixture;
    Library &library = *fixture.library;
    library.registerSleepWakeObservers(); // a second time: nothing
    // The recorder is older than the fixture, so it has heard the registration made while opening.
    // One line in total means that the second call added nothing.
    EXPECT_EQ(log.countExactly(MxLogLevel_info, QStringLiteral("#lib ") + library.logLabel()
                                                    + QStringLiteral(" sleep/wake observers registered")),
              1);
    MxSafeArrayController *tags = fixture.commands().tagsArrayController();
    // Called so that a second controller exists. The log line below counts the controllers, not
    // the fetches: it says 2 although only the tags have one scheduled.
    fixture.commands().categoriesArrayController();
    tags->fetch();
    ASSERT_TRUE(tags->hasScheduledFetch());

    Q_EMIT notifier.willSleep();
    EXPECT_FALSE(tags->hasScheduledFetch());
    EXPECT_TRUE(log.contains(QStringLiteral("#lib ") + library.logLabel()
                             + QStringLiteral(" willSleep: cancelled delayed performs on 2 controllers")));
    Q_EMIT notifier.didWake();
    EXPECT_TRUE(log.contains(QStringLiteral("#lib ") + library.logLabel() + QStringLiteral(" didWake")));

    // The notifier lives on after the library, so a closed library must no longer react. The one
    // that never loaded is still there too and stays just as silent.
    fixture.harness.closeAll();
    const qsizetype lines = log.messages().size();
    Q_EMIT notifier.willSleep();
    Q_EMIT notifier.didWake();
    EXPECT_EQ(log.messages().size(), lines);
}

} // namespace
} // namespace kelvara
