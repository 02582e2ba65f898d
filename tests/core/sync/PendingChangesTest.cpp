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

using test::LogRecorder;

const QString kWriter = QStringLiteral("a0000000000000000000000000");
const QString kCreator = QStringLiteral("c0000000000000000000000000");

// A device's read round: database, caches, status and round values.
class Round : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = database.open(QStringLiteral("database-21.sqlite"));
        ASSERT_TRUE(library);
    }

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
        status.mutate([&](SyncStatus &s) { s.pendingChanges = working; });
        processPendingChanges(applier, status, [this] { return closing; }, library.get(), taxValues, applied);
        working = status.value().pendingChanges;
    }

    test::TemporaryLibrary database;
    std::shared_ptr<Context> library;
    std::atomic<bool> freshBuild{false};
    EntityCache caches{freshBuild};
    MxSyncHistoryCache history;
    const MXStringMapper kinds = makeSyncKindMap();
    const MXStringMapper fields = makeSyncFieldReadMap();
    SyncChangeApplier applier{SyncChangeApplier::Parts{caches, history, kinds, fields,
                                                       QStringLiteral("b0000000000000000000000000"), false, 1,
                                                       nullptr}};
    MxThreadSafe<SyncStatus> status{SyncStatus{}};
    SyncTaxValueCache taxValues;
    PendingChangeMap working;
    qint64 applied = 0;
    bool closing = false;
};

TEST_F(Round, DocumentLinesComeLast)
{
    const QList<QVariantMap> lines{
        {{"_id", "d"}, {"_type", "doc"}, {"_v", 1}, {"taxes", QVariantMap{{"v", true}}}},
        {{"_id", "c"}, {"_v", 1}},
        {{"_id", "v"}, {"_type", "taxvalue"}, {"percent", 19}, {"amount", 3.8}},
        {{"_id", "t"}, {"_type", 5}},
    };
    QStringList order;
    for (const QVariantMap &line : sortedTransactionLines(lines))
        order << line.value(QStringLiteral("_id")).toString();
    EXPECT_EQ(order, (QStringList{"c", "v", "t", "d"}));

    // The tax value is known when the document that refers to it is applied.
    applyLines(lines, kWriter, 0);
    auto *document = DocumentSchema::mxGetRecord(library.get(), QStringLiteral("d"));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->taxDetailsJson(), QStringLiteral("{\"19\":3.8}"));
}

TEST_F(Round, BadLinesAreSkippedAndOneKeySetServesTheTransaction)
{
    ContactSchema::mxCreateRecord(library.get(), QStringLiteral("A"));
    ContactSchema::mxCreateRecord(library.get(), QStringLiteral("B"));
    LogRecorder logs;
    applyLines({{{"_id", 7}, {"_type", "doc"}},
                {{"_id", "A"}, {"_v", 1}, {"title", "set"}},
                {{"_id", "B"}, {"_v", 1}}},
               kWriter, 3);
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("Invalid change missing _id for ") % kWriter % ".3"), 1);
    // B changed nothing but shares the transaction's key set with A.
    EXPECT_EQ(applied, 2);
    const auto history = status.value().entryTransactionHistory.value_or(QMap<QString, QMap<QString, QList<qint64>>>{});
    EXPECT_EQ(history.value(QStringLiteral("A")).value(kWriter), (QList<qint64>{3}));
    EXPECT_EQ(history.value(QStringLiteral("B")).value(kWriter), (QList<qint64>{3}));

    // As parked changes, each gets its own key set: only A counts.
    working = {{QStringLiteral("A"), {makePendingChange({{"_id", "A"}, {"_v", 2}, {"title", "again"}}, "A", 1, kWriter, 4)}},
               {QStringLiteral("B"), {makePendingChange({{"_id", "B"}, {"_v", 2}}, "B", 1, kWriter, 4)}}};
    applied = 0;
    endRound();
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(working.isEmpty());
}

TEST_F(Round, ParkedChangesWaitForTheirRecordAndApplyOnce)
{
    // The change for "later" comes before the record is made (same round).
    applyLines({{{"_id", "later"}, {"_v", 2}, {"title", "edited"}},
                {{"_id", "later"}, {"_v", 3}, {"star", true}}},
               kWriter, 0);
    ASSERT_EQ(working.value(QStringLiteral("later")).size(), 2);
    EXPECT_EQ(working.value(QStringLiteral("later")).at(0).vtRemote, 2);
    EXPECT_EQ(applied, 0);
    applyLines({{{"_id", "later"}, {"_type", "doc"}, {"_v", 1}, {"title", "made"}}}, kCreator, 0);
    EXPECT_EQ(applied, 1);

    endRound();
    auto *document = DocumentSchema::mxGetRecord(library.get(), QStringLiteral("later"));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->title(), QStringLiteral("edited"));
    EXPECT_TRUE(document->star());
    EXPECT_EQ(applied, 3);
    EXPECT_TRUE(status.value().pendingChanges.isEmpty());
    EXPECT_EQ(status.value().entryTransactionHistory->value(QStringLiteral("later")).value(kWriter),
              (QList<qint64>{0}));

    // Applied once: a later round has nothing left to apply.
    endRound();
    EXPECT_EQ(applied, 3);
}

TEST_F(Round, ParkedChangesSurviveARestart)
{
    const QVariant null = QVariant::fromValue(nullptr);
    applyLines({{{"_id", "missing"}, {"_v", 5}, {"title", null}, {"gross", "12.50"}}}, kWriter, 9);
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
    working = reopened.value().pendingChanges; // the read loop's working copy of the new opening

    DocumentSchema *document = DocumentSchema::mxCreateRecord(library.get(), QStringLiteral("missing"),
                                                              QStringLiteral("old title"));
    ASSERT_TRUE(library->save().ok());
    endRound();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(document->title(), std::nullopt);
    EXPECT_EQ(objectDescription(document->valueForKey(QStringLiteral("gross"))), QStringLiteral("12.5"));
    EXPECT_EQ(document->syncTime_(), 5);
    EXPECT_TRUE(status.value().pendingChanges.isEmpty());
}

TEST_F(Round, AClosingLibraryKeepsWhatIsLeft)
{
    DocumentSchema::mxCreateRecord(library.get(), QStringLiteral("here"));
    working = {{QStringLiteral("here"), {makePendingChange({{"_id", "here"}, {"_v", 1}, {"title", "x"}}, "here", 1, kWriter, 0)}}};
    closing = true;
    LogRecorder logs;
    endRound();
    EXPECT_EQ(logs.count(MxLogLevel_info, QStringLiteral("#sync #read Aborting processPendingChanges: library is closing")), 1);
    EXPECT_EQ(status.value().pendingChanges.value(QStringLiteral("here")).size(), 1);
    EXPECT_EQ(applied, 0);
}

} // namespace
} // namespace kelvara
