/*
 * Exercises how documents get contacts and categories: suggestions learned from other documents,
 * and assignments that spread to related ones. A fixture opens a temporary library with one
 * context and its settings record, and its helpers build documents and contacts whose signature,
 * flags and creation minute decide each outcome. The learning tests run twice, with the records
 * saved first or left unsaved, and must give the same answers. The assignment tests change one
 * document, then look up the others by uid in the same context to see which were reached. The
 * learning modes come from the settings record, so tests set them before asking.
 */
#include "core/model/ContactAssignment.h"

#include "core/model/ContextHelpers.h"
#include "core/model/DocumentLinks.h"
#include "core/model/LibrarySingletons.h"
#include "ModelTestSupport.h"
#include "core/model/StandardPredicates.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::TemporaryLibrary;

// The signature shared by documents that are meant to be found together; tests use another text,
// "" or nothing for those that must stay apart.
const QString kSignature = QStringLiteral("acme gmbh mu");

using test::text;

class ContactAssignmentTest : public ::testing::Test
{
protected:
    // A failed assertion here skips the test body, while TearDown still runs, so bodies may use
    // settings without a null check.
    void SetUp() override
    {
        context = library.open();
        settings = mxSingletonWithMoc<SettingsSchema>(context.get());
        ASSERT_NE(settings, nullptr);
    }
    // Runs after a fatal assertion in the body too, so tests need not close the stack on early
    // return.
    void TearDown() override { closeCoreDataStack(context, nullptr); }

    // A document created `minute` minutes after a fixed instant.
    DocumentSchema *document(const QString &uid, const std::optional<QString> &signature,
                             const std::optional<QString> &contact = std::nullopt,
                             const std::optional<QString> &category = std::nullopt, int minute = 0)
    {
        // Nothing is saved here: the record exists only in the context until a test saves it.
        // Tests rely on this for their unsaved runs.
        DocumentSchema *document = DocumentSchema::mxCreateRecord(context.get(), uid);
        document->setMetaData(signature);
        document->setContact(contact);
        document->setCategory(category);
        // The minute sets the order for "newest" and "first seen": minute 0 is 09:00 UTC, minute
        // 20 is 09:20 and minute 100 is 10:40. Documents left at the default all share 09:00.
        document->setDateCreated(QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC).addSecs(60 * minute));
        return document;
    }
    // Returns the record so that a test can flag it as archived or deleted in the same statement.
    // An absent rule and an empty one are different inputs, and both are used below.
    ContactSchema *contact(const QString &uid, const std::optional<QString> &categoryRule = std::nullopt,
                           const std::optional<QString> &doctype = std::nullopt)
    {
        ContactSchema *contact = ContactSchema::mxCreateRecord(context.get(), uid, uid);
        contact->setCategory(categoryRule);
        contact->setDoctype(doctype);
        return contact;
    }
    // Uses the same context as the creating helpers, so changes that were not saved are visible.
    // Callers dereference the result directly and pass only uids they created.
    DocumentSchema *fetched(const QString &uid) { return DocumentSchema::mxGetRecordForce(context.get(), uid); }

    // Declared before the context because members are destroyed in reverse order: the context
    // pointer goes first, the library last.
    TemporaryLibrary library;
    std::shared_ptr<Context> context;
    // A plain pointer to a record of the context, not owned by the fixture; it is set again for
    // every test in SetUp.
    SettingsSchema *settings = nullptr;
};

// Learning sees the same groups whether the store or the context's unsaved
// changes answer.
class ContactAssignmentSavedTest : public ContactAssignmentTest, public ::testing::WithParamInterface<bool>
{
protected:
    // Call this after the records are set up and before the first question. The assertion returns
    // from this helper only, so a failed save marks the test as failed but does not stop its body.
    void saveWhenAsked()
    {
        if (GetParam()) {
            ASSERT_TRUE(mxSaveAndHandleError(*context));
        }
    }
};

// Bool() yields false and true, so each TEST_P of the suite runs twice; the lambda turns the
// parameter into a readable suffix of the test name.
INSTANTIATE_TEST_SUITE_P(StoreAndMemory, ContactAssignmentSavedTest, ::testing::Bool(),
                         [](const auto &paramInfo) { return paramInfo.param ? "saved" : "unsaved"; });

TEST_P(ContactAssignmentSavedTest, MostFrequentValuesByCountThenFirstSeen)
{
    // The index doubles as uid and minute: Y falls on minutes 1, 4 and 6, W on 3, 5 and 7, Z on 2
    // and y on 8. Y and W tie at three, and Y wins because minute 1 comes before minute 3.
    const char *categories[] = {"X", "Y", "Z", "W", "Y", "W", "Y", "W", "y"};
    int n = 0;
    for (const char *category : categories) {
        document(QStringLiteral("d%1").arg(n), kSignature, QStringLiteral("c"), QString::fromLatin1(category), n);
        ++n;
    }
    // At minute 20 this is the newest document of contact c, so it decides the most recent value
    // although it has no category.
    document(QStringLiteral("no-category"), kSignature, QStringLiteral("c"), std::nullopt, 20);
    document(QStringLiteral("other-contact"), kSignature, QStringLiteral("other"), QStringLiteral("Q"));
    fetched(QStringLiteral("d0"))->setMxIsArchived(true); // X no longer counts
    saveWhenAsked();

    // The probe is itself one of the three Y documents, so the count of 3 includes the record the
    // question is asked through. Contact suggestions differ: they leave the document itself out.
    DocumentSchema *probe = fetched(QStringLiteral("d1"));
    const Predicate predicate = Predicate::fromFormat(QStringLiteral("(deleted_ <> TRUE AND archived <> TRUE) AND contact == %@"),
                                                      {QStringLiteral("c")})
                                    .value();
    // Y and W have 3 each, Y met first; Z and y have 1; absent categories are
    // left out; case tells values apart.
    EXPECT_EQ(mxMostFrequentValues(*probe, QStringLiteral("category"), predicate),
              (QStringList{QStringLiteral("Y"), QStringLiteral("W"), QStringLiteral("Z"), QStringLiteral("y")}));
    // A predicate that matches nothing gives an empty list, not a failure.
    EXPECT_EQ(mxMostFrequentValues(*probe, QStringLiteral("category"), Predicate::falsePredicate()), QStringList());
    // The newest matching document's value (it may have none).
    EXPECT_EQ(text(mxMostRecentValue(*probe, QStringLiteral("category"), predicate)), QStringLiteral("(none)"));
    // Requiring a category removes the document of minute 20, which leaves d8 at minute 8 as the
    // newest.
    EXPECT_EQ(text(mxMostRecentValue(*probe, QStringLiteral("category"),
                                     Predicate::andPredicate({predicate, Predicate::notNil(QStringLiteral("category"))}))),
              QStringLiteral("y"));
}

TEST_P(ContactAssignmentSavedTest, SuggestedContactByMode)
{
    for (const char *uid : {"A", "B", "C", "D", "E"})
        contact(QString::fromLatin1(uid));
    // The newest document of the group, but without a contact: mode 2 must look past it to x4.
    DocumentSchema *target = document(QStringLiteral("target"), kSignature, std::nullopt, std::nullopt, 100);
    document(QStringLiteral("x1"), kSignature, QStringLiteral("A"), std::nullopt, 1);
    document(QStringLiteral("x2"), kSignature, QStringLiteral("B"), std::nullopt, 2);
    document(QStringLiteral("x3"), kSignature, QStringLiteral("B"), std::nullopt, 3);
    document(QStringLiteral("x4"), kSignature, QStringLiteral("C"), std::nullopt, 4);
    // Both D documents are newer than x4 and would win mode 2 if inactive documents counted. In
    // mode 1 they would also bring D level with B at two.
    document(QStringLiteral("archived-doc"), kSignature, QStringLiteral("D"), std::nullopt, 50)->setMxIsArchived(true);
    document(QStringLiteral("deleted-doc"), kSignature, QStringLiteral("D"), std::nullopt, 51)->setMxIsDeleted(true);
    // Newer than all but the target, so only its different signature keeps E from being suggested.
    document(QStringLiteral("other-signature"), QStringLiteral("other"), QStringLiteral("E"), std::nullopt, 60);
    saveWhenAsked();

    // The mode is written just before each question and stays unsaved even in the saved run, so a
    // suggestion has to follow the context's current settings.
    const auto suggestionWith = [&](int mode) {
        settings->setSContactAssignment(qint16(mode));
        return text(mxSuggestedContactUID(*target));
    };
    EXPECT_EQ(suggestionWith(1), QStringLiteral("B")); // B twice
    EXPECT_EQ(suggestionWith(2), QStringLiteral("C")); // the newest active document
    EXPECT_EQ(suggestionWith(0), QStringLiteral("(none)"));
    EXPECT_EQ(suggestionWith(3), QStringLiteral("B")); // other values count as 1
    EXPECT_EQ(suggestionWith(-1), QStringLiteral("B"));

    // An inactive contact is passed over in mode 1 (A and C tie; A was met
    // first) and ends the search in mode 2.
    ContactSchema::mxGetRecord(context.get(), QStringLiteral("B"))->setMxIsArchived(true);
    // These flags are set after the optional save, so in the saved run the context's unsaved
    // contact state must win over the stored rows.
    ContactSchema::mxGetRecord(context.get(), QStringLiteral("C"))->setMxIsDeleted(true);
    EXPECT_EQ(suggestionWith(1), QStringLiteral("A"));
    // The newest document still names C, and its deletion gives no suggestion at all instead of
    // falling back to an older document.
    EXPECT_EQ(suggestionWith(2), QStringLiteral("(none)"));
}

TEST_F(ContactAssignmentTest, NoSuggestedContactWithoutSignatureOrFromItself)
{
    contact(QStringLiteral("A"));
    // Shares the empty signature with the document below and has an active contact, so A would be
    // suggested if "" were treated as an ordinary signature.
    document(QStringLiteral("with-empty"), QStringLiteral(""), QStringLiteral("A"));
    DocumentSchema *empty = document(QStringLiteral("empty"), QStringLiteral(""));
    DocumentSchema *absent = document(QStringLiteral("absent"), std::nullopt);
    // The only document with this signature; its own contact must not come back as a suggestion.
    DocumentSchema *alone = document(QStringLiteral("alone"), QStringLiteral("lonely sig"), QStringLiteral("A"));
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        settings->setSContactAssignment(qint16(mode));
        EXPECT_EQ(text(mxSuggestedContactUID(*empty)), QStringLiteral("(none)"));
        EXPECT_EQ(text(mxSuggestedContactUID(*absent)), QStringLiteral("(none)"));
        EXPECT_EQ(text(mxSuggestedContactUID(*alone)), QStringLiteral("(none)"));
    }
}

TEST_P(ContactAssignmentSavedTest, SuggestedCategoryFromRuleOrLearned)
{
    // No category with this uid is created: the rule's text is expected back without a check that
    // it exists.
    contact(QStringLiteral("rule"), QStringLiteral("no-such-category"));
    contact(QStringLiteral("never"), QString::fromLatin1(kContactCategoryNoneMarker));
    contact(QStringLiteral("emptyRule"), QStringLiteral(""));
    contact(QStringLiteral("noRule"));
    contact(QStringLiteral("archivedRule"), QStringLiteral("K"))->setMxIsArchived(true);
    contact(QStringLiteral("deletedRule"), QStringLiteral("K"))->setMxIsDeleted(true);
    // The contacts "rule" and "archivedRule" get no documents, so their answers can come only from
    // the rule. "unknown" has documents but no contact record.
    const QStringList learners{QStringLiteral("never"), QStringLiteral("emptyRule"), QStringLiteral("noRule"),
                               QStringLiteral("deletedRule"), QStringLiteral("unknown")};
    int minute = 0;
    for (const QString &learner : learners) {
        // Each learner gets four consecutive minutes, 1 to 4 for the first: "often" twice, then
        // "newest", then an archived one. Mode 1 therefore yields "often" by two to one, and mode
        // 2 yields "newest" because the later fourth document is inactive.
        document(learner + QStringLiteral("-1"), kSignature, learner, QStringLiteral("often"), ++minute);
        document(learner + QStringLiteral("-2"), kSignature, learner, QStringLiteral("often"), ++minute);
        document(learner + QStringLiteral("-3"), kSignature, learner, QStringLiteral("newest"), ++minute);
        document(learner + QStringLiteral("-4"), kSignature, learner, QStringLiteral("archived"), ++minute)
            ->setMxIsArchived(true);
    }
    // Has no contact of its own; the contact is passed with each question below.
    DocumentSchema *probe = document(QStringLiteral("probe"), kSignature);
    saveWhenAsked();

    const struct {
        const char *contact;
        int mode;
        const char *expected;
    } cases[] = {
        {"rule", 1, "no-such-category"}, // the rule, existing or not
        {"rule", 0, "no-such-category"},
        {"never", 1, "(none)"},          // the marker
        {"emptyRule", 1, "often"},       // learned
        {"emptyRule", 2, "newest"},
        {"emptyRule", 0, "(none)"},
        {"noRule", 1, "often"},
        {"archivedRule", 1, "K"},        // found: only soft-deleted contacts are not
        {"deletedRule", 2, "newest"},
        {"unknown", 7, "often"},
    };
    for (const auto &c : cases) {
        // Contacts repeat across the rows, so the trace needs the mode as well to identify one.
        SCOPED_TRACE(std::string(c.contact) + " mode " + std::to_string(c.mode));
        settings->setSCategoryAssignment(qint16(c.mode));
        EXPECT_EQ(text(mxSuggestedCategoryUID(*probe, QString::fromLatin1(c.contact))), QString::fromLatin1(c.expected));
    }
}

TEST_F(ContactAssignmentTest, SetContactFillsCategoryAndAppliesKind)
{
    contact(QStringLiteral("rule"), QStringLiteral("cat"));
    contact(QStringLiteral("kindDocument"), std::nullopt, QString::fromLatin1(kDocumentKindDocumentUid));
    contact(QStringLiteral("kindIncome"), std::nullopt, QString::fromLatin1(kDocumentKindIncomeUid));
    contact(QStringLiteral("kindExpense"), std::nullopt, QString::fromLatin1(kDocumentKindExpenseUid));
    contact(QStringLiteral("kindOther"), std::nullopt, QStringLiteral("something"));
    contact(QStringLiteral("kindNone"));
    contact(QStringLiteral("kindIncomeDeleted"), std::nullopt, QString::fromLatin1(kDocumentKindIncomeUid))
        ->setMxIsDeleted(true);
    // Mode 0 turns learning off, so a category can come only from a contact's rule.
    settings->setSCategoryAssignment(0);

    // Category: an absent one is filled, a present one (also "") stays.
    DocumentSchema *absentCategory = document(QStringLiteral("a"), kSignature);
    mxSetContact(*absentCategory, QStringLiteral("rule"));
    EXPECT_EQ(text(absentCategory->contact()), QStringLiteral("rule"));
    EXPECT_EQ(text(absentCategory->category()), QStringLiteral("cat"));
    DocumentSchema *emptyCategory = document(QStringLiteral("b"), kSignature, std::nullopt, QStringLiteral(""));
    mxSetContact(*emptyCategory, QStringLiteral("rule"));
    EXPECT_EQ(text(emptyCategory->category()), QStringLiteral(""));
    // No contact clears the contact and nothing else.
    mxSetContact(*absentCategory, std::nullopt);
    EXPECT_EQ(text(absentCategory->contact()), QStringLiteral("(none)"));
    EXPECT_EQ(text(absentCategory->category()), QStringLiteral("cat"));

    const QString keep = QStringLiteral("keep");
    const struct {
        const char *contact;
        std::optional<bool> applyDefaults;
        const char *doctype;
        bool credit;
    } cases[] = {
        {"kindDocument", true, kDocumentKindDocumentUid, true},
        {"kindIncome", true, "(none)", true},
        {"kindExpense", true, "(none)", false},
        {"kindOther", true, "keep", true},
        {"kindNone", true, "keep", true},
        {"kindIncomeDeleted", true, "keep", true}, // not found
        {"kindExpense", std::nullopt, "keep", true},
        {"kindExpense", false, "keep", true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contact);
        DocumentSchema *target = document(QStringLiteral("kind%1").arg(n++), kSignature);
        // Starting from "keep" and true, a row that expects these values says the kind was not
        // applied. Income expects true as well, so there it is the cleared doctype that shows the
        // kind took effect.
        target->setDoctype(keep);
        target->setCredit(true);
        // The third argument, which asks for spreading, is left unset; only the fourth decides
        // whether the kind is applied. It must be true: absent behaves like false, as the two
        // kindExpense rows at the end show.
        mxSetContact(*target, QString::fromLatin1(c.contact), std::nullopt, c.applyDefaults);
        EXPECT_EQ(text(target->doctype()), QString::fromLatin1(c.doctype));
        EXPECT_EQ(target->credit(), c.credit);
    }
}

TEST_F(ContactAssignmentTest, SetContactWithModeSpreadsToSameSignature)
{
    // The category comes from the contact's rule, which applies in any learning mode, so this test
    // leaves the setting alone.
    contact(QStringLiteral("acme"), QStringLiteral("cat"), QString::fromLatin1(kDocumentKindIncomeUid));
    DocumentSchema *target = document(QStringLiteral("target"), kSignature);
    // Set to false so that an income kind reaching this document by mistake would show as true.
    document(QStringLiteral("same"), kSignature)->setCredit(false);
    document(QStringLiteral("archived"), kSignature)->setMxIsArchived(true);
    document(QStringLiteral("hasContact"), kSignature, QStringLiteral("other"));
    // Lacks a contact like "same", yet must not receive one: having a category of its own is
    // enough to keep a document out of the spreading.
    document(QStringLiteral("hasCategory"), kSignature, std::nullopt, QStringLiteral("mine"));
    document(QStringLiteral("otherSignature"), QStringLiteral("other sig"));
    document(QStringLiteral("noSignature"), std::nullopt);

    mxSetContact(*target, QStringLiteral("acme"), true, true);

    const QStringList uids{QStringLiteral("target"),      QStringLiteral("same"),           QStringLiteral("archived"),
                           QStringLiteral("hasContact"), QStringLiteral("hasCategory"),    QStringLiteral("otherSignature"),
                           QStringLiteral("noSignature")};
    QStringList assignments;
    for (const QString &uid : uids) {
        DocumentSchema *d = fetched(uid);
        // Folds contact and category into one string per document, such as "same:acme/cat", so a
        // single comparison shows the whole outcome.
        assignments.append(uid + u':' + text(d->contact()) + u'/' + text(d->category()));
    }
    EXPECT_EQ(assignments, (QStringList{QStringLiteral("target:acme/cat"), QStringLiteral("same:acme/cat"),
                                        QStringLiteral("archived:(none)/(none)"), QStringLiteral("hasContact:other/(none)"),
                                        QStringLiteral("hasCategory:(none)/mine"),
                                        QStringLiteral("otherSignature:(none)/(none)"),
                                        QStringLiteral("noSignature:(none)/(none)")}));
    // The kind went to the document itself only.
    EXPECT_TRUE(target->credit());
    EXPECT_FALSE(fetched(QStringLiteral("same"))->credit());
}

TEST_F(ContactAssignmentTest, NoSpreadingOnEmptyOrAbsentSignature)
{
    contact(QStringLiteral("acme"));
    settings->setSCategoryAssignment(0);
    DocumentSchema *emptySignature = document(QStringLiteral("empty"), QStringLiteral(""));
    DocumentSchema *absentSignature = document(QStringLiteral("absent"), std::nullopt);
    // These two share the missing signature of the changed documents and have no contact, so they
    // would be filled if "" or absence counted as a common signature.
    document(QStringLiteral("otherEmpty"), QStringLiteral(""));
    document(QStringLiteral("otherAbsent"), std::nullopt);

    // The last argument asks for spreading, so it is the signature alone that prevents it; the
    // document itself still gets the contact.
    mxSetContact(*emptySignature, QStringLiteral("acme"), true);
    mxSetContact(*absentSignature, QStringLiteral("acme"), true);
    EXPECT_EQ(text(emptySignature->contact()), QStringLiteral("acme"));
    EXPECT_EQ(text(absentSignature->contact()), QStringLiteral("acme"));
    // Documents without text keep having no contact.
    EXPECT_EQ(text(fetched(QStringLiteral("otherEmpty"))->contact()), QStringLiteral("(none)"));
    EXPECT_EQ(text(fetched(QStringLiteral("otherAbsent"))->contact()), QStringLiteral("(none)"));
}

TEST_F(ContactAssignmentTest, SetCategorySpreadsToTheContactsDocuments)
{
    DocumentSchema *target = document(QStringLiteral("target"), kSignature, QStringLiteral("acme"));
    // The signature differs from the target's on purpose: a category spreads along the contact,
    // not along the signature.
    document(QStringLiteral("sameContact"), QStringLiteral("x"), QStringLiteral("acme"));
    document(QStringLiteral("hasCategory"), QStringLiteral("x"), QStringLiteral("acme"), QStringLiteral("mine"));
    document(QStringLiteral("archived"), QStringLiteral("x"), QStringLiteral("acme"))->setMxIsArchived(true);
    document(QStringLiteral("otherContact"), QStringLiteral("x"), QStringLiteral("other"));
    DocumentSchema *noContact = document(QStringLiteral("noContact"), kSignature);
    // Has the same signature as the document above and also no contact, but stays without a
    // category: a missing contact does not form a group.
    document(QStringLiteral("alsoNoContact"), kSignature);

    mxSetCategory(*target, QStringLiteral("travel"));
    mxSetCategory(*noContact, QStringLiteral("travel"));
    QStringList categories;
    // The order must match the expected list below, since the values are compared by position.
    for (const char *uid : {"target", "sameContact", "hasCategory", "archived", "otherContact", "noContact", "alsoNoContact"})
        categories.append(text(fetched(QString::fromLatin1(uid))->category()));
    EXPECT_EQ(categories, (QStringList{QStringLiteral("travel"), QStringLiteral("travel"), QStringLiteral("mine"),
                                       QStringLiteral("(none)"), QStringLiteral("(none)"), QStringLiteral("travel"),
                                       QStringLiteral("(none)")}));

    // No category clears the document's own and nothing else.
    mxSetCategory(*target, std::nullopt);
    EXPECT_EQ(text(target->category()), QStringLiteral("(none)"));
    EXPECT_EQ(text(fetched(QStringLiteral("sameContact"))->category()), QStringLiteral("travel"));
}

TEST_F(ContactAssignmentTest, AssignByTitleFindsOrCreatesAndSpreads)
{
    settings->setSCategoryAssignment(0);
    // The title replaces whatever the helper gave, so the lookup has to go by title and not by the
    // uid "existing".
    ContactSchema *existing = contact(QStringLiteral("existing"), std::nullopt, QString::fromLatin1(kDocumentKindIncomeUid));
    existing->setTitle(QStringLiteral("Acme GmbH"));
    DocumentSchema *target = document(QStringLiteral("target"), kSignature);
    // The contact has the income kind, which would turn this to true if it were applied.
    target->setCredit(false);
    document(QStringLiteral("same"), kSignature);

    // Finds "Acme GmbH" despite the different case and the extra blanks, so no second contact is
    // expected.
    mxAssignContactWithTitle(*target, QStringLiteral("  acme   gmbh "));
    EXPECT_EQ(text(target->contact()), QStringLiteral("existing"));
    EXPECT_FALSE(target->credit()); // the kind is not applied
    EXPECT_EQ(text(fetched(QStringLiteral("same"))->contact()), QStringLiteral("existing"));

    DocumentSchema *fresh = document(QStringLiteral("fresh"), QStringLiteral("fresh sig"));
    mxAssignContactWithTitle(*fresh, QStringLiteral("New Sender"));
    ContactSchema *created = ContactSchema::recordByTitle(context.get(), QStringLiteral("new sender"));
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(fresh->contact(), created->uid());

    // A title of blanks only counts as no title; it neither clears the contact nor replaces it.
    mxAssignContactWithTitle(*fresh, QStringLiteral("   "));
    EXPECT_EQ(fresh->contact(), created->uid()); // nothing to assign: unchanged

    mxAssignCategoryByTitle(*target, QStringLiteral("Travel"));
    CategorySchema *travel = CategorySchema::recordByTitle(context.get(), QStringLiteral("travel"));
    ASSERT_NE(travel, nullptr);
    EXPECT_EQ(target->category(), travel->uid());
    // Depends on the first assignment above: "same" received the contact by signature there, and
    // only through that shared contact does the category reach it now.
    EXPECT_EQ(fetched(QStringLiteral("same"))->category(), travel->uid()); // same contact, no category
}

} // namespace
} // namespace kelvara
