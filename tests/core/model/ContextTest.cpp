/*
 * Drives record contexts over a temporary library file and checks what they show in memory, what
 * they write to disk and what they announce. Edits are made in a root context or in a child; a
 * child's save pushes its changes into the parent, and a save of the root writes them to the file,
 * from which the tests read them back. Event and log recorders start after any preparation whose
 * output must not count. The fixture opens one root before a test body and closes it afterwards,
 * while the last test opens and closes the library itself. Pending changes have to be processed,
 * by a call, a save or a turn of the event loop, before an event for them can be expected.
 */
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"

#include "ModelTestSupport.h"
#include "core/model/MVUndoManager.h"
#include "core/model/StandardPredicates.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::absentValue;
using test::EventRecorder;
using test::LogRecorder;
using test::TemporaryLibrary;

// Keeps the order of the records, so comparing its result also checks sorting. Each pointer is
// dereferenced, so a list with null entries, such as existingObjects() can return, must not be
// passed here.
QStringList titlesOf(const QList<Record *> &records)
{
    QStringList titles;
    for (const Record *record : records)
        titles.append(record->valueForKey(QStringLiteral("title")).toString());
    return titles;
}

// Passes no comparison options, unlike fetchedTitledUids(), which asks for its title comparison
// with both options set.
Predicate titleBeginsWith(const QString &prefix)
{
    return Predicate::compare(QStringLiteral("title"), Predicate::Operator::beginsWith, prefix);
}

// The members are destroyed in reverse order of declaration, so the root context is let go before
// the library it was opened from. Keep library declared first.
class ContextTest : public ::testing::Test
{
protected:
    void SetUp() override { root = library.open(); }
    void TearDown() override
    {
        // A test may drop the root itself, as the one on save refusals does after detaching it;
        // closing is then skipped.
        if (root)
            closeCoreDataStack(root, nullptr);
    }

    TemporaryLibrary library;
    std::shared_ptr<Context> root;
};

// What fetchUIDsByTitle() must give: the texts among the uids of the
// fetch it stands for, as fetchValues() reads it in any context.
QStringList fetchedTitledUids(Context &context, const QString &entity, const QString &title, bool beginsWith)
{
    // The request has no sort descriptor, so the uids come in whatever order fetchValues() yields.
    // Callers compare the lists element by element, so the look-up has to give the same order too.
    FetchRequest request = FetchRequest::forEntity(entity);
    request.predicate = Predicate::andPredicate(
        {Predicate::compare(QStringLiteral("deleted_"), Predicate::Operator::notEqual, true),
         Predicate::compare(QStringLiteral("title"),
                            beginsWith ? Predicate::Operator::beginsWith : Predicate::Operator::contains, title,
                            Predicate::Options{true, true})});
    QStringList uids;
    // A failed fetch gives an empty list here, just as a fetch without matches does. The tables of
    // expected uids in the test below keep such a failure from passing unnoticed.
    for (const FetchedValues &row : context.fetchValues(request, {QStringLiteral("uid")}).valueOr({})) {
        // Rows whose uid is not text are left out, since the look-up is expected to give texts.
        if (row.values.front().typeId() == QMetaType::QString)
            uids.append(row.values.front().toString());
    }
    return uids;
}

// The look-up of the contacts, categories and tags a search's words name:
// a root without unsaved changes reads it through its store's statement,
// and finds what the fetch finds (case and accents ignored, deleted records
// left out, archived ones kept); unsaved changes of a context and its
// ancestors are seen, however often the statement ran before them.
TEST_F(ContextTest, TitleLookUpsFindWhatTheirFetchFindsUnsavedChangesIncluded)
{
    ContactSchema::mxCreateRecord(root.get(), u"c1"_s, u"Café Müller"_s);
    ContactSchema::mxCreateRecord(root.get(), u"c2"_s, u"Straße GmbH"_s);
    // The title matches "muller", so the deleted flag is the one thing that keeps c3 out of the
    // results; c4 below is its counterpart, archived and still found.
    ContactSchema::mxCreateRecord(root.get(), u"c3"_s, u"Müller & Söhne"_s)->setMxIsDeleted(true);
    ContactSchema::mxCreateRecord(root.get(), u"c4"_s, u"Old MÜLLER"_s)->setArchived(true);
    CategorySchema::mxCreateRecord(root.get(), u"k1"_s, u"Müller Foods"_s);
    TagSchema::mxCreateRecord(root.get(), u"t1"_s, u"Münster"_s);
    ASSERT_TRUE(mxSaveAndHandleError(*root));
    // The saved-state look-ups below depend on this: with a change still pending, the root would
    // not be in the state that lets it use the store's statement.
    ASSERT_FALSE(root->hasChanges());

    // The "müller" prefix finds nothing because the word comes second in both "Café Müller" and
    // "Old MÜLLER", and "ster" ends "Münster" without beginning it. "STRASSE" finding "Straße
    // GmbH" shows that ß compares equal to ss. The last title is half of a surrogate pair, which
    // is not valid Unicode text: it must match nothing, yet not fail.
    const struct {
        QString entity;
        QString title;
        bool beginsWith;
        QStringList uids;
    } cases[] = {
        {kContactSchemaEntityName, u"muller"_s, false, {u"c1"_s, u"c4"_s}},
        {kContactSchemaEntityName, u"MÜLLER"_s, false, {u"c1"_s, u"c4"_s}},
        {kContactSchemaEntityName, u"cafe"_s, true, {u"c1"_s}},
        {kContactSchemaEntityName, u"müller"_s, true, {}},
        {kContactSchemaEntityName, u"STRASSE"_s, false, {u"c2"_s}},
        {kCategorySchemaEntityName, u"müller"_s, false, {u"k1"_s}},
        {kTagSchemaEntityName, u"mün"_s, true, {u"t1"_s}},
        {kTagSchemaEntityName, u"ster"_s, true, {}},
        {kContactSchemaEntityName, QString(QChar(0xD800)), false, {}},
    };
    // A failed look-up becomes a list holding "failed", which equals no expected list. Falling
    // back to an empty list would let a failure pass in the cases that expect no uids.
    const auto lookUp = [](Context &context, const auto &c) {
        return context.fetchUIDsByTitle(c.entity, c.title, c.beginsWith).valueOr({u"failed"_s});
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString(c.entity + u' ' + c.title).toStdString());
        // The look-up is run twice for each case, which also repeats it after an earlier run with
        // the same arguments. The first result is held to the table, the second to the ordinary
        // fetch, so an error common to both ways of reading would still show up against the table.
        EXPECT_EQ(lookUp(*root, c), c.uids);
        EXPECT_EQ(lookUp(*root, c), fetchedTitledUids(*root, c.entity, c.title, c.beginsWith));
    }

    // Unsaved: c2 renamed, c1 deleted, a new contact; and in a child of
    // the root, c4 renamed.
    ContactSchema::mxGetRecord(root.get(), u"c2"_s)->setTitle(u"Müllerstraße"_s);
    // Dropping c1 must hide a row that the file still shows as matching, while the rename of c2
    // must add one whose saved title, "Straße GmbH", does not match.
    ContactSchema::mxGetRecord(root.get(), u"c1"_s)->setMxIsDeleted(true);
    ContactSchema::mxCreateRecord(root.get(), u"c5"_s, u"Neu Müller"_s);
    // The child is made after the root's unsaved edits and has to see them through its parent, on
    // top of its own rename of c4.
    const std::shared_ptr<Context> child = Context::makeChild(root);
    ContactSchema::mxGetRecord(child.get(), u"c4"_s)->setTitle(u"Old Meier"_s);
    // This is the search for "muller" anywhere in a contact's title. In the root, c1 has gone and
    // c2 and c5 have joined c4; in the child, c4 is now "Old Meier" and leaves as well, so c2 and
    // c5 remain.
    const auto muller = cases[0];
    EXPECT_EQ(lookUp(*root, muller), QStringList({u"c2"_s, u"c4"_s, u"c5"_s}));
    EXPECT_EQ(lookUp(*root, muller), fetchedTitledUids(*root, muller.entity, muller.title, false));
    EXPECT_EQ(lookUp(*child, muller), QStringList({u"c2"_s, u"c5"_s}));
    EXPECT_EQ(lookUp(*child, muller), fetchedTitledUids(*child, muller.entity, muller.title, false));

    // Another root over the same file sees what was saved.
    Result<std::shared_ptr<Store>> reading = Store::openForReading(library.path());
    ASSERT_TRUE(reading.ok());
    const std::shared_ptr<Context> reader = Context::makeRoot(reading.value(), Context::ConcurrencyType::privateQueue);
    // Nothing has been saved since the first save, so the file still gives the original answer.
    EXPECT_EQ(lookUp(*reader, muller), QStringList({u"c1"_s, u"c4"_s}));
    // An unknown entity is an error, not an empty result, so a caller can tell a wrong name from a
    // search without matches.
    EXPECT_EQ(reader->fetchUIDsByTitle(u"NoSuchEntity"_s, u"x"_s, false).ok(), false);
}

TEST_F(ContextTest, ChildSaveIsOnDiskBeforeSaveToParentReturns)
{
    // The child is a private context, so its records are made and edited inside performAndWait().
    std::shared_ptr<MVPrivateManagedObjectContext> child = root->mxCreatePrivateManagedObjectContext();
    DocumentSchema *inChild = nullptr;
    child->performAndWait([&] {
        inChild = DocumentSchema::mxCreateRecord(child.get(), QStringLiteral("d1"), QStringLiteral("Invoice"),
                                                 QStringLiteral("import"));
        inChild->setGross(Decimal(42));
    });
    // Taken before the save, so the values later compared with disk and parent are those the child
    // held, not whatever the save might have left in the record.
    const QVariantMap state = test::stateOf(inChild);
    child->mxSaveToParent();

    // The whole map is compared, which proves that the save wrote this one row and no other.
    EXPECT_EQ(test::rowsOnDisk(library.path()), (QMap<QString, QVariantMap>{{QStringLiteral("d1"), state}}));
    EXPECT_FALSE(child->hasChanges());
    EXPECT_FALSE(root->hasChanges());
    // The library context has the record, saved (its id is permanent).
    Record *inRoot = root->registeredObject(inChild->objectID());
    // The parent's record is found under the child's object id, so after the save both contexts
    // name the record by the same id.
    ASSERT_NE(inRoot, nullptr);
    EXPECT_EQ(test::stateOf(inRoot), state);
    EXPECT_EQ(inRoot->mxObjectID(), std::optional<ObjectID>(inChild->objectID()));
}

// Layers unsaved edits of a root and a child over saved rows, so that each way a row can enter or
// leave a result occurs: rename, soft delete, real delete and insert.
TEST_F(ContextTest, FetchSeesUnsavedChangesOfTheContextAndItsAncestors)
{
    // Saved: alpha (a), beta (b), gamma (c), alpha-old (e).
    DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("a"), QStringLiteral("alpha"));
    auto *b = DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("b"), QStringLiteral("beta"));
    auto *c = DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("c"), QStringLiteral("gamma"));
    auto *e = DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("e"), QStringLiteral("alpha-old"));
    ContactSchema::mxCreateRecord(root.get(), QStringLiteral("k"), QStringLiteral("alpha contact"));
    ASSERT_TRUE(mxSaveAndHandleError(*root));

    // Unsaved in the library context: b renamed into the range, c soft-deleted,
    // e deleted for good, d inserted.
    b->setTitle(QStringLiteral("alpha-b"));
    c->setTitle(QStringLiteral("alpha-c"));
    // The new title would bring c into the range, so it is the predicate on the deleted flag that
    // has to keep it out, judged by the unsaved value and not the saved one.
    c->setMxIsDeleted(true);
    // Unlike the soft delete above, this removes the record itself. Its saved title "alpha-old"
    // still matches in the file, so the fetch has to drop the row because of the pending delete.
    root->deleteObject(e);
    DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("d"), QStringLiteral("alpha-d"));

    // Unsaved in a child: a renamed out of the range, f inserted.
    std::shared_ptr<MVPrivateManagedObjectContext> child = root->mxCreatePrivateManagedObjectContext();
    child->performAndWait([&] {
        DocumentSchema::mxGetRecord(child.get(), QStringLiteral("a"))->setTitle(QStringLiteral("zulu"));
        DocumentSchema::mxCreateRecord(child.get(), QStringLiteral("f"), QStringLiteral("alpha-f"));
    });

    FetchRequest request = DocumentSchema::fetchRequest();
    request.predicate = Predicate::andPredicate({mxPredicateNotDeleted(), titleBeginsWith(QStringLiteral("alpha"))});
    request.sortDescriptors = {mxSortByTitle()};

    // In the child, a has become "zulu" and c and e are gone, which leaves b, d and the child's
    // own f. The root knows neither the rename of a nor f, so it still lists "alpha" and ends with
    // "alpha-d".
    EXPECT_EQ(titlesOf(mxFetchRequest(*child, request)), (QStringList{u"alpha-b"_s, u"alpha-d"_s, u"alpha-f"_s}));
    EXPECT_EQ(titlesOf(mxFetchRequest(*root, request)), (QStringList{u"alpha"_s, u"alpha-b"_s, u"alpha-d"_s}));
    // The fallback of -1 can't equal a real count, so a failed count shows up as a mismatch.
    EXPECT_EQ(child->count(request).valueOr(-1), 3);
    EXPECT_EQ(root->count(request).valueOr(-1), 3);

    // Limits and offsets apply after the unsaved changes are merged in.
    request.fetchOffset = 1;
    // Of alpha-b, alpha-d and alpha-f, skipping one and taking one gives alpha-d. Were the offset
    // applied to the saved rows, which are "alpha" and "alpha-old", it would skip a row that is
    // not even in the child's result.
    request.fetchLimit = 1;
    EXPECT_EQ(titlesOf(mxFetchRequest(*child, request)), QStringList{u"alpha-d"_s});
    // The id-only fetch gives the same records, without registering them.
    request.fetchOffset = 0;
    // A limit of 0 means no limit: the same request gives all three records again.
    request.fetchLimit = 0;
    QList<ObjectID> ids;
    for (Record *record : mxFetchRequest(*child, request))
        ids.append(record->objectID());
    // A second child without records of its own shows two things at once: changes of a sibling
    // stay hidden from it, and fetching ids leaves its set of registered objects empty.
    std::shared_ptr<Context> otherChild = Context::makeChild(root);
    EXPECT_EQ(otherChild->executeForIds(request).valueOr({}).size(), 3); // sees the parent, not the first child
    EXPECT_EQ(child->executeForIds(request).valueOr({}), ids);
    EXPECT_EQ(otherChild->registeredObjects().size(), 0);
}

// A fetch for the base kind returns records of the derived kinds, whereas a count for an entity
// takes in that entity's own records alone.
TEST_F(ContextTest, BaseSchemaFetchYieldsEveryKindAndCountsExcludeSubEntities)
{
    CategorySchema::mxCreateRecord(root.get(), QStringLiteral("1"));
    ContactSchema::mxCreateRecord(root.get(), QStringLiteral("2"));
    DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("3"));
    DocumentTypeSchema::mxCreateRecord(root.get(), QStringLiteral("4"));
    LocalSchema::mxCreateRecord(root.get(), QStringLiteral("5"));
    SettingsSchema::mxCreateRecord(root.get(), QStringLiteral("6"));
    SourceSchema::mxCreateRecord(root.get(), QStringLiteral("7"));
    TagSchema::mxCreateRecord(root.get(), QStringLiteral("8"));
    DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("9"))->setMxIsDeleted(true);
    DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("10"));

    // The first pass reads records that exist in memory only, the second the same records after
    // the save; both have to give equal results in equal order.
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "unsaved");
        if (saved) {
            ASSERT_TRUE(mxSaveAndHandleError(*root));
        }
        QStringList kinds;
        // The order is that of creation, with the deleted "9" missing and "10" last. Sorting by
        // uid as text would instead put "10" right after "1", so a change in the default order
        // makes this fail.
        for (BaseSchema *record : mxFetchRecords<BaseSchema>(*root, mxPredicateNotDeleted()))
            kinds.append(record->entityName());
        EXPECT_EQ(kinds, (QStringList{u"CategorySchema"_s, u"ContactSchema"_s, u"DocumentSchema"_s, u"DocumentTypeSchema"_s,
                                      u"LocalSchema"_s, u"SettingsSchema"_s, u"SourceSchema"_s, u"TagSchema"_s, u"DocumentSchema"_s}));
        // The documents are "3", "9" and "10", hence 3 in total and 2 that are not deleted. The
        // count for BaseSchema is 0 because no record is of that very entity, although the fetch
        // above found nine through it.
        EXPECT_EQ(mxCount(*root, QStringLiteral("DocumentSchema"), std::nullopt), 3);
        EXPECT_EQ(mxCount(*root, QStringLiteral("DocumentSchema"), mxPredicateNotDeleted()), 2);
        EXPECT_EQ(mxCount(*root, QStringLiteral("BaseSchema"), std::nullopt), 0);
        EXPECT_EQ(mxFetchRecords<ContactSchema>(*root).size(), 1);
    }
}

// Follows one document through insert, local edits and a child's save. The previous values
// expected at each stage depend on the stage before, so the steps can't be reordered.
TEST_F(ContextTest, ChangeEventsCarryOldValuesDeletedUidsAndTheirOrigin)
{
    EventRecorder events(*root);
    auto *document = DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("d1"), QStringLiteral("First"));
    auto *tag = TagSchema::mxCreateRecord(root.get(), QStringLiteral("t1"));
    // Announces the pending inserts at once, without waiting for the event loop. Both records
    // arrive in a single event.
    root->processPendingChanges();
    const QVariantList inserted = events.take();
    ASSERT_EQ(inserted.size(), 1);
    const QVariantMap insertEvent = inserted.first().toMap();
    EXPECT_EQ(insertEvent.value(u"origin"_s), QStringLiteral("localEdit"));
    ASSERT_EQ(insertEvent.value(u"inserted"_s).toList().size(), 2);
    // An inserted record lists every attribute its creation set, each with an absent previous value.
    const QVariantMap insertedDocument = insertEvent.value(u"inserted"_s).toList().first().toMap();
    QStringList setKeys = insertedDocument.value(u"changed"_s).toMap().keys();
    // The keys come from a map and are therefore sorted by name, whatever order creation set them
    // in. An attribute that creation newly sets has to be added to this list.
    EXPECT_EQ(setKeys, (QStringList{u"archived"_s, u"confirmed"_s, u"credit"_s, u"dateCreated"_s, u"dateUpdated"_s, u"deleted_"_s, u"ocr"_s,
                                    u"star"_s, u"title"_s, u"uid"_s}));
    for (const QVariant &old : insertedDocument.value(u"changed"_s).toMap())
        EXPECT_EQ(old, absentValue());
    ASSERT_TRUE(mxSaveAndHandleError(*root));
    // The inserts were announced before the save, so the save has nothing left to announce.
    EXPECT_EQ(events.take(), QVariantList{});

    // Local edits: the first previous value of each changed attribute; equal
    // writes and silent writes are not announced.
    document->setTitle(QStringLiteral("Second"));
    document->setTitle(QStringLiteral("Third"));
    // The title already reads "Third", so this write is skipped. The event reports "First", the
    // value before the whole batch, and not the "Second" in between.
    document->mxSetValue(QStringLiteral("Third"), QStringLiteral("title"));
    document->setGross(Decimal(5));
    // Written silently, so "notes" is missing from the event below; its value is stored all the
    // same and turns up later as the previous value of the next ordinary edit.
    document->mxSetPrimitiveValue(QStringLiteral("silent"), QStringLiteral("notes"));
    // The event for a deleted record carries all its values under "changed", so a handler can
    // still learn what the record held.
    root->deleteObject(tag);
    root->processPendingChanges();
    EXPECT_EQ(events.take(),
              (QVariantList{QVariantMap{
                  {u"origin"_s, u"localEdit"_s},
                  {u"author"_s, u""_s},
                  {u"inserted"_s, QVariantList{}},
                  {u"updated"_s, QVariantList{QVariantMap{{u"entity"_s, u"DocumentSchema"_s},
                                                      {u"uid"_s, u"d1"_s},
                                                      {u"changed"_s, QVariantMap{{u"title"_s, u"First"_s}, {u"gross"_s, absentValue()}}}}}},
                  {u"deleted"_s, QVariantList{QVariantMap{{u"entity"_s, u"TagSchema"_s},
                                                      {u"uid"_s, u"t1"_s},
                                                      {u"changed"_s, tag->dictionaryWithValues()}}}},
              }}));
    ASSERT_TRUE(mxSaveAndHandleError(*root));

    // A child's save: the parent's own pending edit comes first as a local
    // edit, then the pushed changes as one event of origin childSave with the
    // child's author and the parent's previous values.
    document->setNotes(QStringLiteral("local"));
    std::shared_ptr<MVPrivateManagedObjectContext> child = root->mxCreatePrivateManagedObjectContext();
    child->setTransactionAuthor(QStringLiteral("sync"));
    child->performAndWait([&] {
        auto *childDocument = DocumentSchema::mxGetRecord(child.get(), QStringLiteral("d1"));
        childDocument->setTitle(QStringLiteral("Remote"));
        childDocument->setStar(true);
        childDocument->setStar(false); // changed in the child, equal in the parent: not pushed
        childDocument->mxSetPrimitiveValue(qint64(3), QStringLiteral("syncTime_"));
    });
    // This save goes as far as the parent. The file gets the changes with the root's own save
    // further down.
    ASSERT_TRUE(child->save().ok());
    const QVariantList pushed = events.take();
    // Two events and not one merged event: changes of different origin and author stay apart, so a
    // listener can tell a local edit from a pushed one.
    ASSERT_EQ(pushed.size(), 2);
    EXPECT_EQ(pushed.at(0).toMap().value(u"origin"_s), QStringLiteral("localEdit"));
    EXPECT_EQ(pushed.at(0).toMap().value(u"updated"_s).toList().first().toMap().value(u"changed"_s),
              (QVariantMap{{u"notes"_s, u"silent"_s}}));
    // Only the title is listed, with the parent's value "Third" as the previous one. The star is
    // back at false, which the parent already has, and the silent syncTime_ does not appear.
    EXPECT_EQ(pushed.at(1), (QVariantMap{
                                {u"origin"_s, u"childSave"_s},
                                {u"author"_s, u"sync"_s},
                                {u"inserted"_s, QVariantList{}},
                                {u"updated"_s, QVariantList{QVariantMap{{u"entity"_s, u"DocumentSchema"_s},
                                                                    {u"uid"_s, u"d1"_s},
                                                                    {u"changed"_s, QVariantMap{{u"title"_s, u"Third"_s}}}}}},
                                {u"deleted"_s, QVariantList{}},
                            }));
    // The silent write arrived silently, and is saved with the rest.
    EXPECT_EQ(document->syncTime_(), 3);
    ASSERT_TRUE(mxSaveAndHandleError(*root));
    EXPECT_EQ(test::rowsOnDisk(library.path()).value(u"d1"_s).value(u"syncTime_"_s), QVariant(qint64(3)));
}

TEST_F(ContextTest, EventHandlersWriteSilentlyIntoTheSaveThatFollows)
{
    // As the sync engine does: stamp a version on each changed record while
    // the event is delivered; the stamp is saved with the change.
    QObject::connect(
        root.get(), &Context::objectsDidChange, root.get(),
        [](const ChangeEvent &event) {
            // The handler runs within the emit because of the direct connection, so its stamps are
            // in place before the save writes the rows. A queued delivery would come too late for
            // that.
            for (const RecordChange &change : event.inserted + event.updated) {
                // The cast is unchecked and relies on the changed records being derived from
                // BaseSchema, as the documents made in this test are.
                auto *record = static_cast<BaseSchema *>(change.record);
                // An ordinary write here would itself be a change to announce and could call the
                // handler again. The silent write avoids that and is still saved.
                record->mxSetPrimitiveValue(record->syncTime_() + 1, QStringLiteral("syncTime_"));
            }
        },
        Qt::DirectConnection);
    std::shared_ptr<MVPrivateManagedObjectContext> child = root->mxCreatePrivateManagedObjectContext();
    child->performAndWait([&] { DocumentSchema::mxCreateRecord(child.get(), QStringLiteral("d1")); });
    child->mxSaveToParent();
    // The new record reads 0 before its first stamp, so one delivery gives 1. The later title edit
    // gives 2, which shows that each save brought one stamp and not several.
    EXPECT_EQ(test::rowsOnDisk(library.path()).value(u"d1"_s).value(u"syncTime_"_s), QVariant(qint64(1)));
    auto *document = DocumentSchema::mxGetRecord(root.get(), QStringLiteral("d1"));
    document->setTitle(QStringLiteral("changed"));
    ASSERT_TRUE(mxSaveAndHandleError(*root));
    EXPECT_EQ(test::rowsOnDisk(library.path()).value(u"d1"_s).value(u"syncTime_"_s), QVariant(qint64(2)));
    EXPECT_FALSE(root->hasChanges());
}

TEST_F(ContextTest, EqualWritesAreSkippedAndSilentWritesAreSaved)
{
    auto *document = DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("d1"), QStringLiteral("Same"));
    document->setGross(Decimal::fromString(u"12.5").value());
    ASSERT_TRUE(mxSaveAndHandleError(*root));
    EventRecorder events(*root);

    // Equality is judged after conversion to the attribute's kind: 12.50 equals 12.5 as a number,
    // the text "12.5" becomes the same decimal, 0 becomes false, and an empty value equals a date
    // that was not set.
    const struct {
        const char *key;
        QVariant value;
    } equalWrites[] = {
        {"title", QStringLiteral("Same")},
        {"gross", QVariant::fromValue(Decimal::fromString(u"12.50").value())},
        {"gross", QStringLiteral("12.5")}, // converted to the attribute's kind first
        {"star", false},
        {"star", 0},
        {"date", QVariant()},
    };
    for (const auto &write : equalWrites) {
        SCOPED_TRACE(write.key);
        document->mxSetValue(write.value, QString::fromLatin1(write.key));
        // Checked on the record right after each write, so the trace names the write that wrongly
        // marked it as changed.
        EXPECT_FALSE(document->hasChanges());
    }
    root->processPendingChanges();
    EXPECT_EQ(events.take(), QVariantList{});

    document->mxSetPrimitiveValue(QStringLiteral("Same"), QStringLiteral("title")); // no equality test
    document->mxSetPrimitiveValue(QStringLiteral("quiet"), QStringLiteral("notes"));
    EXPECT_TRUE(document->hasChanges());
    // The title is listed although its value is the same as before, because the silent setter
    // marks the attribute without comparing. Callers that want to avoid needless saves have to
    // compare for themselves.
    EXPECT_EQ(document->changedValues(), (QVariantMap{{u"title"_s, u"Same"_s}, {u"notes"_s, u"quiet"_s}}));
    ASSERT_TRUE(mxSaveAndHandleError(*root));
    EXPECT_EQ(events.take(), QVariantList{});
    // The first check compares the whole row with the record in memory, the second makes sure that
    // the silent text itself is there.
    EXPECT_EQ(test::rowsOnDisk(library.path()).value(u"d1"_s), test::stateOf(document));
    EXPECT_EQ(test::rowsOnDisk(library.path()).value(u"d1"_s).value(u"notes"_s), QStringLiteral("quiet"));
}

TEST_F(ContextTest, ChildChangesOnlyTheAttributesItChanged)
{
    auto *document = DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("d1"), QStringLiteral("Title"));
    ASSERT_TRUE(mxSaveAndHandleError(*root));
    std::shared_ptr<MVPrivateManagedObjectContext> child = root->mxCreatePrivateManagedObjectContext();
    DocumentSchema *inChild = nullptr;
    child->performAndWait([&] {
        inChild = DocumentSchema::mxGetRecord(child.get(), QStringLiteral("d1"));
        inChild->setNotes(QStringLiteral("from the child"));
    });
    // Meanwhile the library context changes another attribute.
    document->setTitle(QStringLiteral("Edited in the main context"));
    // At this point the child still holds the old "Title". Pushing whole records would overwrite
    // the parent's newer title with it, so just the changed notes may travel. The parent's own
    // unsaved edit is written to disk in the same step.
    child->mxSaveToParent();
    const QVariantMap onDisk = test::rowsOnDisk(library.path()).value(u"d1"_s);
    EXPECT_EQ(onDisk.value(u"title"_s), QStringLiteral("Edited in the main context"));
    EXPECT_EQ(onDisk.value(u"notes"_s), QStringLiteral("from the child"));
    EXPECT_EQ(onDisk, test::stateOf(document));
}

// Takes the store away in two stages, first the store and then the coordinator, and checks that
// each refused save is reported with its own message and loses no changes.
TEST_F(ContextTest, SaveRefusalsAreLoggedWithTheirMessages)
{
    auto *document = DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("d1"));
    std::shared_ptr<MVPrivateManagedObjectContext> child = root->mxCreatePrivateManagedObjectContext();
    // The child gets its unsaved record while the store is still attached, so its save further
    // down has something to push.
    child->performAndWait([&] { DocumentSchema::mxCreateRecord(child.get(), QStringLiteral("late")); });
    std::shared_ptr<Store> store = root->persistentStoreCoordinator();
    LogRecorder capture;

    // The store removed (detached) while the context keeps its coordinator.
    store->detach();
    EXPECT_FALSE(mxSaveAndHandleError(*root));
    root->performAndWait([&] { document->setTitle(QStringLiteral("x")); });
    bool ran = false;
    // The refusal comes before the work: the function isn't run, so no edits are made that could
    // not be saved.
    EXPECT_FALSE(mxPerformAndWaitAndSave(*root, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    // There is one warning for each of the two refused calls; the plain edit between them is
    // allowed and logs nothing.
    EXPECT_EQ(capture.warnings(),
              (QStringList{u"CoreData: Cannot save - persistent store coordinator has no valid stores"_s,
                           u"CoreData: Cannot save - persistent store coordinator has no valid stores"_s}));
    EXPECT_TRUE(root->hasChanges()); // nothing was thrown away

    // The context detached from its coordinator, as the library does on close.
    capture.clear();
    root->detachFromStore();
    EXPECT_FALSE(mxSaveAndHandleError(*root));
    EXPECT_FALSE(mxPerformAndWaitAndSave(*root, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(capture.warnings(), (QStringList{u"CoreData: Cannot save - no persistent store coordinator"_s,
                                               u"CoreData: Cannot save - no persistent store coordinator"_s}));
    capture.clear();
    child->mxSaveToParent();
    // Saving to the parent has two steps, the child's push and the parent's write, and each logs
    // its own refusal.
    EXPECT_EQ(capture.warnings(),
              (QStringList{u"CoreData: Cannot save - parent context or persistent store coordinator not available"_s,
                           u"CoreData: Cannot save parent - persistent store coordinator not available"_s}));
    // A plain save of a child fails too, instead of pushing into a parent
    // whose changes can no longer be written.
    EXPECT_EQ(child->save().error().code, int(ContextError::noCoordinator));
    // Leaves nothing for TearDown() to close, as this root has already been detached from its
    // store.
    root.reset();
}

// A save with nothing to write counts as a success but does not emit didSave, so listeners aren't
// woken for nothing.
TEST_F(ContextTest, SaveWithoutChangesAnswersYesAndWritesNothing)
{
    DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("d1"));
    ASSERT_TRUE(mxSaveAndHandleError(*root));
    EventRecorder events(*root);
    int saves = 0;
    QObject::connect(root.get(), &Context::didSave, root.get(), [&](const SaveEvent &) { ++saves; }, Qt::DirectConnection);
    LogRecorder capture;
    // Both ways of saving are tried, the second with a function that does nothing; neither may log
    // a warning or raise the count.
    EXPECT_TRUE(mxSaveAndHandleError(*root));
    EXPECT_TRUE(mxPerformAndWaitAndSave(*root, [] {}));
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(capture.warnings(), QStringList{});
}

TEST_F(ContextTest, WorkspaceLivesAtTheRoot)
{
    std::shared_ptr<AppWorkspace> original = root->workspace();
    ASSERT_NE(original, nullptr);
    std::shared_ptr<Context> child = Context::makeChild(root);
    std::shared_ptr<Context> grandchild = Context::makeChild(child);
    // The request is passed up through two levels, so no context below the root needs a workspace
    // of its own.
    EXPECT_EQ(grandchild->workspace(), original);

    LogRecorder capture;
    auto replacement = std::make_shared<AppWorkspace>();
    // Set on the child, the workspace lands at the root and is then seen by the whole tree. The
    // call works but is logged as misplaced.
    child->setWorkspace(replacement);
    EXPECT_EQ(capture.warnings(),
              QStringList{u"Attempting to set workspace on child context - setting on parent instead"_s});
    EXPECT_EQ(root->workspace(), replacement);
    EXPECT_EQ(grandchild->workspace(), replacement);

    capture.clear();
    // Clearing the workspace is allowed; reading it afterwards gives null and leaves a single
    // warning.
    root->setWorkspace(nullptr);
    EXPECT_EQ(grandchild->workspace(), nullptr);
    EXPECT_EQ(capture.warnings(), QStringList{u"Workspace not set in userInfo of NSManagedObjectContext"_s});
    EXPECT_EQ(replacement->defaultCurrency(), QStringLiteral("USD"));
}

// The flag is set on the root and read through the child, so raising it once stops inserts in the
// whole tree.
TEST_F(ContextTest, NothingIsInsertedWhileTearingDown)
{
    std::shared_ptr<MVPrivateManagedObjectContext> child = root->mxCreatePrivateManagedObjectContext();
    EXPECT_FALSE(root->mxTearingDown());
    EXPECT_FALSE(child->mxTearingDown());
    root->setMxTearingDown(true);
    EXPECT_TRUE(child->mxTearingDown());

    LogRecorder capture;
    // Creation returns null instead of a record while the flag is set, so callers that may run
    // during closing have to test the result before using it.
    EXPECT_EQ(DocumentSchema::mxCreateRecord(root.get()), nullptr);
    // performAndWait() hands back what the function returns, here the null from the refused
    // insert.
    EXPECT_EQ(child->performAndWait([&] { return SettingsSchema::mxCreateRecord(child.get()); }), nullptr);
    EXPECT_EQ(capture.warnings(), (QStringList{u"CoreData: Cannot insert DocumentSchema - the context is tearing down"_s,
                                               u"CoreData: Cannot insert SettingsSchema - the context is tearing down"_s}));
    EXPECT_FALSE(root->hasChanges());
    EXPECT_FALSE(child->hasChanges());
}

// An object id exists before the save as well, but mxObjectID() gives it out only once it is
// permanent. Code that keeps ids beyond the session should therefore use mxObjectID() and expect
// it to be empty.
TEST_F(ContextTest, ObjectIdIsPermanentOnceSaved)
{
    auto *document = DocumentSchema::mxCreateRecord(root.get());
    EXPECT_EQ(document->mxObjectID(), std::nullopt);
    ASSERT_TRUE(mxSaveAndHandleError(*root));
    EXPECT_EQ(document->mxObjectID(), std::optional<ObjectID>(document->objectID()));
    std::shared_ptr<Context> child = Context::makeChild(root);
    EXPECT_EQ(child->existingObject(document->objectID())->mxObjectID(), document->mxObjectID());
}

// A page of records read at once is what reading each alone gives: every
// attribute of each row, in the order asked, an id twice the same record,
// nothing for an id without a row or a record deleted here, and a record
// the context holds with its unsaved change; in a child, what its parent
// has not saved.
TEST_F(ContextTest, APageOfRecordsIsWhatEachReadAloneGives)
{
    auto *first = DocumentSchema::mxCreateRecord(root.get());
    first->setTitle(u"First"_s);
    first->setGross(Decimal::fromString(u"12.50"_s));
    auto *second = DocumentSchema::mxCreateRecord(root.get());
    second->setTitle(u"Second"_s);
    auto *contact = ContactSchema::mxCreateRecord(root.get(), u"c1"_s, u"Café Müller"_s);
    auto *gone = DocumentSchema::mxCreateRecord(root.get());
    ASSERT_TRUE(mxSaveAndHandleError(*root));
    // Just four records exist and this one was made last, so an id 1000 higher has no row.
    const ObjectID missing = gone->objectID() + 1000;
    // By position: 0 and 4 are the same record, 1 has no row, 2 is of another entity, 3 will carry
    // an unsaved title and 5 will be deleted in the reading context. The checks below refer to
    // these positions.
    const std::vector<ObjectID> ids{second->objectID(), missing, contact->objectID(), first->objectID(),
                                    second->objectID(), gone->objectID()};

    Result<std::shared_ptr<Store>> reading = Store::openForReading(library.path());
    ASSERT_TRUE(reading.ok());
    // Two roots share one store: this one gets the unsaved changes and reads the page, while the
    // other stays unedited and supplies the expected values one record at a time.
    const std::shared_ptr<Context> page = Context::makeRoot(reading.value(), Context::ConcurrencyType::privateQueue);
    const std::shared_ptr<Context> alone = Context::makeRoot(reading.value(), Context::ConcurrencyType::privateQueue);
    record_cast<DocumentSchema>(page->existingObject(first->objectID()))->setTitle(u"Changed"_s);
    page->deleteObject(page->existingObject(gone->objectID()));

    const QList<Record *> records = page->existingObjects(ids);
    // The result has one entry for each id asked, with null where there is no record, so positions
    // can be matched to ids. Callers have to test an entry before using it.
    ASSERT_EQ(records.size(), qsizetype(ids.size()));
    EXPECT_EQ(records[1], nullptr);
    EXPECT_EQ(records[5], nullptr);
    // The pointers are compared, not the values: an id asked twice must not produce two records
    // that could drift apart.
    EXPECT_EQ(records[0], records[4]);
    EXPECT_EQ(records[3]->valueForKey(u"title"_s).toString(), u"Changed"_s);
    // Positions 1 and 5 are null, and 4 is the same record as 0.
    for (const int i : {0, 2, 3}) {
        SCOPED_TRACE(i);
        ASSERT_NE(records[i], nullptr);
        const Record *single = alone->existingObject(ids[size_t(i)]);
        ASSERT_NE(single, nullptr);
        // Compares addresses, so both contexts must refer to the very same entity description and
        // not to equal copies.
        EXPECT_EQ(&records[i]->entity(), &single->entity());
        QVariantMap expected = single->dictionaryWithValues();
        // The other context doesn't see the unsaved title, so the expected values are adjusted for
        // this record; its remaining attributes must still match the file.
        if (i == 3)
            expected[u"title"_s] = u"Changed"_s;
        EXPECT_EQ(records[i]->dictionaryWithValues(), expected);
    }

    // A page of one record, read in a context that holds nothing yet.
    const std::shared_ptr<Context> fresh = Context::makeRoot(reading.value(), Context::ConcurrencyType::privateQueue);
    const QList<Record *> one = fresh->existingObjects({contact->objectID()});
    ASSERT_EQ(one.size(), 1);
    ASSERT_NE(one[0], nullptr);
    EXPECT_EQ(one[0]->dictionaryWithValues(), alone->existingObject(contact->objectID())->dictionaryWithValues());

    // Stays unsaved in the root, so the child can get this title from its parent but not from the
    // file.
    second->setTitle(u"Unsaved"_s);
    const std::shared_ptr<Context> child = Context::makeChild(root);
    const QList<Record *> inChild = child->existingObjects({first->objectID(), second->objectID()});
    ASSERT_EQ(inChild.size(), 2);
    EXPECT_EQ(inChild[1]->valueForKey(u"title"_s).toString(), u"Unsaved"_s);
    EXPECT_EQ(inChild[0]->valueForKey(u"title"_s).toString(), u"First"_s);
}

TEST_F(ContextTest, LibraryContextHasAnUndoManager)
{
    ASSERT_NE(root->undoManager(), nullptr);
    // Private children get no undo manager, so undo steps belong to the library context.
    EXPECT_EQ(root->mxCreatePrivateManagedObjectContext()->undoManager(), nullptr);

    MVUndoManager &undo = *root->undoManager();
    auto *document = DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("d1"), QStringLiteral("before"));
    // Builds the functions for a step. The title pointer is copied into the returned function,
    // which is fine for string literals as they live as long as the program; a temporary buffer
    // would be gone when undo() runs.
    const auto setTitle = [document](const char *title) {
        return [document, title] { document->setTitle(QString::fromLatin1(title)); };
    };
    document->setTitle(QStringLiteral("after"));
    // The change is made first and its step registered afterwards. The step names the action and
    // holds the function that takes it back, then the one that repeats it.
    undo.registerStep({QStringLiteral("Rename"), setTitle("before"), setTitle("after")});
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Rename"));
    undo.undo();
    EXPECT_EQ(document->title(), QStringLiteral("before"));
    EXPECT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(document->title(), QStringLiteral("after"));
    // This step has empty functions; it is registered here but neither undone nor redone.
    undo.registerStep({QStringLiteral("Other"), {}, {}});
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(ContextTest, LocalEditsOfTheLibraryContextAreAnnouncedOnTheEventLoop)
{
    auto *document = DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("d1"));
    ASSERT_TRUE(mxSaveAndHandleError(*root));
    EventRecorder events(*root);
    document->setTitle(QStringLiteral("one"));
    document->setNotes(QStringLiteral("two"));
    EXPECT_EQ(events.take(), QVariantList{}); // not yet: at the end of this turn of the event loop
    // One turn of the event loop delivers the announcement, and both edits share one event. The
    // title's previous value is empty text and not absent, because creation had set it, while
    // notes had no value.
    QCoreApplication::processEvents();
    const QVariantList announced = events.take();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first().toMap().value(u"updated"_s).toList().first().toMap().value(u"changed"_s),
              (QVariantMap{{u"title"_s, u""_s}, {u"notes"_s, absentValue()}}));
}

// A main thread blocked by a background save would freeze the interface, so the announcement has
// to be put off and tried again once the context is free.
TEST_F(ContextTest, TheEventLoopDoesNotWaitForABusyLibraryContext)
{
    auto *document = DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("d1"));
    ASSERT_TRUE(mxSaveAndHandleError(*root));
    EventRecorder events(*root);
    document->setTitle(QStringLiteral("one"));
    // A background save holds the context (here until the main thread lets
    // it go; a main thread that waited for it would be freed only by the
    // holder's own time limit).
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // Set if the holder gives up by itself, which would mean that the main thread was stuck and
    // could not release it.
    std::atomic<bool> timedOut{false};
    std::thread holder([&] {
        root->performAndWait([&] {
            held = true;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // The assignment inside the condition is intended: it records whether the limit has
            // passed and ends the loop when it has. The five seconds turn a deadlock into a failed
            // check.
            while (!release && !(timedOut = std::chrono::steady_clock::now() > limit))
                std::this_thread::yield();
        });
    });
    // Waits until the holder is inside the context. Otherwise the event loop might run first, find
    // the context free and prove nothing.
    while (!held)
        std::this_thread::yield();
    QCoreApplication::processEvents();
    // From the start of the holder to its join there are only EXPECT checks: an ASSERT that failed
    // would leave the function, and destroying a thread not yet joined ends the program.
    EXPECT_FALSE(timedOut.load());
    // The context is still held, so the edit must be neither announced nor lost; it is expected
    // after the release.
    EXPECT_EQ(events.take(), QVariantList{});
    release = true;
    holder.join();
    QVariantList announced;
    // When the postponed announcement comes is not fixed, so the loop polls, sleeping at least a
    // millisecond each turn, and stops at the first event or after 200 turns.
    for (int turn = 0; turn < 200 && announced.isEmpty(); ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QCoreApplication::processEvents();
        announced = events.take();
    }
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first().toMap().value(u"updated"_s).toList().first().toMap().value(u"changed"_s),
              (QVariantMap{{u"title"_s, u""_s}}));
}

// Doesn't use the fixture, because it has to open and close the same library twice with a hook
// that runs at open.
TEST(ContextSingletons, FixedUidRecordsAreMadeOnceAtOpen)
{
    TemporaryLibrary library;
    int runs = 0;
    const SingletonHook createSettings = [&runs](Context &root) {
        ++runs;
        // The hook runs at each open, so it has to look for the record before making it. Without
        // this test the second open would try to create the settings again.
        if (!SettingsSchema::mxGetRecordForce(&root, QString::fromLatin1(kSharedSettingsUid)))
            SettingsSchema::mxCreateRecord(&root, QString::fromLatin1(kSharedSettingsUid));
    };
    // The first pass creates the record, the second has to find it in the file.
    for (int open = 0; open < 2; ++open) {
        std::shared_ptr<Context> root =
            mxSetupCoreDataStack(library.url(), std::make_shared<AppWorkspace>(), createSettings);
        // Saved at open: children of the library context find it at once.
        std::vector<std::thread> threads;
        // Counted by several threads at once, hence atomic. Each thread works in a child of its
        // own and only counts, leaving the checks to the main thread.
        std::atomic<int> found{0};
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                std::shared_ptr<MVPrivateManagedObjectContext> child = root->mxCreatePrivateManagedObjectContext();
                if (SettingsSchema::mxGetRecord(child.get(), QString::fromLatin1(kSharedSettingsUid)))
                    ++found;
            });
        }
        // The threads use the root and the counter by reference, so they have to end before the
        // count is read and the library closed.
        for (std::thread &thread : threads)
            thread.join();
        EXPECT_EQ(found.load(), 4);
        // The record made by the hook is already saved when the set-up returns, so the root starts
        // without pending changes.
        EXPECT_FALSE(root->hasChanges());
        closeCoreDataStack(root, nullptr);
    }
    // The hook ran twice but one row exists, so it was the look-up inside the hook that prevented
    // a second record.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(test::rowsOnDisk(library.path()).keys(), QStringList{QString::fromLatin1(kSharedSettingsUid)});
}

} // namespace
} // namespace kelvara
