/*
 * Checks when an array controller loads records, which of them it keeps, and when it must stop.
 * Two stages are kept apart throughout: content() holds what was loaded, arrangedObjects() what
 * the filter predicate leaves of it. A fetch() and the tracking of changes take effect through the
 * event loop, so the tests call runEventLoop() before they look at the result, while mxForceLoad()
 * loads at once. The remaining tests cover a blocked controller and a failing load, both of which
 * must keep the content already there.
 */
#include "core/model/MxSafeArrayController.h"

#include "core/model/ContextHelpers.h"
#include "ModelTestSupport.h"
#include "core/model/StandardPredicates.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::LogRecorder;
using test::TemporaryLibrary;

// Keeps the order of the records, so comparing the result checks sorting as well as membership.
QStringList titlesOf(const QList<Record *> &records)
{
    QStringList titles;
    for (const Record *record : records)
        titles.append(record->valueForKey(QStringLiteral("title")).toString());
    return titles;
}

// Runs the turns of the event loop that deliver queued events and 0 ms timers.
void runEventLoop()
{
    // Handling one event can queue another event or timer, so a single turn may not be enough.
    for (int turn = 0; turn < 4; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The messages a blocked controller logs, one for each refused call;
// BlockedControllerFetchesNothingAndKeepsItsContent looks for them.
const QString kFetchBlocked = QStringLiteral("#safeArrayController fetch: blocked");
const QString kPrepareBlocked = QStringLiteral("#safeArrayController prepareContent: blocked");
const QString kRequestBlocked =
    QStringLiteral("#safeArrayController defaultFetchRequest: blocked, returning empty fetch request");

class MxSafeArrayControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The contacts are one active, one archived and one deleted. The tag's title would sort
        // before those of the contacts, so a load that mixed up entities would show at the front
        // of the list.
        root = library.open();
        ContactSchema::mxCreateRecord(root.get(), QStringLiteral("b"), QStringLiteral("Bravo"));
        ContactSchema::mxCreateRecord(root.get(), QStringLiteral("a"), QStringLiteral("alpha"))->setMxIsArchived(true);
        ContactSchema::mxCreateRecord(root.get(), QStringLiteral("c"), QStringLiteral("Charlie"))->setMxIsDeleted(true);
        TagSchema::mxCreateRecord(root.get(), QStringLiteral("t"), QStringLiteral("Aardvark tag"));
        ASSERT_TRUE(mxSaveAndHandleError(*root));
        // Delivers what the inserts and the save have queued, so that it does not reach a
        // controller created later by a test.
        runEventLoop();
    }
    void TearDown() override { closeCoreDataStack(root, nullptr); }

    // Set up as the library document sets up its list of contacts.
    std::unique_ptr<MxSafeArrayController> contactsController()
    {
        auto controller = std::make_unique<MxSafeArrayController>();
        controller->setManagedObjectContext(root);
        controller->setSortDescriptors({mxSortByTitle()});
        controller->setEntityName(QStringLiteral("ContactSchema"));
        // The fetch predicate lets archived records into the content and the filter predicate then
        // hides them from the arranged objects. With the fixture's records that means alpha and
        // Bravo in the content, Bravo alone in the arrangement.
        controller->setFetchPredicate(mxPredicateNotDeleted());
        controller->setFilterPredicate(mxPredicateActive());
        controller->setAutomaticallyPreparesContent(true);
        return controller;
    }

    // A contact inserted in a background context and saved to disk.
    void insertContactInBackground(const QString &uid, const QString &title)
    {
        std::shared_ptr<MVPrivateManagedObjectContext> child = root->mxCreatePrivateManagedObjectContext();
        // The insert runs through the child context's own performAndWait(), and nothing reaches
        // the root context until the save that follows.
        child->performAndWait([&] { ContactSchema::mxCreateRecord(child.get(), uid, title); });
        child->mxSaveToParent();
    }

    TemporaryLibrary library;
    std::shared_ptr<Context> root;
};

TEST_F(MxSafeArrayControllerTest, ForceLoadTakesArchivedRecordsAndTheFilterHidesThem)
{
    std::unique_ptr<MxSafeArrayController> controller = contactsController();
    controller->mxForceLoad();
    // The deleted Charlie is left out, and "alpha" sorts before "Bravo" although a comparison by
    // character code would put the capital first.
    EXPECT_EQ(titlesOf(controller->content()), (QStringList{u"alpha"_s, u"Bravo"_s}));
    EXPECT_EQ(titlesOf(controller->arrangedObjects()), QStringList{u"Bravo"_s});

    // Without an entity name, or without a context, nothing is loaded.
    MxSafeArrayController bare;
    bare.setManagedObjectContext(root);
    bare.mxForceLoad();
    EXPECT_TRUE(bare.content().isEmpty());
    // With the context gone, the new entity name has no effect on what is already loaded: the
    // contacts stay.
    controller->setManagedObjectContext(nullptr);
    controller->setEntityName(QStringLiteral("TagSchema"));
    controller->mxForceLoad();
    EXPECT_EQ(titlesOf(controller->content()), (QStringList{u"alpha"_s, u"Bravo"_s}));
}

TEST_F(MxSafeArrayControllerTest, FetchLoadsOnTheNextTurnWithTheFetchPredicate)
{
    std::unique_ptr<MxSafeArrayController> controller = contactsController();
    // The narrower predicate makes the source of the result visible: alpha is missing from the
    // content itself, not just from the arranged objects.
    controller->setFetchPredicate(mxPredicateActive());
    controller->fetch();
    // Nothing is loaded inside the call; the content is still empty until the event loop runs.
    EXPECT_TRUE(controller->content().isEmpty());
    runEventLoop();
    EXPECT_EQ(titlesOf(controller->content()), QStringList{u"Bravo"_s});

    const FetchRequest request = controller->defaultFetchRequest();
    EXPECT_EQ(request.entityName, QStringLiteral("ContactSchema"));
    EXPECT_EQ(request.predicate, std::optional<Predicate>(mxPredicateActive()));
    EXPECT_EQ(request.sortDescriptors, QList<SortDescriptor>{mxSortByTitle()});
}

TEST_F(MxSafeArrayControllerTest, BlockedControllerFetchesNothingAndKeepsItsContent)
{
    const struct {
        const char *name;
        std::function<void(MxSafeArrayController &)> block;
        // Being blocked and being invalidated are separate states. Taking the context away blocks
        // the controller without invalidating it.
        bool invalidated;
    } cases[] = {
        {"invalidated", [](MxSafeArrayController &c) { c.invalidate(); }, true},
        {"context set to nothing", [](MxSafeArrayController &c) { c.setManagedObjectContext(nullptr); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MxSafeArrayController> controller = contactsController();
        controller->mxForceLoad();
        // The expected lists are taken from the controller because both cases share one store. The
        // second case already finds the "Delta" that the first one inserted, so its content is
        // alpha, Bravo, Delta.
        const QStringList content = titlesOf(controller->content());
        const QStringList arranged = titlesOf(controller->arrangedObjects());
        controller->fetch(); // scheduled before the block: cancelled or refused
        c.block(*controller);
        EXPECT_TRUE(controller->isBlocked());
        EXPECT_EQ(controller->isInvalidated(), c.invalidated);

        LogRecorder logs;
        // The case name makes the uid differ between the two passes. The new contact would match
        // the predicates, so it would appear in the content if a blocked controller still loaded
        // or tracked anything.
        insertContactInBackground(QStringLiteral("d-") + QLatin1String(c.name), QStringLiteral("Delta"));
        controller->fetch();
        controller->prepareContent();
        const FetchRequest request = controller->defaultFetchRequest();
        runEventLoop();

        EXPECT_EQ(titlesOf(controller->content()), content);
        EXPECT_EQ(titlesOf(controller->arrangedObjects()), arranged);
        EXPECT_TRUE(logs.contains(kFetchBlocked));
        EXPECT_TRUE(logs.contains(kPrepareBlocked));
        EXPECT_TRUE(logs.contains(kRequestBlocked));
        EXPECT_TRUE(request.entityName.isEmpty());
        ASSERT_TRUE(request.predicate.has_value());
        // Besides the empty entity name, the request carries a predicate that is false even when
        // each key yields a null value, so it selects nothing.
        EXPECT_FALSE(request.predicate->evaluate([](const QString &) { return QVariant(); }));
        // The content's records outlive the controller's hold on the context.
        EXPECT_EQ(controller->content().first()->valueForKey(QStringLiteral("uid")), QVariant(QStringLiteral("a")));
    }
}

TEST_F(MxSafeArrayControllerTest, ForceLoadIgnoresInvalidationButNeedsAContext)
{
    std::unique_ptr<MxSafeArrayController> controller = contactsController();
    controller->invalidate();
    controller->mxForceLoad();
    EXPECT_TRUE(controller->content().isEmpty()); // invalidation let go of the context
    // Giving the context back is enough for a forced load, but it does not lift the block:
    // isBlocked() is still true at the end.
    controller->setManagedObjectContext(root);
    controller->mxForceLoad();
    EXPECT_EQ(titlesOf(controller->content()), (QStringList{u"alpha"_s, u"Bravo"_s}));
    EXPECT_TRUE(controller->isBlocked());
}

TEST_F(MxSafeArrayControllerTest, TracksInsertionsAndDeletionsOfItsEntityUntilInvalidated)
{
    std::unique_ptr<MxSafeArrayController> controller = contactsController();
    controller->mxForceLoad();

    insertContactInBackground(QStringLiteral("d"), QStringLiteral("Delta"));
    std::shared_ptr<MVPrivateManagedObjectContext> child = root->mxCreatePrivateManagedObjectContext();
    // Neither of these may enter the content: the tag belongs to another entity, and the contact
    // is already marked as deleted when it arrives, so it fails the fetch predicate.
    child->performAndWait([&] {
        TagSchema::mxCreateRecord(child.get(), QStringLiteral("t2"), QStringLiteral("Another tag"));
        ContactSchema::mxCreateRecord(child.get(), QStringLiteral("e"), QStringLiteral("Echo"))->setMxIsDeleted(true);
    });
    child->mxSaveToParent();
    runEventLoop();
    EXPECT_EQ(titlesOf(controller->content()), (QStringList{u"alpha"_s, u"Bravo"_s, u"Delta"_s}));

    // An update re-arranges (archiving hides); a deletion removes.
    ContactSchema::mxGetRecord(root.get(), QStringLiteral("d"))->setMxIsArchived(true);
    runEventLoop();
    EXPECT_EQ(titlesOf(controller->arrangedObjects()), QStringList{u"Bravo"_s});
    // This removes the object itself instead of setting the deleted flag. Of the three loaded
    // contacts alpha and Delta remain, both archived, so the arranged list ends up empty.
    root->deleteObject(ContactSchema::mxGetRecord(root.get(), QStringLiteral("b")));
    ASSERT_TRUE(mxSaveAndHandleError(*root));
    runEventLoop();
    EXPECT_EQ(titlesOf(controller->content()), (QStringList{u"alpha"_s, u"Delta"_s}));
    EXPECT_EQ(titlesOf(controller->arrangedObjects()), QStringList{});

    controller->invalidate();
    // Foxtrot would pass both predicates; it stays out because an invalidated controller no longer
    // follows the context.
    insertContactInBackground(QStringLiteral("f"), QStringLiteral("Foxtrot"));
    runEventLoop();
    EXPECT_EQ(titlesOf(controller->content()), (QStringList{u"alpha"_s, u"Delta"_s}));
}

TEST_F(MxSafeArrayControllerTest, FailedForceLoadWarnsAndKeepsTheContent)
{
    std::unique_ptr<MxSafeArrayController> controller = contactsController();
    controller->mxForceLoad();
    LogRecorder logs;
    // Detaching makes the next load fail although the controller still has its context. This is a
    // different path from a missing context: it logs exactly one warning, and the old content
    // stays.
    root->performAndWait([&] { root->detachFromStore(); });
    controller->mxForceLoad();
    EXPECT_EQ(titlesOf(controller->content()), (QStringList{u"alpha"_s, u"Bravo"_s}));
    EXPECT_EQ(logs.warnings(), QStringList{u"Failed to fetch data: The context has no persistent store coordinator"_s});
}

} // namespace
} // namespace kelvara
