/*
 * Runs the apply step of a sync read round against a temporary library and checks what happens to
 * changes whose record does not exist yet. Lines of a transaction go through
 * applyTransactionLines, which applies them or parks them in the fixture's working map. endRound
 * copies that map into the status, lets processPendingChanges work through it and takes the
 * remainder back. Within a test the applier, the status and the running count of applied changes
 * are shared, so expected counts add up from call to call unless the test resets them.
 */
#include "core/sync/PendingChanges.h"
#include "core/sync/TransactionLines.h"

#include "core/sync/EntityCache.h"
#include "core/model/EntityClasses.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/sync/MxSyncHistoryCache.h"
#include "core/sync/SyncFieldMap.h"
#include "support/LogRecorder.h"
#include "core/model/TaxDetails.h"
#include "support/Printers.h"
#include "support/model/TemporaryLibrary.h"

#include <gtest/gtest.h>


#include <atomic>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::LogRecorder;

const QString kWriter = QStringLiteral("a0000000000000000000000000");
const QString kCreator = QStringLiteral("c0000000000000000000000000");

// A device's read round: database, caches, status and round values.
class Round : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests use library without
    // checking it again.
    void SetUp() override
    {
        library = database.open(QStringLiteral("database-21.sqlite"));
        ASSERT_TRUE(library);
    }

    // Wraps the lines in a transaction with a fixed timestamp, so only the client id and the file
    // index tell two calls apart. Changes that find no record collect in working and reach the
    // status at endRound.
    void applyLines(const QList<QVariantMap> &lines, const QString &clientId, qint64 index)
    {
        SyncTransactionDescription transaction;
        transaction.header.timestamp = 1704443407;
        transaction.lines = lines;
        applyTransactionLines(applier, status, transaction, clientId, index, library.get(), taxValues, working,
                              applied);
    }

    // The end of a read round: the working copy back into the status, then
    // the parked changes.
    void endRound()
    {
        // processPendingChanges is not given the working map and reads the parked changes from the
        // status, so they have to be stored there first. Without the copy back afterwards, the
        // next round would start with changes that were already applied.
        status.mutate([&](SyncStatus &s) { s.pendingChanges = working; });
        processPendingChanges(applier, status, [this] { return closing; }, library.get(), taxValues, applied);
        working = status.value().pendingChanges;
    }

    // The order of the members matters. The database outlives the context opened from it, and the
    // caches, history and mappers exist before the applier that is built from them.
    test::TemporaryLibrary database;
    std::shared_ptr<Context> library;
    std::atomic<bool> freshBuild{false};
    EntityCache caches{freshBuild};
    MxSyncHistoryCache history;
    const MXStringMapper kinds = makeSyncKindMap();
    const MXStringMapper fields = makeSyncFieldReadMap();
    // The client id given here is neither kWriter nor kCreator, so the changes in these tests come
    // from other clients.
    SyncChangeApplier applier{SyncChangeApplier::Parts{caches, history, kinds, fields,
                                                       QStringLiteral("b0000000000000000000000000"), false, 1,
                                                       nullptr}};
    MxThreadSafe<SyncStatus> status{SyncStatus{}};
    SyncTaxValueCache taxValues;
    PendingChangeMap working;
    qint64 applied = 0;
    // Read through the callback in endRound, so a test sets it before that call to act as a
    // library being closed.
    bool closing = false;
};

TEST_F(Round, DocumentLinesComeLast)
{
    // The document stands first in the input and moves to the end, while c, v and t keep their
    // order among themselves. The kind of t is the number 5, not a text, and does not make it a
    // document line.
    const QList<QVariantMap> lines{
        {{u"_id"_s, u"d"_s}, {u"_type"_s, u"doc"_s}, {u"_v"_s, 1}, {u"taxes"_s, QVariantMap{{u"v"_s, true}}}},
        {{u"_id"_s, u"c"_s}, {u"_v"_s, 1}},
        {{u"_id"_s, u"v"_s}, {u"_type"_s, u"taxvalue"_s}, {u"percent"_s, 19}, {u"amount"_s, 3.8}},
        {{u"_id"_s, u"t"_s}, {u"_type"_s, 5}},
    };
    QStringList order;
    for (const QVariantMap &line : sortedTransactionLines(lines))
        order << line.value(QStringLiteral("_id")).toString();
    EXPECT_EQ(order, (QStringList{u"c"_s, u"v"_s, u"t"_s, u"d"_s}));

    // The tax value is known when the document that refers to it is applied.
    applyLines(lines, kWriter, 0);
    auto *document = DocumentSchema::mxGetRecord(library.get(), QStringLiteral("d"));
    ASSERT_TRUE(document);
    // The document names only the id v. The rate 19 and the amount 3.8 come from the tax value
    // line, which follows the document in the input and is applied before it only because of the
    // sorting.
    EXPECT_EQ(document->taxDetailsJson(), QStringLiteral("{\"19\":3.8}"));
}

TEST_F(Round, BadLinesAreSkippedAndOneKeySetServesTheTransaction)
{
    // Both records exist beforehand, so the lines below can do without a kind and are not parked.
    ContactSchema::mxCreateRecord(library.get(), QStringLiteral("A"));
    ContactSchema::mxCreateRecord(library.get(), QStringLiteral("B"));
    LogRecorder logs;
    // The id 7 is a number, not a text, so this line is reported and skipped while the two after
    // it still run.
    applyLines({{{u"_id"_s, 7}, {u"_type"_s, u"doc"_s}},
                {{u"_id"_s, u"A"_s}, {u"_v"_s, 1}, {u"title"_s, u"set"_s}},
                {{u"_id"_s, u"B"_s}, {u"_v"_s, 1}}},
               kWriter, 3);
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("Invalid change missing _id for ") % kWriter % u".3"_s), 1);
    // B changed nothing but shares the transaction's key set with A.
    EXPECT_EQ(applied, 2);
    // The history is nested as record id, then client id, then the list of file indexes. It is
    // optional in the status, so an empty one stands in when nothing was recorded.
    const auto entryHistory = status.value().entryTransactionHistory.value_or(EntryTransactionHistory{}).toMap();
    EXPECT_EQ(entryHistory.value(QStringLiteral("A")).value(kWriter), (QList<qint64>{3}));
    EXPECT_EQ(entryHistory.value(QStringLiteral("B")).value(kWriter), (QList<qint64>{3}));

    // As parked changes, each gets its own key set: only A counts.
    working = {{QStringLiteral("A"), {makePendingChange({{u"_id"_s, u"A"_s}, {u"_v"_s, 2}, {u"title"_s, u"again"_s}}, u"A"_s, 1, kWriter, 4)}},
               {QStringLiteral("B"), {makePendingChange({{u"_id"_s, u"B"_s}, {u"_v"_s, 2}}, u"B"_s, 1, kWriter, 4)}}};
    applied = 0;
    endRound();
    EXPECT_EQ(applied, 1);
    // B's change holds only an id and a version and adds nothing to the count, yet it leaves the
    // map because its record was found.
    EXPECT_TRUE(working.isEmpty());
}

TEST_F(Round, ParkedChangesWaitForTheirRecordAndApplyOnce)
{
    // The change for u"later"_s comes before the record is made (same round).
    applyLines({{{u"_id"_s, u"later"_s}, {u"_v"_s, 2}, {u"title"_s, u"edited"_s}},
                {{u"_id"_s, u"later"_s}, {u"_v"_s, 3}, {u"star"_s, true}}},
               kWriter, 0);
    // Both changes wait under one uid in their order of arrival. Neither names a kind, so no
    // record could be made from them.
    ASSERT_EQ(working.value(QStringLiteral("later")).size(), 2);
    EXPECT_EQ(caches.existingUidsCache, std::nullopt); // the database was asked for this uid alone
    EXPECT_EQ(working.value(QStringLiteral("later")).at(0).vtRemote, 2);
    EXPECT_EQ(applied, 0);
    // The record starts with the title at version 1, so the parked title at version 2 wins when
    // the round ends.
    applyLines({{{u"_id"_s, u"later"_s}, {u"_type"_s, u"doc"_s}, {u"_v"_s, 1}, {u"title"_s, u"made"_s}}}, kCreator, 0);
    EXPECT_EQ(applied, 1);

    endRound();
    auto *document = DocumentSchema::mxGetRecord(library.get(), QStringLiteral("later"));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->title(), QStringLiteral("edited"));
    EXPECT_TRUE(document->star());
    // One for the change that made the record and one for each of the two parked changes.
    EXPECT_EQ(applied, 3);
    EXPECT_TRUE(status.value().pendingChanges.isEmpty());
    // Both parked changes came from file 0 of kWriter, and the index is listed once.
    EXPECT_EQ(status.value().entryTransactionHistory->clientsOf(QStringLiteral("later")).value(kWriter),
              (QList<qint64>{0}));

    // Applied once: a later round has nothing left to apply.
    endRound();
    EXPECT_EQ(applied, 3);
}

TEST_F(Round, ParkedChangesSurviveARestart)
{
    // A variant holding nullptr stands for a JSON null, which clears a field. It has to stay
    // distinct from an absent field through encoding and decoding.
    const QVariant null = QVariant::fromValue(nullptr);
    applyLines({{{u"_id"_s, u"missing"_s}, {u"_v"_s, 5}, {u"title"_s, null}, {u"gross"_s, u"12.50"_s}}}, kWriter, 9);
    LogRecorder logs;
    endRound();
    EXPECT_EQ(logs.count(MxLogLevel_userWarn, QStringLiteral("Sync: 1 pending changes could not be processed.")), 1);

    // Through the status file, as at a close and the next opening.
    const Result<QByteArray> bytes = status.value().encoded();
    ASSERT_TRUE(bytes.ok());
    Result<SyncStatus> reopened = SyncStatus::decode(bytes.value());
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(reopened.value().pendingChanges, status.value().pendingChanges);
    status.setValue(reopened.value());
    caches.clearEntityCaches();
    // endRound writes working over the pending changes in the status, so restoring the status
    // alone would not be enough.
    working = reopened.value().pendingChanges; // the read loop's working copy of the new opening

    DocumentSchema *document = DocumentSchema::mxCreateRecord(library.get(), QStringLiteral("missing"),
                                                              QStringLiteral("old title"));
    ASSERT_TRUE(library->save().ok());
    endRound();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(document->title(), std::nullopt);
    EXPECT_EQ(objectDescription(document->valueForKey(QStringLiteral("gross"))), QStringLiteral("12.5"));
    // The version 5 of the parked change came through the status file and is now the sync time of
    // the record.
    EXPECT_EQ(document->syncTime_(), 5);
    EXPECT_TRUE(status.value().pendingChanges.isEmpty());
}

TEST_F(Round, AClosingLibraryKeepsWhatIsLeft)
{
    // The record exists, so nothing but the closing flag keeps the change from being applied.
    DocumentSchema::mxCreateRecord(library.get(), QStringLiteral("here"));
    working = {{QStringLiteral("here"), {makePendingChange({{u"_id"_s, u"here"_s}, {u"_v"_s, 1}, {u"title"_s, u"x"_s}}, u"here"_s, 1, kWriter, 0)}}};
    closing = true;
    LogRecorder logs;
    endRound();
    EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("#sync #read Aborting processPendingChanges: library is closing")), 1);
    EXPECT_EQ(status.value().pendingChanges.value(QStringLiteral("here")).size(), 1);
    EXPECT_EQ(applied, 0);
}

} // namespace
} // namespace kelvara
