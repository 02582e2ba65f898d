/*
 * Checks how records are found by uid and by title, what creating a record fills in, and how
 * fetches filter and sort. The tests share one fixture, which puts a few contacts, a category and
 * two documents into a temporary library without saving them; a test that needs them in the store
 * saves first. Lookup results are mainly compared through uidOf(), which turns a miss into a
 * readable text instead of a null pointer.
 */
#include "core/model/BaseSchema.h"

#include "core/model/ContextHelpers.h"
#include "ModelTestSupport.h"
#include "core/model/StandardPredicates.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::LogRecorder;
using test::TemporaryLibrary;

// Keeps two outcomes apart: a null record gives "(none)", while a record that has no uid gives an
// empty text.
QString uidOf(const BaseSchema *record)
{
    return record ? record->uid().value_or(QString()) : QStringLiteral("(none)");
}

// The contacts cover the states a lookup must tell apart: live, marked as deleted, and without a
// deleted flag. The library is declared before the context, so the context pointer is released
// before the library goes away.
class LookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Nothing is saved in this method. ByUid relies on that: its first pass must run on
        // records that are still pending.
        context = library.open();
        ContactSchema::mxCreateRecord(context.get(), QStringLiteral("contact"), QStringLiteral("Müller  GmbH"));
        CategorySchema::mxCreateRecord(context.get(), QStringLiteral("category"), QStringLiteral("Travel"));
        ContactSchema::mxCreateRecord(context.get(), QStringLiteral("gone"), QStringLiteral("Gone Ltd"))
            ->setMxIsDeleted(true);
        ContactSchema::mxCreateRecord(context.get(), QStringLiteral("plain"), QStringLiteral("Acme Corp"));
        auto *noFlag = ContactSchema::mxCreateRecord(context.get(), QStringLiteral("noflag"), QStringLiteral("No Flag"));
        // An absent flag must count as not deleted, so mxGetRecord() still has to return this
        // contact.
        noFlag->setDeleted_(std::nullopt);
        DocumentSchema::mxCreateRecord(context.get(), QStringLiteral("doc-deleted"))->setMxIsDeleted(true);
        // The reference to the category is its uid as plain text, which the predicate in
        // CreateRecordAndActivePredicate compares with.
        DocumentSchema::mxCreateRecord(context.get(), QStringLiteral("doc-travel"))->setCategory(QStringLiteral("category"));
    }
    void TearDown() override { closeCoreDataStack(context, nullptr); }

    TemporaryLibrary library;
    std::shared_ptr<Context> context;
};

TEST_F(LookupTest, ByUid)
{
    // The expectations are the same before and after the save, so a lookup must see pending
    // inserts as well as stored rows. The unsaved pass has to come first, because the save is not
    // undone within the test.
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "unsaved");
        if (saved) {
            ASSERT_TRUE(mxSaveAndHandleError(*context));
        }
        Context *moc = context.get();
        EXPECT_EQ(uidOf(ContactSchema::mxGetRecord(moc, QStringLiteral("contact"))), QStringLiteral("contact"));
        EXPECT_EQ(uidOf(ContactSchema::mxGetRecord(moc, QStringLiteral("gone"))), QStringLiteral("(none)"));
        // Marking a record as deleted leaves it in place: mxGetRecord() passes over it, the force
        // variant returns it.
        EXPECT_EQ(uidOf(ContactSchema::mxGetRecordForce(moc, QStringLiteral("gone"))), QStringLiteral("gone"));
        EXPECT_EQ(uidOf(ContactSchema::mxGetRecord(moc, QStringLiteral("noflag"))), QStringLiteral("noflag"));
        // The lookup runs on the class's own entity.
        EXPECT_EQ(uidOf(ContactSchema::mxGetRecord(moc, QStringLiteral("category"))), QStringLiteral("(none)"));
        EXPECT_EQ(uidOf(CategorySchema::mxGetRecord(moc, QStringLiteral("category"))), QStringLiteral("category"));
        // A lookup through the base class also reaches records of derived entities, here a
        // category.
        EXPECT_EQ(uidOf(BaseSchema::mxGetRecord(moc, QStringLiteral("category"))), QStringLiteral("category"));
        EXPECT_EQ(uidOf(BaseSchema::mxGetAnyRecord(moc, QStringLiteral("gone"))), QStringLiteral("gone"));
        // A dangling reference is simply not found.
        EXPECT_EQ(uidOf(ContactSchema::mxGetRecord(moc, QStringLiteral("no-such-uid"))), QStringLiteral("(none)"));
        // A missing uid and a null context are both valid input and give a null record, so callers
        // need no check of their own.
        EXPECT_EQ(uidOf(ContactSchema::mxGetRecord(moc, std::nullopt)), QStringLiteral("(none)"));
        EXPECT_EQ(uidOf(ContactSchema::mxGetRecord(nullptr, QStringLiteral("contact"))), QStringLiteral("(none)"));
    }
}

TEST_F(LookupTest, ByTitleAfterCollapsingWhiteSpaceAndFolding)
{
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    // White space is collapsed in the given title but not in the stored one. "  acme \t  CORP\n"
    // becomes "acme CORP" and equals "Acme Corp" once case is folded. "Müller  GmbH" becomes
    // "Müller GmbH" and no longer equals the stored text with its two blanks, so neither spelling
    // finds that contact.
    const struct {
        const char *title;
        const char *expected;
    } cases[] = {
        {"  acme \t  CORP\n", "plain"}, // ends trimmed, runs collapsed, case folded
        {"ÀCME corp", "plain"},         // diacritics folded
        {"Müller GmbH", "(none)"},      // the stored title has two blanks: compared as stored
        {"Müller  GmbH", "(none)"},     // ... and the given one is collapsed to one
        {"gone ltd", "(none)"},         // deleted
        {"travel", "(none)"},           // a category, not a contact
        {"   ", "(none)"},              // only blanks
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(uidOf(ContactSchema::recordByTitle(context.get(), QString::fromUtf8(c.title))),
                  QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(uidOf(CategorySchema::recordByTitle(context.get(), QStringLiteral("TRAVEL"))), QStringLiteral("category"));
}

TEST_F(LookupTest, NothingIsFoundWhileTearingDown)
{
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    // The child exists before the flag is set, and the flag is set on the parent alone. Lookups
    // through the child must still return null.
    std::shared_ptr<MVPrivateManagedObjectContext> child = context->mxCreatePrivateManagedObjectContext();
    context->setMxTearingDown(true);
    // The cast gives both list elements the same pointer type, without which the loop's braced
    // list would not compile.
    for (Context *moc : {context.get(), static_cast<Context *>(child.get())}) {
        EXPECT_EQ(ContactSchema::mxGetRecord(moc, QStringLiteral("contact")), nullptr);
        EXPECT_EQ(ContactSchema::mxGetRecordForce(moc, QStringLiteral("contact")), nullptr);
        EXPECT_EQ(ContactSchema::recordByTitle(moc, QStringLiteral("Acme Corp")), nullptr);
        EXPECT_EQ(BaseSchema::mxGetAnyRecord(moc, QStringLiteral("contact")), nullptr);
    }
    // The records are still in the store.
    EXPECT_EQ(mxFetchRecords<ContactSchema>(*context).size(), 4);
}

TEST_F(LookupTest, CreateRecordAndActivePredicate)
{
    auto *settings = SettingsSchema::mxCreateRecord(context.get(), QString::fromLatin1(kSharedSettingsUid),
                                                    QStringLiteral("Shared settings"), QStringLiteral("singleton"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->uid(), QString::fromLatin1(kSharedSettingsUid));
    EXPECT_EQ(settings->title(), QStringLiteral("Shared settings"));
    EXPECT_EQ(settings->via(), QStringLiteral("singleton"));
    EXPECT_EQ(settings->sCategoryAssignment(), 1); // the insert defaults ran
    // Without a given uid the record gets a generated one of 26 characters.
    EXPECT_EQ(DocumentSchema::mxCreateRecord(context.get())->uid()->size(), 26);

    const auto uidsOf = [](const QList<DocumentSchema *> &documents) {
        QStringList uids;
        for (const DocumentSchema *document : documents)
            uids.append(document->uid().value_or(QString()));
        return uids;
    };
    // These fetches run without a save, so they also cover pending records.
    const Predicate byCategory = mxActivePredicate(QStringLiteral("category == %@"), {QStringLiteral("category")}).value();
    EXPECT_EQ(uidsOf(mxFetchRecords<DocumentSchema>(*context, byCategory)), QStringList{u"doc-travel"_s});
    // The helper adds no condition on the deleted flag: a format that asks for deleted records
    // does return the deleted document.
    const Predicate deletedOnly = mxActivePredicate(QStringLiteral("deleted_ == YES")).value();
    EXPECT_EQ(uidsOf(mxFetchRecords<DocumentSchema>(*context, deletedOnly)), QStringList{u"doc-deleted"_s});
}

TEST_F(LookupTest, TitleSortOrderOfLists)
{
    // Digits within a title are compared as numbers, so "alpha 9" comes before "alpha 10"; a
    // comparison by character would put "alpha 10" first.
    for (const char *title : {"beta", "Alpha", "alpha 10", "alpha 9", "Émile"})
        TagSchema::mxCreateRecord(context.get(), std::nullopt, QString::fromUtf8(title));
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    QStringList titles;
    for (const TagSchema *tag : mxFetchRecords<TagSchema>(*context, mxPredicateNotDeleted(), mxSortByTitle()))
        titles.append(tag->title().value_or(QString()));
    EXPECT_EQ(titles, (QStringList{u"Alpha"_s, u"alpha 9"_s, u"alpha 10"_s, u"beta"_s, u"Émile"_s}));
}

} // namespace
} // namespace kelvara
