/*
 * Tests looking up a record by title and folding one record into another, in a temporary library
 * that the fixture opens before each test and closes after it. The tests create records directly
 * in the context, call mxFindDuplicateByTitle or mxMergeInto, and read the outcome from the same
 * context or from record pointers they kept. Where a test asks hasChanges after a merge, it saves
 * first, since pending creations would themselves count as changes. A LogRecorder is declared
 * after such a save, so it starts with no messages from the setup.
 */
#include "core/model/DuplicateMerging.h"

#include "core/model/ContextHelpers.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::LogRecorder;
using test::TemporaryLibrary;

// A null pointer gives "(none)", while a record without a uid gives an empty string, so the lookup
// table can tell a miss from a hit on a record that lost its uid.
QString uidOf(const BaseSchema *record)
{
    return record ? record->uid().value_or(QString()) : QStringLiteral("(none)");
}

using test::text;

class DuplicateMergingTest : public ::testing::Test
{
protected:
    void SetUp() override { context = library.open(); }
    void TearDown() override { closeCoreDataStack(context, nullptr); }

    DocumentSchema *document(const QString &uid) { return DocumentSchema::mxCreateRecord(context.get(), uid); }
    DocumentSchema *fetched(const QString &uid) { return DocumentSchema::mxGetRecordForce(context.get(), uid); }

    TemporaryLibrary library;
    std::shared_ptr<Context> context;
};

TEST_F(DuplicateMergingTest, FindDuplicateByTitle)
{
    Context *moc = context.get();
    // The lookup starts from this record, which decides the entity searched and is itself left
    // out: its own title is "Old", yet "old" finds nothing.
    TagSchema *retitled = TagSchema::mxCreateRecord(moc, QStringLiteral("retitled"), QStringLiteral("Old"));
    TagSchema::mxCreateRecord(moc, QStringLiteral("travel"), QStringLiteral("Travel"));
    TagSchema::mxCreateRecord(moc, QStringLiteral("archived"), QStringLiteral("Archive"))->setMxIsArchived(true);
    TagSchema::mxCreateRecord(moc, QStringLiteral("deleted"), QStringLiteral("Gone"))->setMxIsDeleted(true);
    TagSchema::mxCreateRecord(moc, QStringLiteral("cafe"), QStringLiteral("cafe"));
    TagSchema::mxCreateRecord(moc, QStringLiteral("acme"), QStringLiteral("Acme GmbH"));
    // The stored double blank is deliberate. A searched "Two  Blanks" is reduced to one blank
    // first, so neither spelling in the table can equal this title.
    TagSchema::mxCreateRecord(moc, QStringLiteral("blanks"), QStringLiteral("Two  Blanks"));
    ContactSchema::mxCreateRecord(moc, QStringLiteral("contact"), QStringLiteral("Sender"));

    const struct {
        const char *title;
        const char *expected;
    } cases[] = {
        {"  travel  ", "travel"},
        {"ARCHIVE", "archived"},     // archived records count
        {"gone", "(none)"},          // soft-deleted ones do not
        {"old", "(none)"},           // never the record itself
        {"Café", "cafe"},            // without diacritics
        {"Acme \n  GmbH", "acme"},   // the given title is cleaned
        {"Two  Blanks", "(none)"},   // stored titles are not
        {"Two Blanks", "(none)"},
        {"sender", "(none)"},        // another entity
        {" \t\n", "(none)"},
    };
    // The same table runs twice, first on records that exist only in the context and then after
    // saving them, so both states must give the same answers.
    for (bool saved : {false, true}) {
        if (saved) {
            ASSERT_TRUE(mxSaveAndHandleError(*context));
        }
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.title) + (saved ? " saved" : " unsaved"));
            EXPECT_EQ(uidOf(mxFindDuplicateByTitle(*retitled, QString::fromUtf8(c.title))), QString::fromLatin1(c.expected));
        }
    }
}

TEST_F(DuplicateMergingTest, MergingAContactRepointsDocuments)
{
    Context *moc = context.get();
    ContactSchema *merged = ContactSchema::mxCreateRecord(moc, QStringLiteral("M"), QStringLiteral("Acme"));
    ContactSchema *surviving = ContactSchema::mxCreateRecord(moc, QStringLiteral("S"), QStringLiteral("ACME"));
    document(QStringLiteral("active"))->setContact(QStringLiteral("M"));
    DocumentSchema *archived = document(QStringLiteral("archived"));
    archived->setContact(QStringLiteral("M"));
    archived->setMxIsArchived(true);
    DocumentSchema *deleted = document(QStringLiteral("deleted"));
    deleted->setContact(QStringLiteral("M"));
    deleted->setMxIsDeleted(true);
    // No contact "O" exists here. The document shows that only references equal to the merged uid
    // are rewritten.
    document(QStringLiteral("other"))->setContact(QStringLiteral("O"));
    // Without this save, the surviving contact would still be pending and the hasChanges check
    // below would fail whatever the merge did.
    ASSERT_TRUE(mxSaveAndHandleError(*context));

    LogRecorder log;
    mxMergeInto(*merged, *surviving);

    QStringList contacts;
    for (const char *uid : {"active", "archived", "deleted", "other"})
        contacts.append(text(fetched(QString::fromLatin1(uid))->contact()));
    // Archived documents follow the merge like active ones. The deleted one reads as "(none)"
    // through fetched, neither M nor S; the tag test looks at its deleted document through a kept
    // pointer instead.
    EXPECT_EQ(contacts, (QStringList{QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("(none)"), QStringLiteral("O")}));
    // The merged contact is soft-deleted and archived but keeps its title, so the pointer stays
    // usable after the merge.
    EXPECT_TRUE(merged->mxIsDeleted());
    EXPECT_TRUE(merged->mxIsArchived());
    EXPECT_EQ(text(merged->title()), QStringLiteral("Acme"));
    EXPECT_FALSE(surviving->hasChanges());
    EXPECT_TRUE(log.contains(QStringLiteral("Merged duplicate ContactSchema 'Acme' into existing record")));
}

TEST_F(DuplicateMergingTest, MergingACategoryLeavesContactRules)
{
    Context *moc = context.get();
    CategorySchema *merged = CategorySchema::mxCreateRecord(moc, QStringLiteral("M"), QStringLiteral("Travel"));
    CategorySchema *surviving = CategorySchema::mxCreateRecord(moc, QStringLiteral("S"), QStringLiteral("travel"));
    ContactSchema *contact = ContactSchema::mxCreateRecord(moc, QStringLiteral("c"));
    // The contact refers to M just as d1 does, but a category merge rewrites documents only, so it
    // still names the soft-deleted category afterwards.
    contact->setCategory(QStringLiteral("M"));
    document(QStringLiteral("d1"))->setCategory(QStringLiteral("M"));
    document(QStringLiteral("d2"))->setCategory(QStringLiteral("X"));

    mxMergeInto(*merged, *surviving);
    EXPECT_EQ(text(fetched(QStringLiteral("d1"))->category()), QStringLiteral("S"));
    EXPECT_EQ(text(fetched(QStringLiteral("d2"))->category()), QStringLiteral("X"));
    EXPECT_EQ(text(contact->category()), QStringLiteral("M"));
    EXPECT_TRUE(merged->mxIsDeleted());
}

TEST_F(DuplicateMergingTest, MergingATagMovesOnlyExactSetTags)
{
    Context *moc = context.get();
    TagSchema *merged = TagSchema::mxCreateRecord(moc, QStringLiteral("tagM"), QStringLiteral("Travel"));
    TagSchema *surviving = TagSchema::mxCreateRecord(moc, QStringLiteral("tagS"), QStringLiteral("travel"));
    // A tag moves only when its key equals the merged uid and its value is true. "both" ends with
    // a single tagS, "falseKept" leaves the false entry under the old uid, and "longerKey" would
    // break if the uid were matched as a piece of text. "json5" shows that a rewritten map is
    // stored as strict JSON with quoted keys.
    const struct {
        const char *uid;
        const char *before;
        const char *after;
    } cases[] = {
        {"only", "{\"tagM\":true}", "{\"tagS\":true}"},
        {"both", "{\"tagM\":true,\"tagS\":true,\"x\":true}", "{\"tagS\":true,\"x\":true}"},
        {"falseKept", "{\"tagM\":false,\"x\":true}", "{\"tagM\":false,\"x\":true}"},
        {"longerKey", "{\"tagMore\":true}", "{\"tagMore\":true}"},
        {"otherFalse", "{\"tagM\":true,\"y\":false}", "{\"tagS\":true,\"y\":false}"},
        {"json5", "{tagM: true}", "{\"tagS\":true}"},
        {"untouched", "{\"x\":true}", "{\"x\":true}"},
    };
    for (const auto &c : cases)
        document(QString::fromLatin1(c.uid))->setTagsJson(QString::fromLatin1(c.before));
    // Holds the same tag as the "only" row, so the soft deletion alone accounts for it staying
    // unchanged.
    DocumentSchema *deleted = document(QStringLiteral("deleted"));
    deleted->setTagsJson(QStringLiteral("{\"tagM\":true}"));
    deleted->setMxIsDeleted(true);

    mxMergeInto(*merged, *surviving);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uid);
        EXPECT_EQ(text(fetched(QString::fromLatin1(c.uid))->tagsJson()), QString::fromLatin1(c.after));
    }
    EXPECT_EQ(text(deleted->tagsJson()), QStringLiteral("{\"tagM\":true}"));
    EXPECT_TRUE(merged->mxIsDeleted());
}

TEST_F(DuplicateMergingTest, MergesThatDoNothing)
{
    Context *moc = context.get();
    ContactSchema *contact = ContactSchema::mxCreateRecord(moc, QStringLiteral("same"));
    // A second record object with the same uid: documents refer to contacts by uid, so there would
    // be nothing to repoint, and soft-deleting either would lose the contact they name.
    ContactSchema *twin = ContactSchema::mxCreateRecord(moc, QStringLiteral("same"));
    ContactSchema *noUid = ContactSchema::mxCreateRecord(moc, QStringLiteral("x"));
    noUid->setUid(std::nullopt);
    DocumentTypeSchema *kindM = DocumentTypeSchema::mxCreateRecord(moc, QStringLiteral("kindM"));
    DocumentTypeSchema *kindS = DocumentTypeSchema::mxCreateRecord(moc, QStringLiteral("kindS"));
    document(QStringLiteral("d"))->setContact(QStringLiteral("same"));
    ASSERT_TRUE(mxSaveAndHandleError(*context));

    LogRecorder log;
    mxMergeInto(*contact, *twin);
    mxMergeInto(*contact, *contact);
    mxMergeInto(*noUid, *contact);
    mxMergeInto(*contact, *noUid);
    // This also proves that none of the four calls soft-deleted its first argument, as that would
    // leave a pending change.
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(log.messages(), QStringList());

    // An unsupported entity is turned away before anything is written: kindM is not even marked
    // deleted, and the one message is logged as a warning.
    mxMergeInto(*kindM, *kindS);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("mxMergeInto called on unsupported entity DocumentTypeSchema")});
    EXPECT_EQ(log.warnings().size(), 1);
}

} // namespace
} // namespace kelvara
