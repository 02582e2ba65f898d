/*
 * Checks the cache that maps contact and category uids to titles for the documents that show them,
 * and the functions that follow or create those links. Most tests first read a title to fill the
 * cache, then change the record and read again. setPrimitiveValue changes a title without any
 * announcement, so an old title shows that the cache answered and a new one that its entry was
 * cleared. Other tests cover child contexts, a second library, a reader on another thread, soft
 * deletion, payment names and assigning a record by its title.
 */
#include "core/model/TitleCache.h"

#include "core/model/ContextHelpers.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentLinks.h"
#include "DocumentTestFixture.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace kelvara {
namespace {

using test::DocumentFixture;
using test::LogRecorder;
using test::TemporaryLibrary;

const int kContactTitleIndex = ContactSchema::Index::title;

// The announcements of ComputedKeyChanges while it lives.
class Announcements
{
public:
    struct Entry
    {
        Context *context;
        QList<ObjectID> records;
        QString key;
    };

    // Collects announcements from the shared ComputedKeyChanges object. The lambda keeps a pointer
    // to this object, which is why the class can be neither copied nor moved and the destructor
    // has to disconnect: a later signal would otherwise write to a dead object.
    Announcements()
    {
        m_connection = QObject::connect(&ComputedKeyChanges::shared(), &ComputedKeyChanges::keyDidChange,
                                        [this](Context *context, const QList<ObjectID> &records, const QString &key) {
                                            entries.append(Entry{context, records, key});
                                        });
    }
    ~Announcements() { QObject::disconnect(m_connection); }
    Q_DISABLE_COPY_MOVE(Announcements)

    QList<Entry> entries;

private:
    QMetaObject::Connection m_connection;
};

class TitleCacheTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        contact = ContactSchema::mxCreateRecord(context.get(), QStringLiteral("contact-1"), QStringLiteral("Acme"));
        category = CategorySchema::mxCreateRecord(context.get(), QStringLiteral("category-1"), QStringLiteral("Travel"));
        document = receipt();
        document->setContact(QStringLiteral("contact-1"));
        document->setCategory(QStringLiteral("category-1"));
        // Saved here so that the tests begin with no pending changes and a title change is
        // measured against these saved titles.
        ASSERT_TRUE(mxSaveAndHandleError(*context));
    }

    ContactSchema *contact = nullptr;
    CategorySchema *category = nullptr;
    DocumentSchema *document = nullptr;
};

TEST_F(TitleCacheTest, TitlesAreCachedUntilATitleChangeIsAnnounced)
{
    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme")));
    EXPECT_EQ(mxCategoryTitle(*document), std::optional<QString>(QStringLiteral("Travel")));

    // A silent write is not announced: the cached title stays.
    contact->setPrimitiveValue(kContactTitleIndex, QStringLiteral("Acme Silent"));
    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme")));
    ASSERT_TRUE(mxSaveAndHandleError(*context));

    // A change of the contact that leaves the title alone since the last
    // save does not touch the cache either.
    Announcements announced;
    contact->setEmail(QStringLiteral("a@example.com"));
    context->processPendingChanges();
    // The record has held Acme Silent since the silent write, so reading Acme proves that the
    // e-mail change left the cache entry in place. The save above made that silent title the saved
    // one, and so the title does not count as changed here.
    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme")));

    // A rename clears the entry as soon as the context announces it, unsaved.
    contact->setTitle(QStringLiteral("Acme GmbH"));
    category->setTitle(QStringLiteral("Travel & Food"));
    context->processPendingChanges();
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme GmbH")));
    EXPECT_EQ(mxCategoryTitle(*document), std::optional<QString>(QStringLiteral("Travel & Food")));

    // ... and tells the documents that show it, later, on their context:
    // categories first, then contacts.
    EXPECT_TRUE(announced.entries.isEmpty());
    // The announcements wait in the event queue, so the list stays empty until the events are
    // processed. Two entries then arrive for the two renames; the e-mail change adds none.
    QCoreApplication::processEvents();
    ASSERT_EQ(announced.entries.size(), 2);
    const QList<ObjectID> documents{document->objectID()};
    EXPECT_EQ(announced.entries[0].context, context.get());
    EXPECT_EQ(announced.entries[0].records, documents);
    EXPECT_EQ(announced.entries[0].key, QStringLiteral("mxCategoryTitle"));
    EXPECT_EQ(announced.entries[1].records, documents);
    EXPECT_EQ(announced.entries[1].key, QStringLiteral("mxContactTitle"));
}

TEST_F(TitleCacheTest, ARenameSavedByAChildReachesTheLibrarysCache)
{
    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme")));
    const std::shared_ptr<MVPrivateManagedObjectContext> child = context->mxCreatePrivateManagedObjectContext();
    ContactSchema *inChild = ContactSchema::mxGetRecord(child.get(), QStringLiteral("contact-1"));
    ASSERT_TRUE(inChild);
    inChild->setTitle(QStringLiteral("Acme AG"));
    child->mxSaveToParent();
    // No processPendingChanges is needed on the parent: saving the child is enough to clear the
    // entry that was filled above.
    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme AG")));
}

TEST_F(TitleCacheTest, ALookupHoldsNoLockThatOtherReadersNeed)
{
    ContactSchema::mxCreateRecord(context.get(), QStringLiteral("contact-2"), QStringLiteral("Other Ltd"));
    DocumentSchema *second = receipt();
    second->setContact(QStringLiteral("contact-2"));
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    // Puts contact-1 into the cache and leaves contact-2 out, so that below one thread finds its
    // title and the other has to look it up.
    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme")));

    const std::shared_ptr<MVPrivateManagedObjectContext> child = context->mxCreatePrivateManagedObjectContext();
    DocumentSchema *secondInChild = DocumentSchema::mxGetRecord(child.get(), second->uid());
    ASSERT_TRUE(secondInChild);
    std::optional<QString> readInChild;
    // Declared outside the block because the join must wait until performAndWait has returned.
    // Joining inside would deadlock: the reader waits for the context that this thread would still
    // hold.
    std::thread reader;
    context->performAndWait([&] {
        // The reader misses the cache and waits for this context's lock in
        // its lookup; meanwhile a cached title is still served here.
        reader = std::thread([&] { readInChild = mxContactTitle(*secondInChild); });
        // Gives the reader time to reach its lookup. If the cache were locked during a lookup, the
        // read below would wait for the reader while the reader waits for this context, and the
        // test would hang.
        QThread::msleep(50);
        EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme")));
    });
    reader.join();
    EXPECT_EQ(readInChild, std::optional<QString>(QStringLiteral("Other Ltd")));
}

TEST_F(TitleCacheTest, ExplicitInvalidation)
{
    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme")));
    EXPECT_EQ(mxCategoryTitle(*document), std::optional<QString>(QStringLiteral("Travel")));
    contact->setPrimitiveValue(kContactTitleIndex, QStringLiteral("Acme 2"));
    category->setPrimitiveValue(CategorySchema::Index::title, QStringLiteral("Travel 2"));

    // Without a uid nothing is cleared, rather than everything. The next call uses a contact's uid
    // for the category cache, which must leave the contact's entry alone.
    invalidateContactTitleCacheWithUid(*context, std::nullopt);
    invalidateCategoryTitleCacheWithUid(*context, QStringLiteral("contact-1")); // another kind's uid
    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme")));
    invalidateContactTitleCacheWithUid(*context, QStringLiteral("contact-1"));
    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme 2")));
    // Still the old title although the record says Travel 2: clearing a contact does not reach the
    // categories.
    EXPECT_EQ(mxCategoryTitle(*document), std::optional<QString>(QStringLiteral("Travel")));
    invalidateAllTitleCaches(*context);
    EXPECT_EQ(mxCategoryTitle(*document), std::optional<QString>(QStringLiteral("Travel 2")));
}

TEST_F(TitleCacheTest, MissingRecordsAreLookedUpAgain)
{
    document->setContact(QStringLiteral("contact-later"));
    EXPECT_EQ(mxContactTitle(*document), std::nullopt);
    EXPECT_EQ(mxContact(*document), nullptr);
    ContactSchema::mxCreateRecord(context.get(), QStringLiteral("contact-later"), QStringLiteral("Later Ltd"));
    // The earlier miss was not remembered, so the new contact is found without any call to clear
    // the cache.
    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Later Ltd")));
    document->setContact(std::nullopt);
    EXPECT_EQ(mxContactTitle(*document), std::nullopt);

    // A document deleted from its context shows nothing.
    context->deleteObject(document);
    // The document still carries its category uid; its deletion alone makes the lookup give
    // nothing.
    EXPECT_EQ(mxCategoryTitle(*document), std::nullopt);
    EXPECT_EQ(mxCategory(*document), nullptr);
}

TEST_F(TitleCacheTest, EachLibraryHasItsOwnCache)
{
    // A copy of the library: the same uids, another title.
    TemporaryLibrary otherLibrary;
    const std::shared_ptr<Context> other = otherLibrary.open();
    ContactSchema::mxCreateRecord(other.get(), QStringLiteral("contact-1"), QStringLiteral("Acme Copy"));
    DocumentSchema *otherDocument = DocumentSchema::mxCreateRecord(other.get());
    otherDocument->setContact(QStringLiteral("contact-1"));

    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme")));
    // Both documents refer to contact-1, so a cache keyed by uid alone would answer Acme here.
    EXPECT_EQ(mxContactTitle(*otherDocument), std::optional<QString>(QStringLiteral("Acme Copy")));
    closeCoreDataStack(other, nullptr);
}

TEST_F(TitleCacheTest, DeletingAContactClearsItFromEveryDocument)
{
    DocumentSchema *deletedDocument = receipt();
    deletedDocument->setContact(QStringLiteral("contact-1"));
    deletedDocument->setMxIsDeleted(true);
    DocumentSchema *otherContact = receipt();
    otherContact->setContact(QStringLiteral("contact-2"));
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme")));

    contact->setMxIsDeleted(true);
    EXPECT_TRUE(contact->mxIsDeleted());
    EXPECT_EQ(document->contact(), std::nullopt);
    // Documents that are soft-deleted themselves lose the link as well, while a link to another
    // uid stays.
    EXPECT_EQ(deletedDocument->contact(), std::nullopt);
    EXPECT_EQ(otherContact->contact(), std::optional<QString>(QStringLiteral("contact-2")));

    // Restoring the contact does not restore the links, and its title is
    // read afresh.
    contact->setMxIsDeleted(false);
    EXPECT_EQ(document->contact(), std::nullopt);
    // A silent write clears nothing, so reading the new title below proves that the cached Acme
    // went when the contact was deleted or restored.
    contact->setPrimitiveValue(kContactTitleIndex, QStringLiteral("Acme Restored"));
    document->setContact(QStringLiteral("contact-1"));
    EXPECT_EQ(mxContactTitle(*document), std::optional<QString>(QStringLiteral("Acme Restored")));

    category->setMxIsDeleted(true);
    EXPECT_EQ(document->category(), std::nullopt);
}

TEST_F(TitleCacheTest, PaymentName)
{
    // The account holder comes first, with surrounding white space removed. If nothing is left of
    // it the contact's title is used, and without a title there is no name.
    const struct {
        const char *name;
        std::optional<QString> holder;
        std::optional<QString> title;
        std::optional<QString> expected;
    } cases[] = {
        {"account holder", QStringLiteral("  Jane Doe \n"), QStringLiteral("Acme"), QStringLiteral("Jane Doe")},
        {"blank holder", QStringLiteral("   "), QStringLiteral("Acme"), QStringLiteral("Acme")},
        {"no holder", std::nullopt, QStringLiteral("Acme"), QStringLiteral("Acme")},
        {"no holder, no title", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        contact->setAccountHolder(c.holder);
        contact->setTitle(c.title);
        EXPECT_EQ(mxPaymentName(*document), c.expected);
    }
    document->setContact(QStringLiteral("nobody"));
    EXPECT_EQ(mxPaymentName(*document), std::nullopt);
}

TEST_F(TitleCacheTest, AssignByTitleAtTheRoot)
{
    ContactSchema::mxCreateRecord(context.get(), QStringLiteral("acme-gmbh"), QStringLiteral("ACME GmbH"));
    // Runs of white space shrink to one blank and the ends are trimmed, giving acme GmbH, which
    // matches ACME GmbH regardless of case. The contact titled Acme is not taken, as the whole
    // title must match. The uid passed last is for a new record and has no effect here.
    BaseSchema *found = mxAssignByTitleWithEntityName(*document, QStringLiteral("ContactSchema"),
                                                      QStringLiteral("  acme \t  GmbH\n"), QStringLiteral("ignored"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uid(), std::optional<QString>(QStringLiteral("acme-gmbh"))); // keeps its own uid

    // No category has this title, so one is made with the given uid and the tidied title, whose
    // case is kept.
    BaseSchema *created = mxAssignByTitleWithEntityName(*document, QStringLiteral("CategorySchema"),
                                                        QStringLiteral(" office   supplies "), QStringLiteral("cat-new"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->entityName(), QStringLiteral("CategorySchema"));
    EXPECT_EQ(created->uid(), std::optional<QString>(QStringLiteral("cat-new")));
    EXPECT_EQ(created->title(), std::optional<QString>(QStringLiteral("office supplies")));
    EXPECT_EQ(created->via(), std::optional<QString>(QStringLiteral("assign")));
    EXPECT_TRUE(created->isInserted()); // not saved at the root

    // A title of nothing but white space and an unknown entity name both give null instead of a
    // record.
    EXPECT_EQ(mxAssignByTitleWithEntityName(*document, QStringLiteral("ContactSchema"), QStringLiteral(" \n ")),
              nullptr);
    EXPECT_EQ(mxAssignByTitleWithEntityName(*document, QStringLiteral("NoSuchSchema"), QStringLiteral("x")), nullptr);
}

TEST_F(TitleCacheTest, AssignByTitleInAChildCreatesInTheParent)
{
    const std::shared_ptr<MVPrivateManagedObjectContext> child = context->mxCreatePrivateManagedObjectContext();
    DocumentSchema *inChild = DocumentSchema::mxGetRecord(child.get(), document->uid());
    ASSERT_TRUE(inChild);

    // A soft-deleted record of that title is not found.
    ContactSchema::mxCreateRecord(context.get(), QStringLiteral("old"), QStringLiteral("Müller AG"))->setMxIsDeleted(true);
    // The match titled Müller AG is soft-deleted, so a new contact is made. No uid is passed, so
    // one of 26 characters is generated.
    BaseSchema *created =
        mxAssignByTitleWithEntityName(*inChild, QStringLiteral("ContactSchema"), QStringLiteral("Müller   AG"));
    ASSERT_TRUE(created);
    // The record is made in the parent, but the caller gets the child's own object for it, which
    // can be used together with the child's document.
    EXPECT_EQ(created->managedObjectContext(), child.get());
    const QString uid = created->uid().value_or(QString());
    EXPECT_EQ(uid.size(), 26);
    EXPECT_NE(uid, QStringLiteral("old"));
    // Made and saved in the parent, so it is on disk already.
    EXPECT_TRUE(test::rowsOnDisk(library.path()).contains(uid));

    // A second child finds it, ignoring case and diacritics.
    const std::shared_ptr<MVPrivateManagedObjectContext> second = context->mxCreatePrivateManagedObjectContext();
    DocumentSchema *inSecond = DocumentSchema::mxGetRecord(second.get(), document->uid());
    // The second child was created after the parent's save. Finding the same uid shows that the
    // title was matched and no second contact was made.
    BaseSchema *found = mxAssignByTitleWithEntityName(*inSecond, QStringLiteral("ContactSchema"), QStringLiteral("MULLER ag"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uid(), std::optional<QString>(uid));
}

} // namespace
} // namespace kelvara
