/*
 * Runs the commands that edit documents (confirming, paying, trashing, duplicating, creating,
 * planning a merge) against an opened library and compares the fields they leave behind. The table
 * tests build a new DocumentEditFixture for each row, so counters, settings and documents never
 * carry over from one row to the next. A command usually comes from the fixture's actions(), which
 * ties it to the fixture's context, library and fixed clock. Many tests end by checking that the
 * context has no pending changes, which means the command itself has to save.
 */
#include "core/documents/DocumentActions.h"

#include "core/documents/DocumentLock.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsSchema.h"
#include "support/library/OpenedLibrary.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// The moment the tested code takes for the present. Since it never moves, a test can work out
// today's day number itself and compare it exactly.
const QDateTime kNow(QDate(2024, 3, 5), QTime(9, 30));

// Goes through the same mxDayNumber as the values it is compared with, so the tests don't depend
// on how a day number is built. Noon keeps the time well away from midnight, where a clock change
// could push it into a neighbouring day.
qint64 day(int year, int month, int dayOfMonth)
{
    return mxDayNumber(QDateTime(QDate(year, month, dayOfMonth), QTime(12, 0)), Calendar::current());
}

// A library whose reference numbers are "R-" and the counter, with a clock
// standing at kNow.
struct DocumentEditFixture
{
    DocumentEditFixture()
        : opened([] {
              // Stands in for the template service and knows a single placeholder. With the
              // counter at 1, the template R-{counter} gives R-1.
              LibraryServices services;
              services.expandTemplate = [](const QString &text, const QVariantMap &values) -> std::optional<QString> {
                  return QString(text).replace(QStringLiteral("{counter}"),
                                               values.value(QStringLiteral("counter")).toString());
              };
              return services;
          }())
    {
        // These go in the constructor body because settings() reads the opened library, which
        // exists only once the member initializer above has run.
        settings()->setSTemplateReference(QStringLiteral("R-{counter}"));
        settings()->setSReferenceCounter(1);
    }

    Library &library() { return *opened.library; }
    Context &moc() { return *opened.library->moc(); }
    SettingsSchema *settings() { return opened.library->settingsShare(); }
    // Gives a new object on each call. What lasts between two calls lives in the context and the
    // library, so tests may call this as often as they like.
    DocumentActions actions() { return DocumentActions(moc(), opened.library, [] { return kNow; }); }

    // Sets the confirmed flag directly instead of running the confirm command, so no reference
    // number is given out and no payment date is filled in. Nothing is saved here, which leaves
    // the new document as a pending change for the command under test to save.
    DocumentSchema *document(std::optional<qint64> date = std::nullopt, bool confirmed = false)
    {
        DocumentSchema *made = createDocument(&moc());
        made->setDate(date);
        made->setConfirmed(confirmed);
        return made;
    }
    // Confirmed documents are locked from here on.
    void turnOnRevisionSafety() { settings()->setSRevisionSafetyMode(1); }

    // Keeps the library open for as long as the fixture lives. The references and pointers handed
    // out above lead into it and must not be used after the fixture is gone.
    test::OpenedLibrary opened;
};

// The payment date is chosen in steps: one already set wins, then the document date, then today.
// Without payment none of these steps applies and the document stays unpaid.
TEST(DocumentActions, ConfirmFillsPaymentDatesOnlyWhenAsked)
{
    const qint64 today = mxDayNumber(kNow, Calendar::current());
    const struct {
        const char *name;
        bool withPayment;
        std::optional<qint64> date;
        std::optional<qint64> paymentDate;
        std::optional<qint64> expected;
    } rows[] = {
        {"with payment: the document date", true, day(2024, 1, 10), std::nullopt, day(2024, 1, 10)},
        {"with payment, no date: today", true, std::nullopt, std::nullopt, today},
        {"with payment: a payment date stays", true, day(2024, 1, 10), day(2024, 2, 1), day(2024, 2, 1)},
        {"without payment: stays unpaid", false, day(2024, 1, 10), std::nullopt, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        DocumentEditFixture fixture;
        DocumentSchema *document = fixture.document(row.date);
        // Set after creation because the fixture's helper takes no payment date. A value of
        // nullopt leaves the document unpaid.
        document->setPaymentDate(row.paymentDate);
        fixture.actions().confirm({document}, row.withPayment);
        EXPECT_TRUE(document->confirmed());
        EXPECT_EQ(document->paymentDate(), row.expected);
        // Covers the creation of the document as well as the command, since neither has been saved
        // before the command runs.
        EXPECT_FALSE(fixture.moc().hasChanges());
    }
}

// The counter holds the next number to give. In the first row it starts at 1: the first document
// takes R-1, the second keeps its own name, the third takes R-2 and the fourth keeps its empty
// name, which leaves the counter at 3. With the field hidden nobody takes a number and the counter
// stays at 1.
TEST(DocumentActions, ConfirmGivesReferenceNumbersInOrderWhenTheFieldIsShown)
{
    const struct {
        const char *name;
        bool showReference;
        QStringList expectedNames; // "-" for none
        qint64 expectedCounter;
    } rows[] = {
        {"shown", true, {QStringLiteral("R-1"), QStringLiteral("own"), QStringLiteral("R-2"), QString()}, 3},
        {"hidden", false, {QStringLiteral("-"), QStringLiteral("own"), QStringLiteral("-"), QString()}, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        DocumentEditFixture fixture;
        fixture.settings()->setSShowReference(row.showReference);
        QList<DocumentSchema *> documents{fixture.document(), fixture.document(), fixture.document(),
                                          fixture.document()};
        documents[1]->setName(QStringLiteral("own"));
        documents[3]->setName(QString()); // an empty number counts as given
        fixture.actions().confirm(documents, false);
        QStringList names;
        // The dash stands for a name that was never set, so that it can be told apart from a name
        // set to empty text.
        for (DocumentSchema *document : documents)
            names.append(document->name().value_or(QStringLiteral("-")));
        EXPECT_EQ(names, row.expectedNames);
        EXPECT_EQ(fixture.settings()->sReferenceCounter(), row.expectedCounter);
    }
}

// The field is shown and the document has no name, so the missing library is the only reason left
// for giving no number. Confirming and filling in the payment date still work, the latter falling
// back to today because the document has no date.
TEST(DocumentActions, ConfirmWithoutLibraryGivesNoNumbers)
{
    DocumentEditFixture fixture;
    fixture.settings()->setSShowReference(true);
    DocumentSchema *document = fixture.document();
    DocumentActions(fixture.moc(), nullptr, [] { return kNow; }).confirm({document}, true);
    EXPECT_TRUE(document->confirmed());
    EXPECT_EQ(document->name(), std::nullopt);
    EXPECT_EQ(document->paymentDate(), mxDayNumber(kNow, Calendar::current()));
}

// Unlike confirming with payment, marking as paid on the document date does not fall back to
// today: a document without a date stays unpaid. A day already entered is kept in both modes, and
// a lock does not stop the command.
TEST(DocumentActions, MarkPaidTouchesOnlyUnpaidDocuments)
{
    const qint64 today = mxDayNumber(kNow, Calendar::current());
    using PaidOn = DocumentActions::PaidOn;
    const struct {
        const char *name;
        PaidOn paidOn;
        std::optional<qint64> date;
        std::optional<qint64> paymentDate;
        bool locked;
        std::optional<qint64> expected;
    } rows[] = {
        {"on the document date", PaidOn::documentDate, day(2024, 1, 10), std::nullopt, false, day(2024, 1, 10)},
        {"no date stays unpaid", PaidOn::documentDate, std::nullopt, std::nullopt, false, std::nullopt},
        {"already paid keeps its day", PaidOn::documentDate, day(2024, 1, 10), day(2024, 2, 1), false,
         day(2024, 2, 1)},
        {"today", PaidOn::today, std::nullopt, std::nullopt, false, today},
        {"today, already paid", PaidOn::today, std::nullopt, day(2024, 2, 1), false, day(2024, 2, 1)},
        {"locked documents too", PaidOn::today, day(2024, 1, 10), std::nullopt, true, today},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        DocumentEditFixture fixture;
        if (row.locked)
            fixture.turnOnRevisionSafety();
        // The same flag that turned on revision safety also confirms the document. It takes both
        // to lock it.
        DocumentSchema *document = fixture.document(row.date, row.locked);
        document->setPaymentDate(row.paymentDate);
        fixture.actions().markPaid({document}, row.paidOn);
        EXPECT_EQ(document->paymentDate(), row.expected);
        EXPECT_FALSE(fixture.moc().hasChanges());
    }
}

// What each command does to an unlocked document and a locked one
// (confirmed under revision safety), both listed at first.
TEST(DocumentActions, LockedDocumentsAreSkippedWhereTheRuleSaysSo)
{
    using Documents = QList<DocumentSchema *>;
    using Read = bool (*)(const DocumentSchema &);
    // These lambdas capture nothing, so they convert to the plain function pointer type Read. Each
    // reads the one property that its row's command changes.
    const Read confirmed = [](const DocumentSchema &d) { return d.confirmed(); };
    const Read inTrash = [](const DocumentSchema &d) { return d.mxIsArchived(); };
    const Read isDocument = [](const DocumentSchema &d) { return !mxReadIsReceipt(d); };
    const Read flagged = [](const DocumentSchema &d) { return d.star(); };
    // The last two fields are what the row's read function must return after the command. New
    // documents start unconfirmed and as receipts, so in the confirmation rows it is the locked
    // document that shows a difference, while in the rows that skip locked ones the change shows
    // in the unlocked one. For the trash the locked document is left out by way of trashable(),
    // which filters the list before the command gets it.
    const struct {
        const char *name;
        std::function<void(DocumentActions &, const Documents &)> edit;
        Read read;
        bool unlockedAfter;
        bool lockedAfter;
    } rows[] = {
        {"unconfirm skips locked",
         [](DocumentActions &a, const Documents &d) { a.unconfirm(d, DocumentActions::LockedDocuments::skipped); },
         confirmed, false, true},
        {"unlock takes locked too",
         [](DocumentActions &a, const Documents &d) { a.unconfirm(d, DocumentActions::LockedDocuments::included); },
         confirmed, false, false},
        {"kind skips locked",
         [](DocumentActions &a, const Documents &d) { a.setKind(d, DocumentActions::Kind::document); }, isDocument,
         true, false},
        {"flag takes locked too", [](DocumentActions &a, const Documents &d) { a.toggleFlag(d); }, flagged, true, true},
        {"trash skips locked",
         [](DocumentActions &a, const Documents &d) { a.moveToTrash(DocumentActions::trashable(d)); }, inTrash, true,
         false},
        {"put back takes locked too",
         [](DocumentActions &a, const Documents &d) {
             // Puts both documents in the trash directly, since the usual way through trashable()
             // would leave the locked one out and putBack would have nothing to undo for it.
             for (DocumentSchema *document : d)
                 DocumentActions::setInTrash(*document, true);
             a.putBack(d);
         },
         inTrash, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        DocumentEditFixture fixture;
        fixture.turnOnRevisionSafety();
        DocumentSchema *unlocked = fixture.document();
        DocumentSchema *locked = fixture.document(std::nullopt, true);
        // Both conditions must hold before the command runs. If the second document were not
        // really locked, the rows about skipping would no longer test the lock.
        ASSERT_FALSE(mxIsLocked(*unlocked));
        ASSERT_TRUE(mxIsLocked(*locked));
        // Kept in a variable because the row's edit function takes a reference that may change the
        // object, and such a reference cannot bind to a temporary.
        DocumentActions actions = fixture.actions();
        row.edit(actions, {unlocked, locked});
        EXPECT_EQ(row.read(*unlocked), row.unlockedAfter);
        EXPECT_EQ(row.read(*locked), row.lockedAfter);
        EXPECT_FALSE(fixture.moc().hasChanges());
    }
}

// Trashing asks the callback about each document's import and clears the busy flag only where the
// answer is true. Both documents reach the trash whatever the answer.
TEST(DocumentActions, TrashStopsAQueuedImportAndDeleteTakesAnyDocument)
{
    DocumentEditFixture fixture;
    DocumentSchema *importing = fixture.document();
    DocumentSchema *still = fixture.document();
    importing->setBusy(true);
    still->setBusy(true);
    const QString importingUid = importing->uid().value();
    QStringList asked;
    // The answer says whether an import of that uid was found waiting and was stopped. Here that
    // holds for the first document only, and the uids are recorded to check that both are asked
    // about, in list order.
    fixture.actions().moveToTrash({importing, still}, [&](const QString &uid) {
        asked.append(uid);
        return uid == importingUid;
    });
    EXPECT_EQ(asked, (QStringList{importingUid, still->uid().value()}));
    EXPECT_FALSE(importing->busy());
    EXPECT_TRUE(still->busy()); // no import of it was queued
    EXPECT_TRUE(importing->mxIsArchived());
    EXPECT_TRUE(still->mxIsArchived());

    // Delete for good: in the trash or not, locked or not, gone or not.
    fixture.turnOnRevisionSafety();
    DocumentSchema *listedLocked = fixture.document(std::nullopt, true);
    // Takes uids rather than pointers, so the list may name a document that no longer exists. The
    // unknown uid must not keep the others from being deleted.
    fixture.actions().deleteForGood({importingUid, listedLocked->uid().value(), QStringLiteral("no-such-uid")});
    EXPECT_TRUE(importing->mxIsDeleted());
    EXPECT_TRUE(listedLocked->mxIsDeleted());
    // This one is in the trash as well but was not named, so being in the trash alone does not get
    // a document deleted.
    EXPECT_FALSE(still->mxIsDeleted());
    EXPECT_FALSE(fixture.moc().hasChanges());
}

TEST(DocumentActions, DuplicateCopiesEachInOrderAndAnswersTheCopies)
{
    DocumentEditFixture fixture;
    DocumentSchema *first = fixture.document(day(2024, 1, 10));
    DocumentSchema *second = fixture.document(day(2024, 1, 11));
    first->setTitle(QStringLiteral("first"));
    second->setTitle(QStringLiteral("second"));
    // The answer holds the uids of the copies, in the order of the documents passed in. The loop
    // below relies on that when it pairs copies[i] with expected[i].
    const QStringList copies = fixture.actions().duplicate({first, second});
    // Has to stop the test on failure, because the loop indexes two entries.
    ASSERT_EQ(copies.size(), 2);
    EXPECT_FALSE(fixture.moc().hasChanges());
    const struct {
        const char *title;
        qint64 date;
    } expected[] = {{"first", day(2024, 1, 10)}, {"second", day(2024, 1, 11)}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].title);
        DocumentSchema *copy = DocumentSchema::mxGetRecord(&fixture.moc(), copies[i]);
        ASSERT_NE(copy, nullptr);
        // A new uid alone would not prove a copy, so the record found under it is also compared
        // with both source documents.
        EXPECT_NE(copy, first);
        EXPECT_NE(copy, second);
        EXPECT_EQ(copy->title(), QString::fromLatin1(expected[i].title));
        EXPECT_EQ(copy->date(), expected[i].date);
        // Title and date come over from the source, but this field records how the document came
        // about and is set afresh.
        EXPECT_EQ(copy->via(), QStringLiteral("duplicate"));
    }
    // An empty selection is valid input and gives an empty answer.
    EXPECT_EQ(fixture.actions().duplicate({}), QStringList());
}

// The date and the import group both come from the fixed clock, while the text in via is whatever
// the caller passes. The document is ready for editing at once: neither busy nor confirmed.
TEST(DocumentActions, ANewDocumentIsDatedTodayInTodaysImportGroup)
{
    DocumentEditFixture fixture;
    DocumentSchema *made = fixture.actions().newDocument(QStringLiteral("menu"));
    ASSERT_NE(made, nullptr);
    const qint64 today = mxDayNumber(kNow, Calendar::current());
    EXPECT_EQ(made->via(), QStringLiteral("menu"));
    EXPECT_EQ(made->date(), today);
    EXPECT_EQ(made->importGroupDate(), today);
    EXPECT_FALSE(made->busy());
    EXPECT_FALSE(made->confirmed());
}

// A plan needs a target, the target must be unlocked, and at least one other unlocked document
// must be selected. Locked sources are dropped without failing the merge, as in the first row,
// where two of three sources remain. Each refusal logs its own reason.
TEST(DocumentActions, AMergeTakesTheUnlockedOthersWithTheTargetUnlocked)
{
    const struct {
        const char *name;
        bool targetLocked;
        bool withTarget;
        int unlockedSources;
        int lockedSources;
        bool merges;
        const char *logged;
    } rows[] = {
        {"two sources", false, true, 2, 1, true, nullptr},
        {"no target", false, false, 2, 0, false, "merge.noTarget"},
        {"locked target", true, true, 2, 0, false, "merge.targetLocked"},
        {"only locked sources", false, true, 0, 2, false, "merge.noSources"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        DocumentEditFixture fixture;
        fixture.turnOnRevisionSafety();
        DocumentSchema *target = fixture.document(std::nullopt, row.targetLocked);
        // The target is part of the selection, as it would be in a list, and must not turn up
        // among its own sources.
        QList<DocumentSchema *> selected{target};
        QStringList expectedSources;
        // The unlocked sources are made first and the locked ones after them. In the first row i =
        // 0 and 1 are unlocked and i = 2 is locked, so only the first two uids are expected in the
        // plan.
        for (int i = 0; i < row.unlockedSources + row.lockedSources; ++i) {
            DocumentSchema *source = fixture.document(std::nullopt, i >= row.unlockedSources);
            selected.append(source);
            if (i < row.unlockedSources)
                expectedSources.append(source->uid().value());
        }
        // Created only now, so that it records from just before the call to mergePlan and not
        // while the documents are being set up.
        test::LogRecorder logs;
        const std::optional<DocumentActions::MergePlan> plan =
            DocumentActions::mergePlan(row.withTarget ? target : nullptr, selected);
        ASSERT_EQ(plan.has_value(), row.merges);
        if (plan) {
            EXPECT_EQ(plan->targetUid, target->uid().value());
            EXPECT_EQ(plan->sourceUids, expectedSources);
            EXPECT_EQ(plan->sourceCount, row.unlockedSources);
        } else {
            // Comparing with a list of one entry also makes sure that a refusal gives a single
            // reason and not several. The logged field is null in the row that merges, which never
            // gets here.
            EXPECT_EQ(logs.messages().filter(QStringLiteral("merge.")), QStringList{QString::fromLatin1(row.logged)});
        }
    }
}

} // namespace
} // namespace kelvara
