/*
 * Checks the way from a folder on disk to an import. DirectoryObserver reports files, MVSources
 * matches them to the source records and calls addImport with a session for the source, and the
 * tests either record that call or pass it on to a real import module. Helpers that find a
 * record's folder, pick the folder holding a path or offer a new folder are tested directly. Most
 * changes arrive through the Qt event loop, so the tests write files first and then process events
 * until the expected result shows up. A library has to outlive the MVSources built on it.
 */
#include "core/importer/folders/DirectoryObserver.h"
#include "core/importer/folders/MVSources.h"
#include "core/importer/folders/SourceRecords.h"
#include "core/importer/folders/WatchFolderOffer.h"
#include "core/foundation/environment/UserDefaults.h"

#include "ImportOperationFixture.h"
#include "core/importer/ImportOperationFactory.h"
#include "core/importer/MVImport.h"
#include "core/library/LibraryTestSupport.h"
#include "core/library/MVImportSession.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DeviceIdentity.h"
#include "core/model/SourceSchema.h"
#include "core/storage/UbiquityService.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace kelvara::test {
namespace {

using namespace std::chrono_literals;

// Short enough to keep the tests quick. The fixed waits of 200 and 150 further down rely on being
// longer than both values, so raise them together.
constexpr DirectoryObserver::Intervals kShort{20ms, 60ms};

// For comparing paths where neither their order nor a repeated report matters.
std::set<QString> asSet(const QStringList &paths)
{
    return {paths.begin(), paths.end()};
}

// Every path the observer called back with.
struct ObservedCalls
{
    explicit ObservedCalls(DirectoryObserver &observer)
    {
        // Must be attached before observe(), because the first paths are already called back
        // during that call.
        observer.callback = [this](const QStringList &paths) { calls.push_back(paths); };
    }
    QStringList all() const
    {
        QStringList paths;
        // One call may carry several paths, so the calls are joined into one list.
        for (const QStringList &call : calls)
            paths += call;
        return paths;
    }
    std::vector<QStringList> calls;
};

// A sync folder whose files count as not delivered until they are released.
class HeldSyncFolder : public UbiquityService
{
public:
    Result<UbiquityItemInfo> itemStatus(const QString &path) const override
    {
        // Decided afresh at each query, so clearing the set makes the files count as delivered
        // from the next query on.
        return UbiquityItemInfo{held.contains(path) ? UbiquityItemStatus::notDownloaded : UbiquityItemStatus::current,
                                false};
    }
    // Starts nothing; a file arrives only when the test takes it out of the held set.
    Result<void> startDownloading(const QString &) override { return {}; }
    QSet<QString> held;
};

TEST(DirectoryObserverTest, OffersWhatIsThereThenReportsWhatArrives)
{
    QTemporaryDir root;
    const QString folder = root.path();
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/a.pdf"), "a"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/.hidden.pdf"), "h"));
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("sub")));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/sub/b.pdf"), "b"));

    DirectoryObserver observer(kShort, std::make_shared<PlainFolderUbiquityService>());
    ObservedCalls observed(observer);
    observer.observe({folder});
    // No events have been processed yet, so what is there already, subfolders included, must be
    // reported from within observe(). The hidden file is left out.
    EXPECT_EQ(asSet(observed.all()), (std::set<QString>{folder + QStringLiteral("/a.pdf"), folder + QStringLiteral("/sub/b.pdf")}));

    // From here on only new arrivals are in the record.
    observed.calls.clear();
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/copied.pdf"), "c"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/.also-hidden.pdf"), "h"));
    // Both folder levels appear after observing began, and the file is written at once, possibly
    // before the new folders are being watched. It must be found all the same.
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("new/deeper")));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/new/deeper/d.pdf"), "d"));
    ASSERT_TRUE(processEventsUntil([&] {
        return observed.all().contains(folder + QStringLiteral("/copied.pdf"))
            && observed.all().contains(folder + QStringLiteral("/new/deeper/d.pdf"));
    }));
    // Goes through everything reported so far, so the hidden file written before the new folders
    // is covered too.
    for (const QString &path : observed.all())
        EXPECT_FALSE(QFileInfo(path).fileName().startsWith(QLatin1Char('.'))) << path.toStdString();

    // A file gone before its delivery is not called back.
    observed.calls.clear();
    // Written and removed with no event processing in between, so the observer can only learn of
    // the file when it is already gone.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/gone.pdf"), "g"));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/gone.pdf")));
    // Written last, so that its arrival shows a delivery has taken place. Without it, the absence
    // of gone.pdf could simply mean that nothing had been reported yet.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/marker.pdf"), "m"));
    ASSERT_TRUE(processEventsUntil([&] { return observed.all().contains(folder + QStringLiteral("/marker.pdf")); }));
    EXPECT_FALSE(observed.all().contains(folder + QStringLiteral("/gone.pdf")));

    LogRecorder logs;
    observer.observe({});
    EXPECT_TRUE(logs.contains(QStringLiteral("#observer No directories to observe")));
}

TEST(DirectoryObserverTest, ASyncFolderFileIsCalledBackOnceItIsHere)
{
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("arriving.pdf"));
    ASSERT_TRUE(writeFile(file, "x"));
    auto sync = std::make_shared<HeldSyncFolder>();
    sync->held.insert(file);
    DirectoryObserver observer(kShort, sync);
    ObservedCalls observed(observer);
    observer.observe({root.path()});
    EXPECT_TRUE(observed.calls.empty());
    // The condition is never true, so this processes events for the whole time and gives a
    // premature callback the chance to happen.
    processEventsUntil([] { return false; }, 200);
    EXPECT_TRUE(observed.calls.empty());
    // Nothing on disk changes here. The observer has to ask for the status again by itself to
    // notice the delivery.
    sync->held.clear();
    ASSERT_TRUE(processEventsUntil([&] { return !observed.calls.empty(); }));
    EXPECT_EQ(observed.calls.front(), QStringList{file});
}

TEST(SourceRecordsTest, FolderURLComesFromTheBookmarkAndIsCachedPerRecord)
{
    OpenedLibrary opened;
    Context &moc = *opened.library->moc();
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Inbox"));
    ASSERT_TRUE(QDir().mkpath(folder));

    SourceSchema *gone = SourceSchema::mxCreateRecord(&moc, std::nullopt, QStringLiteral("Gone"));
    const QString goneFolder = root.filePath(QStringLiteral("Gone"));
    ASSERT_TRUE(QDir().mkpath(goneFolder));
    // The bookmark is taken while the folder still exists. After the removal neither it nor the
    // stored path leads to a folder, so there is no URL and the subtitle is empty.
    gone->setPattern(sourceBookmarkText(QUrl::fromLocalFile(goneFolder)));
    gone->setFolderPath(goneFolder);
    ASSERT_TRUE(QDir(goneFolder).removeRecursively());
    EXPECT_FALSE(sourceFolderURL(*gone));
    EXPECT_EQ(sourceSubTitle(*gone), QString());

    // This record gets no bookmark, so its URL has to come from the stored path alone.
    SourceSchema *old = SourceSchema::mxCreateRecord(&moc, std::nullopt, QStringLiteral("Inbox"));
    old->setFolderPath(folder);
    EXPECT_EQ(sourceFolderURL(*old), QUrl::fromLocalFile(folder));
    old->setFolderPath(root.path());
    EXPECT_EQ(sourceFolderURL(*old), QUrl::fromLocalFile(folder)) << "the cached URL wins";
    // The cache is keyed by the record's uid. Changing the path doesn't clear it, so the entry has
    // to be dropped before the new path is seen.
    sourceForgetFolderURL(old->uid().value());
    EXPECT_EQ(sourceFolderURL(*old), QUrl::fromLocalFile(root.path()));

    SourceSchema *home = SourceSchema::mxCreateRecord(&moc, std::nullopt, QStringLiteral("Home"));
    // Works in the home directory of the test run. The Scans folder must hold no visible entry at
    // this point, or the first check for deleting after import fails.
    ASSERT_TRUE(QDir().mkpath(QDir::homePath() + QStringLiteral("/Scans")));
    home->setPattern(sourceBookmarkText(QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Scans"))));
    EXPECT_EQ(sourceSubTitle(*home), QStringLiteral("~/Scans"));

    // An unset mode gives no image and is not the same as mode 0, which gives Files.
    const struct {
        std::optional<qint64> mode;
        std::optional<QString> image;
    } images[] = {{std::nullopt, std::nullopt}, {0, QStringLiteral("Files")}, {1, QStringLiteral("Mail")},
                  {2, QStringLiteral("Folder")}};
    for (const auto &c : images) {
        home->setMode(c.mode);
        EXPECT_EQ(sourceImageName(*home), c.image);
    }

    // Deleting is offered for an empty folder (hidden entries aside), and
    // always once it is on.
    EXPECT_TRUE(sourceCanDeleteAfterImport(*home));
    ASSERT_TRUE(writeFile(QDir::homePath() + QStringLiteral("/Scans/.DS_Store"), "x"));
    EXPECT_TRUE(sourceCanDeleteAfterImport(*home));
    ASSERT_TRUE(writeFile(QDir::homePath() + QStringLiteral("/Scans/a.pdf"), "x"));
    EXPECT_FALSE(sourceCanDeleteAfterImport(*home));
    home->setDeleteAfterImport(true);
    EXPECT_TRUE(sourceCanDeleteAfterImport(*home));

    SourceSchema *other = SourceSchema::mxCreateRecord(&moc, std::nullopt, QStringLiteral("Other device"));
    other->setDid(QStringLiteral("another-device"));
    // Three of the four records get this device's id. The one whose folder is gone still counts,
    // as being active doesn't depend on the disk.
    gone->setDid(currentDeviceId());
    old->setDid(currentDeviceId());
    home->setDid(currentDeviceId());
    const QList<SourceSchema *> ours = sourceAllActive(moc);
    EXPECT_EQ(ours.size(), 3);
    EXPECT_FALSE(ours.contains(other));
}

// Watched folders of a ready library; the imports they ask for are recorded.
class WatchedFoldersTest : public ::testing::Test
{
protected:
    WatchedFoldersTest() { opened.library->setLibraryState(LibraryState::ready); }
    ~WatchedFoldersTest() override
    {
        // MVSources refers to the library, so it has to go before the library is closed.
        sources.reset();
        closeAndWait(*opened.library);
    }

    // One call of addImport, kept as it was received.
    struct Import
    {
        QList<QUrl> urls;
        LibraryImportModule::Session session;
    };

    // With the import delay shortened unless `realDelay`.
    void make(SourcesServices services = {}, bool realDelay = false)
    {
        services.observerIntervals = kShort;
        // Left unset, the service keeps its own default delay, which the test of the announcement
        // expects to be ten seconds.
        if (!realDelay)
            services.importDelay = 30ms;
        services.ubiquity = std::make_shared<PlainFolderUbiquityService>();
        // Nothing is imported in these tests; the call is only noted down.
        services.addImport = [this](const QList<QUrl> &urls, const LibraryImportModule::Session &session) {
            imports.push_back({urls, session});
        };
        // The new object is built before an old one is destroyed. Tests that call make() in a loop
        // reset the sources first, so that two never work on the library at once.
        sources = std::make_unique<MVSources>(*opened.library, services);
    }

    SourceSchema *track(const QString &folder, bool deleteAfterImport = false)
    {
        // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(QDir().mkpath(folder));
        Context &moc = *opened.library->moc();
        SourceSchema *source = SourceSchema::mxCreateRecord(&moc, std::nullopt, QFileInfo(folder).fileName());
        // Only sources carrying this device's id belong to the active ones, so a record without it
        // would not be watched here.
        source->setDid(currentDeviceId());
        source->setFolderPath(folder);
        source->setPattern(sourceBookmarkText(QUrl::fromLocalFile(folder)));
        source->setDeleteAfterImport(deleteAfterImport);
        EXPECT_TRUE(mxSaveAndHandleError(moc));
        return source;
    }

    // The files imported for each source uid, from the recorded imports.
    std::map<QString, std::set<QString>> importedBySource() const
    {
        // Sets fold a file that was handed over twice into one entry, so this shows which source
        // got a file, not how often.
        std::map<QString, std::set<QString>> files;
        for (const Import &import : imports) {
            for (const QUrl &url : import.urls)
                files[import.session->sourceID.value_or(QString())].insert(url.toLocalFile());
        }
        return files;
    }

    OpenedLibrary opened;
    QTemporaryDir root;
    std::unique_ptr<MVSources> sources;
    std::vector<Import> imports;
};

TEST_F(WatchedFoldersTest, StartImportsEachFolderWithItsSessionEvenInShiftMode)
{
    // Both rounds share one library, so each has a folder and a record of its own.
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "shift" : "plain");
        imports.clear();
        const QString folder = root.filePath(shift ? QStringLiteral("S") : QStringLiteral("P"));
        SourceSchema *source = track(folder, true);
        SourcesServices services;
        // Switching observation off is what stands for shift mode here. The import at the start
        // has to happen regardless.
        services.shouldObserve = !shift;
        make(services);
        LogRecorder logs;
        ASSERT_TRUE(sources->startAll());
        EXPECT_TRUE(sources->startAll()) << "a second start does nothing";
        ASSERT_GE(imports.size(), 1u);
        // Looks for this round's source by its uid instead of relying on its place in the list.
        const auto own = std::find_if(imports.begin(), imports.end(), [&](const Import &import) {
            return import.session->sourceID == source->uid();
        });
        ASSERT_NE(own, imports.end());
        // The start hands over the folder itself, not the files in it.
        EXPECT_EQ(own->urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
        EXPECT_TRUE(own->session->deleteAfterImport);
        EXPECT_FALSE(own->session->isManualMode);
        // Both ways round: with observation there is an observer and no message, without it a
        // message and no observer.
        EXPECT_EQ(sources->folderObserver() != nullptr, !shift);
        EXPECT_EQ(logs.contains(QStringLiteral("#source Skipping file observer callback due to shift key mode.")), shift);
        // The watcher goes before its record is marked deleted, and the mark keeps this folder out
        // of the next round.
        sources.reset();
        source->setMxIsDeleted(true);
    }
}

TEST_F(WatchedFoldersTest, AChangedFileGoesToTheFolderThatHoldsItAfterTheDelay)
{
    // "A/In" is also the beginning of "A/Inbox" as text. A plain prefix comparison could give
    // x.pdf to the wrong source, and with it the wrong setting for deleting.
    const QString in = root.filePath(QStringLiteral("A/In"));
    const QString inbox = root.filePath(QStringLiteral("A/Inbox"));
    const QString other = root.filePath(QStringLiteral("Other"));
    SourceSchema *inSource = track(in);
    SourceSchema *inboxSource = track(inbox, true);
    SourceSchema *otherSource = track(other);
    make();
    ASSERT_TRUE(sources->startAll());
    // The start has already recorded one import for each folder. If they stayed, the wait for
    // three sources would be over at once and the folder paths would spoil the exact comparisons.
    imports.clear();

    ASSERT_TRUE(writeFile(inbox + QStringLiteral("/x.pdf"), "x"));
    ASSERT_TRUE(writeFile(in + QStringLiteral("/y.pdf"), "y"));
    ASSERT_TRUE(writeFile(other + QStringLiteral("/z.pdf"), "z"));
    ASSERT_TRUE(QDir(other).mkpath(QStringLiteral(".tmp")));
    // The file's own name has no leading dot, only its folder's has, so the whole path below the
    // watched folder counts for being hidden.
    ASSERT_TRUE(writeFile(other + QStringLiteral("/.tmp/hidden.pdf"), "h"));
    ASSERT_TRUE(processEventsUntil([&] { return importedBySource().size() == 3; }));
    // Waits on past the observer intervals and the 30 ms import delay, so that a wrong or late
    // import still turns up before the sets are compared.
    processEventsUntil([] { return false; }, 150);
    const auto imported = importedBySource();
    EXPECT_EQ(imported.at(inSource->uid().value()), std::set<QString>{in + QStringLiteral("/y.pdf")});
    EXPECT_EQ(imported.at(inboxSource->uid().value()), std::set<QString>{inbox + QStringLiteral("/x.pdf")});
    EXPECT_EQ(imported.at(otherSource->uid().value()), std::set<QString>{other + QStringLiteral("/z.pdf")});
    // Only the inbox was tracked with deleting switched on, so the flag must be true for its
    // imports and false for the others.
    for (const Import &import : imports)
        EXPECT_EQ(import.session->deleteAfterImport, import.session->sourceID == inboxSource->uid());
}

TEST_F(WatchedFoldersTest, ChangesAreAnnouncedWithTheirDelay)
{
    const QString folder = root.filePath(QStringLiteral("Drop"));
    track(folder);
    // Keeps the real delay, since the message names it. The test waits for the message only, not
    // for the import.
    make({}, true);
    ASSERT_TRUE(sources->startAll());
    LogRecorder logs;
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/a.pdf"), "a"));
    // One file was written, hence the count of 1. The text is compared as logged, so a change to
    // the wording or to the default delay has to be made here too.
    ASSERT_TRUE(processEventsUntil(
        [&] { return logs.contains(QStringLiteral("Oberved 1 changes, will import in 10 seconds.")); }));
}

TEST_F(WatchedFoldersTest, AMissingFolderIsAskedAboutAndRemovedOnlyWhenTheUserSaysSo)
{
    struct Questions : SourcesQuestions
    {
        void askFolderNotFound(const QString &title, const QString &message, const QString &, const QString &,
                               std::function<void(bool)> answer) override
        {
            asked.append(title + QStringLiteral(" | ") + message);
            // Answers from inside the question, so the caller has to cope with the answer arriving
            // before its own call returns.
            answer(removeIt);
        }
        QStringList asked;
        bool removeIt = false;
    };
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "remove" : "keep");
        const QString folder = root.filePath(remove ? QStringLiteral("R") : QStringLiteral("K"));
        SourceSchema *source = track(folder);
        const QString uid = source->uid().value();
        // Removed only after the record and its bookmark were made, as when a user deletes a
        // watched folder between two runs.
        ASSERT_TRUE(QDir(folder).removeRecursively());
        auto questions = std::make_shared<Questions>();
        questions->removeIt = remove;
        SourcesServices services;
        services.questions = questions;
        make(services);
        ASSERT_TRUE(sources->startAll());
        // Processes events as well, so a question asked only after startAll() has returned is
        // still caught.
        ASSERT_TRUE(processEventsUntil([&] { return !questions->asked.isEmpty(); }));
        // With the folder gone no location can be worked out, and the message has to say so.
        EXPECT_TRUE(questions->asked.first().contains(QStringLiteral("(unknown location)")))
            << questions->asked.first().toStdString();
        // Gives a removal that is finished through the event loop the chance to happen before the
        // record is looked up.
        QCoreApplication::processEvents();
        EXPECT_EQ(SourceSchema::mxGetRecord(opened.library->moc().get(), uid) == nullptr, remove);
        sources.reset();
        // A kept record would be asked about again in the next round and could take the first
        // place in its list of questions.
        if (SourceSchema *kept = SourceSchema::mxGetRecord(opened.library->moc().get(), uid))
            kept->setMxIsDeleted(true);
    }
}

// A tracked folder imported for real: each start offers its content again,
// and what is in the library already is turned away.
class WatchedFolderImportTest : public ImportOperationFixture
{
protected:
    WatchedFolderImportTest()
    {
        opened.library->setLibraryState(LibraryState::ready);
        ImportModuleServices moduleServices;
        // The module and the operation factory get the same services, so the fixture's settings
        // hold for both.
        moduleServices.operationServices = services;
        moduleServices.makeOperation = importOperationFactory(services);
        module = std::make_unique<MVImport>(*opened.library, moduleServices);
    }
    ~WatchedFolderImportTest() override
    {
        // The watcher goes first, as its callback uses the module and could add more imports. Then
        // the queue runs empty before the module itself is destroyed.
        watching.reset();
        module->importQueue().waitUntilAllOperationsAreFinished();
        settle();
    }

    void start()
    {
        SourcesServices sourceServices;
        // Only the offer made at the start is wanted here. Changes on disk come in with the next
        // start().
        sourceServices.shouldObserve = false;
        sourceServices.addImport = [this](const QList<QUrl> &urls, const LibraryImportModule::Session &session) {
            module->addImportURLs(urls, session);
        };
        // Acts as a restart: the watcher is new while the library and the import module stay, so
        // what was imported earlier is still known.
        watching = std::make_unique<MVSources>(*opened.library, sourceServices);
        ASSERT_TRUE(watching->startAll());
        // Returns to the test only when the queue is empty, so the documents can be counted right
        // after start(). A failed ASSERT leaves only this helper.
        ASSERT_TRUE(processEventsUntil([this] { return module->importQueue().operationCount() == 0; }));
        settle();
    }

    std::unique_ptr<MVImport> module;
    std::unique_ptr<MVSources> watching;
};

TEST_F(WatchedFolderImportTest, ARestartImportsNothingTwice)
{
    // The template puts the folder under the working directory instead of the system's temporary
    // folder; the X's are replaced by a unique part.
    QTemporaryDir root(QDir::currentPath() + QStringLiteral("/watched-XXXXXX"));
    const QString folder = root.filePath(QStringLiteral("Receipts"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Each file gets its own number, and so its own content, because a file with content the
    // library already holds would be turned away.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/a.pdf"), pdfBytes(41)));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/b.pdf"), pdfBytes(42)));
    Context &moc = *opened.library->moc();
    SourceSchema *source = SourceSchema::mxCreateRecord(&moc, std::nullopt, QStringLiteral("Receipts"));
    source->setDid(currentDeviceId());
    source->setFolderPath(folder);
    source->setPattern(sourceBookmarkText(QUrl::fromLocalFile(folder)));
    ASSERT_TRUE(mxSaveAndHandleError(moc));

    start();
    ASSERT_EQ(documents().size(), 2);
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/c.pdf"), pdfBytes(43)));
    // Offers a.pdf and b.pdf a second time along with the new c.pdf. Imported again, they would
    // make five titles instead of three.
    start();
    QStringList titles;
    for (DocumentSchema *document : documents())
        titles.append(document->title().value_or(QString()));
    // The imports may finish in another order than the file names, so the titles are sorted before
    // comparing.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")}));
}

// A link planted in a watched folder (one others may write to) never
// brings in the file it leads to: only the folder's regular files come in.
TEST_F(WatchedFolderImportTest, ALinkInTheFolderImportsNothing)
{
    QTemporaryDir root(QDir::currentPath() + QStringLiteral("/watched-XXXXXX"));
    const QString folder = root.filePath(QStringLiteral("Shared"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Lies next to the watched folder, not in it, so only the link could bring it in.
    const QString secret = root.filePath(QStringLiteral("tax-return.pdf"));
    ASSERT_TRUE(writeFile(secret, pdfBytes(44)));
    ASSERT_TRUE(QFile::link(secret, folder + QStringLiteral("/innocent.pdf")));
    // An ordinary file that has to come in. Without it the test would also pass if the folder had
    // never been read.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/real.pdf"), pdfBytes(45)));
    Context &moc = *opened.library->moc();
    SourceSchema *source = SourceSchema::mxCreateRecord(&moc, std::nullopt, QStringLiteral("Shared"));
    source->setDid(currentDeviceId());
    source->setFolderPath(folder);
    source->setPattern(sourceBookmarkText(QUrl::fromLocalFile(folder)));
    ASSERT_TRUE(mxSaveAndHandleError(moc));

    start();
    QStringList titles;
    for (DocumentSchema *document : documents())
        titles.append(document->title().value_or(QString()));
    // The exact list rules out the document under either name, the link's or the target's.
    EXPECT_EQ(titles, QStringList{QStringLiteral("real.pdf")});
    // The link is passed over and stays where it was.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/innocent.pdf")).isSymLink());
}

TEST(WatchFolderOfferTest, OffersObservableFoldersUntilTheUserSaysNeverAgain)
{
    struct Question : WatchFolderQuestion
    {
        void askToWatch(const QString &, const QString &message, const QString &, const QString &, const QString &,
                        std::function<void(bool, bool)> answer) override
        {
            asked.append(message);
            // Both answers are preset by the case and given at once, inside the question.
            answer(add, neverAgain);
        }
        QStringList asked;
        bool add = false;
        bool neverAgain = false;
    };
    struct Sources : LibrarySourcesModule
    {
        // Reports no tracked folders even after one was added, so the second offer below meets the
        // same sources as the first.
        QStringList getSourceFilePaths() const override { return {}; }
        void addTrackedFolder(const QUrl &url, bool, const QString &via) override
        {
            // Notes where the request came from together with the folder, so the cases check both.
            added.append(url.toLocalFile() + QStringLiteral(" via ") + via);
        }
        QStringList added;
    };
    // The system folders are injected, so the fixture may lie anywhere
    // (the standard ones hold the temporary folder).
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Receipts"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral(".hidden"))));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("System/Inbox"))));
    // The canonical path is used because the temporary folder may itself be reached through a
    // link. The closing slash keeps a neighbour such as SystemX from sharing the prefix.
    const QStringList systemFolders{QFileInfo(root.path()).canonicalFilePath() + QStringLiteral("/System/")};
    // The two answers are independent: a folder can be added and further questions refused in one
    // go, as in the second row.
    const struct {
        const char *name;
        bool add;
        bool neverAgain;
        QStringList added;
    } cases[] = {
        {"skip, never again", false, true, {}},
        {"add, never again", true, true, {folder + QStringLiteral(" via import")}},
        {"add", true, false, {folder + QStringLiteral(" via import")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A settings file for each case, so that a refusal stored by one doesn't silence the
        // questions of the next.
        UserDefaults defaults(root.filePath(QStringLiteral("%1.conf").arg(QString::fromUtf8(c.name))));
        Sources sources;
        Question question;
        question.add = c.add;
        question.neverAgain = c.neverAgain;
        const auto module = [&sources]() -> LibrarySourcesModule * { return &sources; };
        for (const char *never : {".hidden", "System/Inbox"})
            offerToWatchFolder(QUrl::fromLocalFile(root.filePath(QString::fromLatin1(never))), defaults, question,
                               module, systemFolders);
        EXPECT_TRUE(question.asked.isEmpty()) << "hidden and system folders are never offered";
        offerToWatchFolder(QUrl::fromLocalFile(folder), defaults, question, module, systemFolders);
        // Checked before the second offer, whose answer could add the folder once more.
        EXPECT_EQ(sources.added, c.added);
        EXPECT_EQ(defaults.boolValue(kObservedFolderReminderOff), c.neverAgain);
        // The same folder again: after "never again" the count stays at 1, otherwise a second
        // question makes it 2, even when the folder was added the first time.
        offerToWatchFolder(QUrl::fromLocalFile(folder), defaults, question, module, systemFolders);
        EXPECT_EQ(question.asked.size(), c.neverAgain ? 1 : 2);
    }
}

TEST(SourceFolderHoldingTest, WholeComponentsDeepestFirst)
{
    // In and Inbox both lie in /A, so a file in one of them is held by two folders and the deeper
    // one has to win.
    const QStringList folders{QStringLiteral("/A/In"), QStringLiteral("/A/Inbox"), QStringLiteral("/A")};
    // Folder names are compared whole. /A/Inner/x.pdf begins with /A/In as text but lies only in
    // /A, and /AB/x.pdf lies in none of the three.
    const struct {
        const char *path;
        const char *folder;
    } cases[] = {
        {"/A/Inbox/x.pdf", "/A/Inbox"}, {"/A/In/x.pdf", "/A/In"}, {"/A/Inner/x.pdf", "/A"},
        {"/A/In/sub/x.pdf", "/A/In"},   {"/B/x.pdf", ""},         {"/AB/x.pdf", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sourceFolderHolding(QString::fromUtf8(c.path), folders), QString::fromUtf8(c.folder)) << c.path;
}

} // namespace
} // namespace kelvara::test
