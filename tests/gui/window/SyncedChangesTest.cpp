// Changes made on a second device reach the sidebar on screen through the
// real sync engine: a save that changes a badge, and a contact, category or
// tag renamed to the title of a record it did not know yet (the cells take
// the new titles, and nothing is merged).
#include "core/foundation/environment/UserDefaults.h"
#include "core/library/Library.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactAssignment.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/MxCoreDataManager.h"
#include "core/model/TagSchema.h"
#include "core/navigation/MVTreeObject.h"
#include "core/navigation/SidebarActions.h"
#include "core/navigation/SidebarRefresh.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/SyncRound.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVMainViewController.h"
#include "gui/window/MVTreeController.h"
#include "support/library/OpeningHarness.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"
#include "support/Waiting.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// The library under test and an optional second device share one package on disk. What one writes
// reaches the other only through rounds, so a test controls when each side learns of a change.
class SyncedChangesTest : public ::testing::Test
{
protected:
    // A constructor cannot hold fatal assertions, so each test begins by checking that the library
    // did open.
    SyncedChangesTest() { library = harness.openReady(package.url()); }
    ~SyncedChangesTest() override
    {
        // Taken down from the outside in: window and controller use the library, so they go first,
        // then the second device, then the library, and the harness closes last. The QPointer is
        // null if the controller has already gone with the window.
        delete window;
        delete controller.data();
        second.reset();
        library.reset();
        harness.closeAll();
        UserDefaults::standard().remove(u"ShowUnconfirmed"_s);
    }

    Context &moc() { return *library->moc(); }
    // A change here, saved and written to the package.
    void write(const std::function<void()> &change)
    {
        moc().performAndWait(change);
        // A fatal failure returns from this helper only, and the writing below is then skipped.
        ASSERT_TRUE(mxSaveAndHandleError(moc()));
        // Saving alone does not put the change in the package. The flush hands over the open
        // transactions and the wait lets the queue finish, so a second device's next round can
        // read them.
        library->sync()->flushUnwrittenTransactions();
        library->sync()->writeQueue().waitUntilAllOperationsAreFinished();
    }
    // A round here, reading what the second device wrote.
    void roundHere()
    {
        const std::shared_ptr<MxSyncManager> manager = library->sync();
        // One round is queued as the engine's own operation. The wait runs the event loop, so work
        // posted to this thread can go on meanwhile, and the last line handles what the round left
        // in the event queue.
        auto operation = std::make_shared<SyncOperation>(manager, library);
        manager->syncQueue().addOperation(operation);
        ASSERT_TRUE(test::processEventsUntil([&] { return operation->isFinished(); }));
        test::processPostedEvents();
    }
    // A second device on the same package (reaching it through a link), after
    // its first round.
    void openSecondDevice()
    {
        // The link gives the same folder another path, so the device has a url and a storage
        // system of its own but reads and writes the same files.
        const QString secondPath = links.filePath(u"Second.kelvara-space"_s);
        ASSERT_TRUE(QFile::link(package.folder.path(), secondPath));
        const QUrl secondUrl = QUrl::fromLocalFile(secondPath);
        second = std::make_unique<test::Device>(secondUrl, std::make_shared<MxStorageSystem>(secondUrl));
        // After this round the device knows what was written so far; records written later stay
        // unknown to it until it runs another.
        second->round();
    }
    // The main view in a shown window, once its sidebar holds these nodes.
    void showMainView(const QStringList &uids)
    {
        window = new MVKelvaraWindow;
        controller = makeController<MVMainViewController>(library);
        // Short intervals, set before the window is shown, keep the waits for rebuilds and
        // recounts brief.
        controller->refresh().setIntervals({std::chrono::milliseconds(5), std::chrono::milliseconds(5)});
        window->setCentralWidget(controller->view());
        window->resize(1000, 640);
        window->show();
        // Waits until every uid has a node, so tests can use node() without a check for these.
        // They are found in the sidebar, which reads the store, so the records must be saved
        // beforehand.
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return std::ranges::all_of(uids, [&](const QString &uid) { return bool(node(uid)); }); }));
    }
    // Looks through the record types by uid alone, so one loop can serve contacts, categories and
    // tags.
    BaseSchema *record(const QString &uid) { return BaseSchema::mxGetAnyRecord(library->moc().get(), uid); }
    std::shared_ptr<MVTreeObject> node(const QString &uid) const
    {
        // Null while the tree has no such node, which the waits use as their condition.
        return controller->treeController()->nodeForUID(uid);
    }

    test::Package package;
    test::OpeningHarness harness;
    std::shared_ptr<Library> library;
    // Holds the link outside the package, so the link does not become part of the content it
    // points to.
    QTemporaryDir links;
    std::unique_ptr<test::Device> second;
    MVKelvaraWindow *window = nullptr;
    QPointer<MVMainViewController> controller;
};

TEST_F(SyncedChangesTest, ASaveOnASecondDeviceChangesABadgeOnScreen)
{
    ASSERT_TRUE(library);
    UserDefaults::standard().setValue(u"ShowUnconfirmed"_s, true); // contacts count their unconfirmed documents
    // Takes the context as an argument because the same kind of document is made on both devices.
    const auto unconfirmedFor = [](Context &context, const QString &uid, const QString &contact) {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(&context, uid, u"Invoice"_s);
        document->setBusy(false);
        document->setConfirmed(false);
        document->setContact(contact);
    };
    write([&] {
        ContactSchema::mxCreateRecord(&moc(), u"c1"_s, u"Amazon"_s);
        unconfirmedFor(moc(), u"d1"_s, u"c1"_s);
    });
    ASSERT_NO_FATAL_FAILURE(openSecondDevice());
    ASSERT_NO_FATAL_FAILURE(showMainView({u"c1"_s, u"filter/inbox"_s}));
    // No badge and no node are told apart: nullopt for the first, the text "missing" for the
    // second, which the failure message then prints.
    const auto badge = [&](const QString &uid) {
        const std::shared_ptr<MVTreeObject> shown = node(uid);
        return shown ? shown->badge() : std::optional<QString>(u"missing"_s);
    };
    // The badge has to stand at 1 before the second device writes; only then does the later 2 show
    // that the screen followed the sync.
    ASSERT_TRUE(test::processEventsUntil([&] { return badge(u"c1"_s) == u"1"_s; }))
        << badge(u"c1"_s).value_or(u"none"_s).toStdString();

    // The device can use c1 because it learned of it in its first round. Its own round then writes
    // d2 to the package, and the round here reads it.
    second->edit([&] { unconfirmedFor(*second->moc, u"d2"_s, u"c1"_s); });
    second->round();
    roundHere();
    // Checked before the badges, so a document that did not arrive is not mistaken for a badge
    // that was not recounted.
    ASSERT_TRUE(DocumentSchema::mxGetRecord(&moc(), u"d2"_s));
    EXPECT_TRUE(test::processEventsUntil([&] { return badge(u"c1"_s) == u"2"_s; }))
        << badge(u"c1"_s).value_or(u"none"_s).toStdString();
    // The inbox counts the unconfirmed documents too: d1 from here and d2 from the second device
    // make 2.
    EXPECT_TRUE(test::processEventsUntil([&] { return badge(u"filter/inbox"_s) == u"2"_s; }))
        << badge(u"filter/inbox"_s).value_or(u"none"_s).toStdString();
}

TEST_F(SyncedChangesTest, BadgesFollowADocumentGivenAnotherContactCategoryOrTag)
{
    ASSERT_TRUE(library);
    UserDefaults::standard().setValue(u"ShowUnconfirmed"_s, true); // records count their unconfirmed documents
    write([&] {
        ContactSchema::mxCreateRecord(&moc(), u"c1"_s, u"Amazon"_s);
        ContactSchema::mxCreateRecord(&moc(), u"c2"_s, u"Bauhaus"_s);
        CategorySchema::mxCreateRecord(&moc(), u"k1"_s, u"Office"_s);
        CategorySchema::mxCreateRecord(&moc(), u"k2"_s, u"Travel"_s);
        TagSchema::mxCreateRecord(&moc(), u"t1"_s, u"Paid"_s);
        TagSchema::mxCreateRecord(&moc(), u"t2"_s, u"Open"_s);
        // One unconfirmed document carries c1, k1 and t1, so these three start at 1 and c2, k2 and
        // t2 have no badge.
        DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc(), u"d1"_s, u"Invoice"_s);
        document->setBusy(false);
        document->setConfirmed(false);
        document->setContact(u"c1"_s);
        document->setCategory(u"k1"_s);
        mxSetTag(*document, u"t1"_s, true);
    });
    ASSERT_NO_FATAL_FAILURE(showMainView({u"c1"_s, u"c2"_s, u"k1"_s, u"k2"_s, u"t1"_s, u"t2"_s}));
    // No badge becomes an empty text here, so the loop can ask with isEmpty() whether the old
    // record's badge is gone; a missing node still reads "missing" and does not pass for empty.
    const auto badge = [&](const QString &uid) {
        const std::shared_ptr<MVTreeObject> shown = node(uid);
        return shown ? shown->badge().value_or(QString()) : u"missing"_s;
    };
    ASSERT_TRUE(test::processEventsUntil([&] { return badge(u"c1"_s) == u"1"_s; })) << badge(u"c1"_s).toStdString();

    // Each row changes one field of d1 and names the record that loses it and the one that gains
    // it. The tag row sets the whole list, so t1 leaves as t2 comes.
    const struct
    {
        const char *name;
        std::function<void(DocumentSchema &)> change;
        const char *from, *to;
    } moves[] = {
        {"contact", [](DocumentSchema &d) { d.setContact(u"c2"_s); }, "c1", "c2"},
        {"category", [](DocumentSchema &d) { d.setCategory(u"k2"_s); }, "k1", "k2"},
        {"tag", [](DocumentSchema &d) { mxSetTagsUIDList(d, {u"t2"_s}); }, "t1", "t2"},
    };
    for (const auto &move : moves) {
        SCOPED_TRACE(move.name);
        const QString from = QString::fromLatin1(move.from), to = QString::fromLatin1(move.to);
        // Holds for each row because the earlier ones touched other fields: moving the contact
        // leaves k1 and t1 at 1.
        ASSERT_EQ(badge(from), u"1"_s);
        write([&] { move.change(*DocumentSchema::mxGetRecord(&moc(), u"d1"_s)); });
        // Both sides stand in one condition, as a recount has to lower the old badge and raise the
        // new one.
        EXPECT_TRUE(test::processEventsUntil([&] { return badge(from).isEmpty() && badge(to) == u"1"_s; }))
            << badge(from).toStdString() << " " << badge(to).toStdString();
    }
}

// A contact, category or tag typed into a document's field is made at once
// but stored only with the next save: the sidebar, which reads the store,
// takes its node when that save comes, however long after.
TEST_F(SyncedChangesTest, ARecordTypedIntoADocumentJoinsTheSidebarWithItsSave)
{
    ASSERT_TRUE(library);
    // Only the document is stored at first; the contact, category and tag come into being through
    // the edits below.
    write([&] { DocumentSchema::mxCreateRecord(&moc(), u"d1"_s, u"Invoice"_s)->setBusy(false); });
    ASSERT_NO_FATAL_FAILURE(showMainView({u"all"_s}));
    int rebuilds = 0;
    // Counts finished rebuilds, so the loop can tell that one has run since the edit.
    QObject::connect(&controller->refresh(), &SidebarRefresh::rebuildFinished, controller, [&] { ++rebuilds; });

    // In each row, type enters a title as a document's field would, and made reads back the uid of
    // the record this created, which the test cannot know in advance.
    const struct
    {
        const char *name;
        std::function<void(DocumentSchema &)> type;
        std::function<std::optional<QString>(const DocumentSchema &)> made;
    } typed[] = {
        {"contact", [](DocumentSchema &d) { mxAssignContactWithTitle(d, u"Anna Muster"_s); },
         [](const DocumentSchema &d) { return d.contact(); }},
        {"category", [](DocumentSchema &d) { mxAssignCategoryByTitle(d, u"Office"_s); },
         [](const DocumentSchema &d) { return d.category(); }},
        {"tag", [](DocumentSchema &d) { mxSetTagTitles(d, {u"Paid"_s}); },
         [](const DocumentSchema &d) { return std::optional<QString>(mxTagsUIDList(d).value(0)); }},
    };
    for (const auto &each : typed) {
        SCOPED_TRACE(each.name);
        std::optional<QString> uid;
        // Edit and reading of the uid share one block on the context, so the uid belongs to this
        // very edit.
        moc().performAndWait([&] {
            DocumentSchema *document = DocumentSchema::mxGetRecord(&moc(), u"d1"_s);
            each.type(*document);
            uid = each.made(*document);
        });
        // A document without tags yields an empty text instead of nullopt, so both are ruled out.
        ASSERT_TRUE(uid && !uid->isEmpty());
        // The edit's change asks for a rebuild, which reads the store before
        // the record is in it.
        const int before = rebuilds;
        // Makes the context announce the edit now instead of at some later time. The count was
        // read just before, so a rebuild that finishes quickly is not missed.
        moc().processPendingChanges();
        // Saving waits for this rebuild. Were the save earlier, the rebuild asked for by the edit
        // could find the record in the store, and the test would no longer show that the save
        // itself brings the node.
        ASSERT_TRUE(test::processEventsUntil([&] { return rebuilds > before; }));
        ASSERT_TRUE(mxSaveAndHandleError(moc()));
        EXPECT_TRUE(test::processEventsUntil([&] { return bool(node(*uid)); }));
    }
}

// Titles meet here across two devices: c2, k2 and t2 are known to both, while c1, k1 and t1 exist
// only on this side when the other renames.
TEST_F(SyncedChangesTest, ARenameArrivingBySyncMergesNothing)
{
    ASSERT_TRUE(library);
    write([&] {
        ContactSchema::mxCreateRecord(&moc(), u"c2"_s, u"Bauhaus"_s);
        CategorySchema::mxCreateRecord(&moc(), u"k2"_s, u"Travel"_s);
        TagSchema::mxCreateRecord(&moc(), u"t2"_s, u"Old"_s);
        DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc(), u"d1"_s, u"Receipt"_s);
        document->setBusy(false);
        document->setContact(u"c2"_s);
        document->setCategory(u"k2"_s);
        mxSetTag(*document, u"t2"_s, true);
    });
    // Has to come between the two writes, as its first round fixes what the second device knows.
    ASSERT_NO_FATAL_FAILURE(openSecondDevice());

    // Made here after the second device's round: it renames without knowing them.
    write([&] {
        ContactSchema::mxCreateRecord(&moc(), u"c1"_s, u"Amazon"_s);
        CategorySchema::mxCreateRecord(&moc(), u"k1"_s, u"Office"_s);
        TagSchema::mxCreateRecord(&moc(), u"t1"_s, u"Paid"_s);
    });

    ASSERT_NO_FATAL_FAILURE(showMainView({u"c2"_s, u"k2"_s, u"t2"_s}));

    const struct
    {
        // Read a row as: the second device gives the record renamed the title that other already
        // has here. So c2 turns from "Bauhaus" to "Amazon", the title of c1.
        const char *renamed, *other, *title;
    } renames[] = {
        {"c2", "c1", "Amazon"},
        {"k2", "k1", "Office"},
        {"t2", "t1", "Paid"},
    };
    MxCoreDataManager secondCore(second->moc);
    for (const auto &rename : renames) {
        // The second device holds no other record of that title, so nothing stands in the way
        // there and the result is nullopt.
        EXPECT_EQ(SidebarActions::setRecordTitle(&secondCore, QString::fromLatin1(rename.renamed),
                                                 QString::fromLatin1(rename.title)),
                  std::nullopt);
    }
    // The renames already sit in this device's context, so the edit has no change of its own to
    // add; the round after it takes them to the package.
    second->edit([] {});
    second->round();
    // Read after the earlier writes have finished and before the round, as the mark against which
    // the end of the test measures.
    const qint64 writtenHere = library->sync()->statusStorage().value().localIndex;

    roundHere();
    for (const auto &rename : renames) {
        SCOPED_TRACE(rename.renamed);
        const QString renamed = QString::fromLatin1(rename.renamed), other = QString::fromLatin1(rename.other);
        // The cell takes the new title (a merged record would leave the
        // sidebar); the record keeps it and its documents.
        EXPECT_TRUE(test::processEventsUntil(
            [&] { return !node(renamed) || node(renamed)->title() == QString::fromLatin1(rename.title); }));
        // Gives follow-up work still in the queue its chance to run, so a merge that came after
        // the new title would be seen by the checks.
        test::processPostedEvents();
        ASSERT_TRUE(node(renamed));
        EXPECT_EQ(node(renamed)->title(), QString::fromLatin1(rename.title));
        ASSERT_TRUE(record(renamed));
        EXPECT_FALSE(record(renamed)->mxIsDeleted());
        EXPECT_EQ(record(renamed)->title(), QString::fromLatin1(rename.title));
        // The record that had the title first must survive as well: both stay, each with its own
        // node, under one title.
        ASSERT_TRUE(record(other));
        EXPECT_FALSE(record(other)->mxIsDeleted());
        EXPECT_TRUE(node(other));
    }
    const DocumentSchema *document = DocumentSchema::mxGetRecord(&moc(), u"d1"_s);
    ASSERT_TRUE(document);
    // In a merge the document would have been moved to the surviving record, for instance from c2
    // to c1; its three references have to be the old ones.
    EXPECT_EQ(document->contact(), u"c2"_s);
    EXPECT_EQ(document->category(), u"k2"_s);
    EXPECT_EQ(mxTagsUIDList(*document), QStringList{u"t2"_s});
    EXPECT_FALSE(moc().hasChanges());
    // Pending transactions are written out first. Without this, a change made in answer to the
    // sync could still be waiting, and the index would look untouched.
    library->sync()->flushUnwrittenTransactions();
    library->sync()->writeQueue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(library->sync()->statusStorage().value().localIndex, writtenHere) << "nothing written back";
}

} // namespace
} // namespace kelvara
