/*
 * Runs the indexer against a real index file and cursor store in a temporary folder, with records
 * from a list and a clock moved by hand. A pass reads the source page by page and writes through
 * the counting sink; progress is stored on the way and a cursor at the end. Changes are queued
 * instead and reach the sink in one flush after a delay. Results arrive through the event loop, so
 * tests must process events before they check, and the file is read back through readers of its
 * own.
 */
#include "core/desktopsearch/SearchIndexFile.h"
#include "core/desktopsearch/SpotlightIndexer.h"
#include "RecordListSource.h"
#include "SpotlightPrinters.h"
#include "core/desktopsearch/SqliteIndexSink.h"
#include "core/desktopsearch/UserDefaultsSpotlightCursorStore.h"
#include "core/foundation/environment/UserDefaults.h"
#include "support/LogRecorder.h"
#include "support/navigation/ManualScheduler.h"
#include "support/Waiting.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Must equal the default domainName of ListSource, or the cursors set and read here would belong
// to another library.
const QString kDomain = QStringLiteral("W");

using test::ListSource;
using test::recordNamed;

// The real sink, which can be told to fail, and which counts its calls.
class CountingSink : public SpotlightIndexSink
{
public:
    explicit CountingSink(std::shared_ptr<SqliteIndexSink> real) : m_real(std::move(real)) {}
    // Calls are counted before the failure check, so a refused write counts as well. Calls without
    // records are passed on but not counted, which lets a test prove that a flush of removals
    // alone wrote nothing.
    void index(const QList<SpotlightRecord> &records, const QString &domain, Done done) override
    {
        if (!records.isEmpty())
            ++indexCalls;
        // A failing sink answers at once and leaves the index file as it was.
        if (failing)
            return done(QStringLiteral("disk full"));
        m_real->index(records, domain, std::move(done));
    }
    void remove(const QStringList &ids, Done done) override
    {
        if (!ids.isEmpty())
            ++removeCalls;
        if (failing)
            return done(QStringLiteral("disk full"));
        m_real->remove(ids, std::move(done));
    }
    void removeAll(const QString &domain, Done done) override
    {
        ++removeAllCalls;
        if (failing)
            return done(QStringLiteral("disk full"));
        m_real->removeAll(domain, std::move(done));
    }
    int indexCalls = 0;
    int removeCalls = 0;
    int removeAllCalls = 0;
    bool failing = false;

private:
    std::shared_ptr<SqliteIndexSink> m_real;
};

struct IndexerFixture : testing::Test
{
    IndexerFixture()
    {
        Result<std::unique_ptr<SearchIndexFile>> file = SearchIndexFile::open(indexPath());
        EXPECT_TRUE(file.ok());
        // The sink is shared, so a test can replace the indexer and go on with the same open index
        // file.
        sink = std::make_shared<CountingSink>(std::make_shared<SqliteIndexSink>(std::move(file).value()));
        indexer = makeIndexer();
    }

    QString indexPath() const { return folder.filePath(QStringLiteral("search/index.sqlite")); }
    // Sink, store and scheduler are kept from one indexer to the next: whatever a new one knows
    // about earlier passes comes from the store. Pages have 50 records.
    std::unique_ptr<SpotlightIndexer> makeIndexer()
    {
        return std::make_unique<SpotlightIndexer>(sink, store, 50, scheduler);
    }

    // Runs a pass to its end.
    void synchronize(const std::shared_ptr<ListSource> &source, bool force = false)
    {
        bool ended = false;
        indexer->synchronize(source, force, [&ended] { ended = true; });
        // The callback also comes when a pass fails or is cancelled, so its arrival says nothing
        // about the result; tests check state and cursor for that.
        ASSERT_TRUE(test::processEventsUntil([&ended] { return ended; }));
    }
    // Lets the flush delay pass and waits until the sink has answered.
    void flush()
    {
        scheduler->advance(750);
        ASSERT_TRUE(test::processEventsUntil([this] { return flushed(); }));
    }
    // Compares with the number of lines noted earlier. A test has to set flushLinesBefore before
    // it queues changes, or the line of an older flush would end the wait at once.
    bool flushed() { return lastFlushLines() > flushLinesBefore; }
    // Returns how many flushes have been logged so far, not the last line.
    int lastFlushLines() { return log.count(MxLogLevel_debug, QStringLiteral("#spotlight applied ")); }

    // What the index file holds, read as the desktop's search does.
    qint64 indexed() const
    {
        Result<std::unique_ptr<SearchIndexFile>> reader = SearchIndexFile::open(indexPath());
        // A file that can't be read gives -1, which no expected count equals, so the failure isn't
        // taken for an empty index.
        return reader.ok() ? reader.value()->count().valueOr(-1) : -1;
    }
    QList<SearchIndexHit> found(const QString &query) const
    {
        Result<std::unique_ptr<SearchIndexFile>> reader = SearchIndexFile::open(indexPath());
        return reader.ok() ? reader.value()->search(query, 100).valueOr({}) : QList<SearchIndexHit>{};
    }

    // Declared first because the members below take their paths from it, and so removed last,
    // after the defaults, the sink and the indexer are gone.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.conf"))};
    std::shared_ptr<UserDefaultsSpotlightCursorStore> store =
        std::make_shared<UserDefaultsSpotlightCursorStore>(defaults, UserDefaultsSpotlightCursorStore::kDefaultPrefix);
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    std::shared_ptr<CountingSink> sink;
    std::unique_ptr<SpotlightIndexer> indexer;
    test::LogRecorder log;
    int flushLinesBefore = 0;
};

using SpotlightIndexerTest = IndexerFixture;

TEST_F(SpotlightIndexerTest, DecidesBetweenCurrentResumeAndFullPass)
{
    using State = SpotlightIndexer::State;
    // The token T is the one ListSource gives by default, so this cursor says the index is up to
    // date.
    const SpotlightCursor current{kSpotlightSchemaHash, QStringLiteral("T")};
    struct Case
    {
        const char *name;
        int records;
        bool force;
        std::optional<SpotlightCursor> cursor;
        std::optional<SpotlightPassProgress> progress;
        QString sourceHash;
        // The offset shows which way was taken: -1 when nothing was read, 0 for a full pass and
        // 100 for a resumed one.
        qint64 firstPage; // -1: no page asked
        int removeAllCalls;
        State end;
    };
    // Progress holds the schema, the record count and the next offset. It is used only if schema
    // and count still match and the offset lies before the end: 100 of 120 resumes, 120 of 120
    // starts again. A full pass clears the library first, a resumed one must not, or the pages
    // already written would be lost. An empty source without a cursor is cleared too, though no
    // page is read.
    const Case cases[] = {
        {"empty source without cursor", 0, false, {}, {}, kSpotlightSchemaHash, -1, 1, State::upToDate(0)},
        {"current cursor", 120, false, current, {}, kSpotlightSchemaHash, -1, 0, State::upToDate(120)},
        {"current cursor, forced", 120, true, current, {}, kSpotlightSchemaHash, 0, 1, State::upToDate(120)},
        {"other token", 3, false, SpotlightCursor{kSpotlightSchemaHash, QStringLiteral("old")}, {},
         kSpotlightSchemaHash, 0, 1, State::upToDate(3)},
        {"usable progress resumes", 120, false, {}, SpotlightPassProgress{kSpotlightSchemaHash, 120, 100},
         kSpotlightSchemaHash, 100, 0, State::upToDate(120)},
        {"progress of another count", 121, false, {}, SpotlightPassProgress{kSpotlightSchemaHash, 120, 100},
         kSpotlightSchemaHash, 0, 1, State::upToDate(121)},
        {"progress of another schema", 120, false, {}, SpotlightPassProgress{QStringLiteral("old"), 120, 100},
         kSpotlightSchemaHash, 0, 1, State::upToDate(120)},
        {"progress at the end", 120, false, {}, SpotlightPassProgress{kSpotlightSchemaHash, 120, 120},
         kSpotlightSchemaHash, 0, 1, State::upToDate(120)},
        {"progress, forced", 120, true, {}, SpotlightPassProgress{kSpotlightSchemaHash, 120, 100},
         kSpotlightSchemaHash, 0, 1, State::upToDate(120)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one store and one indexer. Without this the cursor stored by one case
        // would make the next one look current.
        store->setCursor(c.cursor, kDomain);
        store->setProgress(c.progress, kDomain);
        sink->removeAllCalls = 0;
        auto source = std::make_shared<ListSource>(c.records);
        source->hash = c.sourceHash;
        QList<State> states;
        const QMetaObject::Connection watching = QObject::connect(
            indexer.get(), &SpotlightIndexer::stateChanged, [&states](const State &state) { states.append(state); });
        synchronize(source, c.force);
        // The slot writes to a list that ends with this round of the loop, so it must be gone
        // before the next case.
        QObject::disconnect(watching);

        EXPECT_EQ(source->pagesAsked.isEmpty() ? -1 : source->pagesAsked.front(), c.firstPage);
        EXPECT_EQ(sink->removeAllCalls, c.removeAllCalls);
        EXPECT_EQ(indexer->state(), c.end);
        if (c.firstPage == 100) {
            // A resumed pass counts the earlier pages as done from its first report on.
            EXPECT_EQ(states.front(), State::indexing(100, 120));
        }
        // Whatever way was taken, the library ends with a current cursor, and progress is cleared
        // because there is nothing left to resume.
        EXPECT_EQ(store->cursor(kDomain), current);
        EXPECT_EQ(store->progress(kDomain), std::nullopt);
    }
}

TEST_F(SpotlightIndexerTest, AFullPassWritesEveryRecordIntoTheIndexFile)
{
    auto source = std::make_shared<ListSource>(120);
    // Position 7 in the list is doc0007, the only record with these words.
    source->records[7].title = QStringLiteral("Müller Bäckerei");
    synchronize(source);
    EXPECT_EQ(indexed(), 120);
    // 120 records make pages of 50, 50 and 20.
    EXPECT_EQ(sink->indexCalls, 3); // pages of 50
    // Case and accents don't matter and the start of a word is enough: MÜLL finds Müller. The last
    // query fails on its first word, since ä is read as a and not as ae.
    for (const QString &query : {QStringLiteral("muller"), QStringLiteral("MÜLL"), QStringLiteral("baeck bäck")}) {
        SCOPED_TRACE(query.toStdString());
        const QList<SearchIndexHit> hits = found(query);
        if (query == QStringLiteral("baeck bäck")) {
            EXPECT_TRUE(hits.isEmpty()); // every word must match
            continue;
        }
        ASSERT_EQ(hits.size(), 1);
        EXPECT_EQ(hits.front().id, QStringLiteral("doc0007"));
    }
    // What the desktop hands over is text to find, never query syntax.
    Result<std::unique_ptr<SearchIndexFile>> reader = SearchIndexFile::open(indexPath());
    ASSERT_TRUE(reader.ok());
    // Quotes, operators, column names and a NUL must not make the search fail. Only success is
    // checked here, as some of these texts hold no word at all.
    for (const QString &hostile : {u"\""_s, u"-"_s, u"*"_s, u"müller)"_s, u"NEAR(a b)"_s, u"title:x"_s, u"a OR"_s,
                                   u"^x"_s, u"\"\"*"_s, u"\u0000"_s, u"   "_s}) {
        SCOPED_TRACE(hostile.toStdString());
        const Result<QList<SearchIndexHit>> hits = reader.value()->search(hostile, 10);
        ASSERT_TRUE(hits.ok()) << hits.error().message.toStdString();
    }
    // The bracket is ignored and the word before it still finds its record.
    EXPECT_EQ(reader.value()->search(u"müller)"_s, 10).value().size(), 1);
}

TEST_F(SpotlightIndexerTest, AnInterruptedPassResumesAfterARestart)
{
    auto source = std::make_shared<ListSource>(120);
    // The first pass stops after its first page (cancelled by the close).
    bool ended = false;
    indexer->synchronize(source, false, [&ended] { ended = true; });
    // Stops the pass when the first page has been handed to the sink, with two pages still to
    // come.
    ASSERT_TRUE(test::processEventsUntil([this] { return sink->indexCalls == 1; }));
    indexer->discardPending(kDomain);
    ASSERT_TRUE(test::processEventsUntil([&ended] { return ended; }));
    EXPECT_EQ(indexer->state(), SpotlightIndexer::State::off());
    // The page in work when the library closed is counted as done, so the next offset is 50. There
    // is no cursor, since the index is incomplete.
    EXPECT_EQ(store->progress(kDomain), (SpotlightPassProgress{kSpotlightSchemaHash, 120, 50}));
    EXPECT_EQ(store->cursor(kDomain), std::nullopt);

    // The next run of the program: a new indexer over the same store.
    indexer = makeIndexer();
    sink->removeAllCalls = 0;
    source->pagesAsked.clear();
    synchronize(source);
    // Neither offset 0 nor a clearing call: the first page is taken from the file as the last run
    // left it.
    EXPECT_EQ(source->pagesAsked, (QList<qint64>{50, 100}));
    EXPECT_EQ(sink->removeAllCalls, 0);
    EXPECT_EQ(indexed(), 120);
    EXPECT_EQ(indexer->state(), SpotlightIndexer::State::upToDate(120));
}

TEST_F(SpotlightIndexerTest, AnEarlyEmptyPageCountsAgainInsteadOfCompleting)
{
    struct Case
    {
        const char *name;
        std::optional<qint64> countAfter; // the count when the page comes back empty
        SpotlightIndexer::State::Kind end;
        bool cursorStored;
    };
    const Case cases[] = {
        {"the source shrank", 50, SpotlightIndexer::State::Kind::upToDate, true},
        {"the source could not read", std::nullopt, SpotlightIndexer::State::Kind::failed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setCursor(std::nullopt, kDomain);
        store->setProgress(std::nullopt, kDomain);
        auto source = std::make_shared<ListSource>(120);
        // Pages from offset 50 on come back empty although the source still reports 120 records.
        source->failPagesFrom = 50;
        QObject::connect(indexer.get(), &SpotlightIndexer::stateChanged, indexer.get(),
                         [source, c](const SpotlightIndexer::State &state) {
                             // The count drops only after the first page has been reported. Set
                             // earlier, the pass would start with 50 records and never meet an
                             // early empty page.
                             if (state == SpotlightIndexer::State::indexing(50, 120) && c.countAfter)
                                 source->countOverride = c.countAfter;
                         });
        synchronize(source);
        // The count is read again after the empty page. If it is now 50, all that exists has been
        // written and the pass is complete; if it is still 120, records are missing and the pass
        // has failed.
        EXPECT_EQ(indexer->state().kind, c.end);
        EXPECT_EQ(store->cursor(kDomain).has_value(), c.cursorStored);
        if (!c.cursorStored) {
            // The failed pass keeps its place, so a later one can go on from 50.
            EXPECT_EQ(store->progress(kDomain), (SpotlightPassProgress{kSpotlightSchemaHash, 120, 50}));
        }
        // Removes the hook of this case, since the indexer is used again for the next one.
        QObject::disconnect(indexer.get(), &SpotlightIndexer::stateChanged, indexer.get(), nullptr);
    }
}

TEST_F(SpotlightIndexerTest, ChangesOfOneDocumentCoalesceIntoOneFlush)
{
    auto source = std::make_shared<ListSource>(3);
    synchronize(source);
    const int indexCallsBefore = sink->indexCalls;
    // Noted before the changes are queued; flush waits for one line more than this.
    flushLinesBefore = lastFlushLines();

    indexer->enqueue({SpotlightChange::upsert(recordNamed(QStringLiteral("doc0001"), QStringLiteral("first")))},
                     source);
    scheduler->advance(500);
    indexer->enqueue({SpotlightChange::remove(QStringLiteral("doc0001"))}, source);
    scheduler->advance(500);
    indexer->enqueue({SpotlightChange::upsert(recordNamed(QStringLiteral("doc0001"), QStringLiteral("Zebra")))},
                     source);
    // The changes came at 0, 500 and 1000 ms. This moves the clock to 1749, one short of the delay
    // counted from the last of them; counted from the first, the flush would have run at 750.
    scheduler->advance(749);
    EXPECT_EQ(sink->indexCalls, indexCallsBefore); // every change restarted the wait
    flush();
    EXPECT_EQ(sink->indexCalls, indexCallsBefore + 1);
    // Only the last change of a document counts: the removal between the two updates never reaches
    // the sink, and neither does the first title.
    EXPECT_EQ(sink->removeCalls, 0);
    EXPECT_EQ(found(QStringLiteral("zebra")).size(), 1);
    EXPECT_TRUE(found(QStringLiteral("first")).isEmpty());
    EXPECT_EQ(log.count(MxLogLevel_debug, QStringLiteral("#spotlight applied 1 updates, 0 removals in W")), 1);

    flushLinesBefore = lastFlushLines();
    indexer->enqueue({SpotlightChange::remove(QStringLiteral("doc0002"))}, source);
    flush();
    EXPECT_EQ(sink->indexCalls, indexCallsBefore + 1); // only removals: no index call
    EXPECT_EQ(sink->removeCalls, 1);
    EXPECT_EQ(indexed(), 2);
}

// A flush asked for at once (a large round handed over a page at a time)
// takes what the queue holds without the delay, and always says when it has
// ended, also when the sink failed: the next page waits for that.
TEST_F(SpotlightIndexerTest, AFlushAskedForAtOnceTakesTheQueueAndAlwaysAnswers)
{
    auto source = std::make_shared<ListSource>(3);
    synchronize(source);
    flushLinesBefore = lastFlushLines();
    // Left in the queue with its delay running, so the flush below has something older to take
    // along.
    indexer->enqueue({SpotlightChange::upsert(recordNamed(QStringLiteral("doc0000"), QStringLiteral("Zebra")))},
                     source);
    int ended = 0;
    indexer->enqueueAndFlush({SpotlightChange::remove(QStringLiteral("doc0002"))}, source, [&ended] { ++ended; });
    ASSERT_TRUE(test::processEventsUntil([&] { return ended == 1; }));
    // One line with both numbers shows that the waiting update and the new removal went out
    // together.
    EXPECT_EQ(log.count(MxLogLevel_debug, QStringLiteral("#spotlight applied 1 updates, 1 removals in W")), 1);
    EXPECT_EQ(found(QStringLiteral("zebra")).size(), 1);
    scheduler->advance(750); // the delayed flush has nothing left
    test::processPostedEvents();
    EXPECT_EQ(lastFlushLines(), flushLinesBefore + 1);

    sink->failing = true;
    // The second answer comes although the sink refuses the write; the failure shows in the state.
    indexer->enqueueAndFlush({SpotlightChange::remove(QStringLiteral("doc0001"))}, source, [&ended] { ++ended; });
    ASSERT_TRUE(test::processEventsUntil([&] { return ended == 2; }));
    EXPECT_EQ(indexer->state().kind, SpotlightIndexer::State::Kind::failed);
}

TEST_F(SpotlightIndexerTest, AFlushKeepsACursorButNeverMakesOne)
{
    auto source = std::make_shared<ListSource>(3);
    synchronize(source);
    ASSERT_TRUE(store->cursor(kDomain));

    // A failed flush drops the cursor: the next synchronisation is a pass.
    sink->failing = true;
    indexer->enqueue({SpotlightChange::remove(QStringLiteral("doc0000"))}, source);
    // Waits for the failed state here instead of calling flush, which waits for a line about
    // applied changes.
    scheduler->advance(750);
    ASSERT_TRUE(test::processEventsUntil([this] { return indexer->state().kind == SpotlightIndexer::State::Kind::failed; }));
    EXPECT_EQ(store->cursor(kDomain), std::nullopt);

    // A later flush succeeds, but the index is not known to be complete.
    sink->failing = false;
    flushLinesBefore = lastFlushLines();
    indexer->enqueue({SpotlightChange::remove(QStringLiteral("doc0001"))}, source);
    flush();
    // The removal of doc0000 failed earlier, and this flush only dealt with doc0001. A cursor now
    // would let the next synchronisation skip the pass that has to repair the index.
    EXPECT_EQ(store->cursor(kDomain), std::nullopt);

    const int removeAllBefore = sink->removeAllCalls;
    synchronize(source);
    EXPECT_EQ(sink->removeAllCalls, removeAllBefore + 1);
    // The source still lists all three records, so the full pass brings back the one removed by
    // the flush.
    EXPECT_EQ(indexed(), 3);
}

TEST_F(SpotlightIndexerTest, PurgeWaitsForTheCancelledPass)
{
    auto source = std::make_shared<ListSource>(120);
    bool ended = false;
    indexer->synchronize(source, false, [&ended] { ended = true; });
    // The purge has to come while the pass is under way, so wait for the first page to reach the
    // sink.
    ASSERT_TRUE(test::processEventsUntil([this] { return sink->indexCalls == 1; }));
    bool purged = false;
    indexer->purge(kDomain, [&purged] { purged = true; });
    // Both callbacks must come: the cancelled pass reports its end as well as the purge.
    ASSERT_TRUE(test::processEventsUntil([&] { return ended && purged; }));
    // The page being written when the purge came left no progress behind.
    EXPECT_EQ(store->progress(kDomain), std::nullopt);
    EXPECT_EQ(store->cursor(kDomain), std::nullopt);
    EXPECT_EQ(indexer->state(), SpotlightIndexer::State::off());
    // The 50 records of the first page are gone too, which they wouldn't be if the purge ran ahead
    // of that write.
    EXPECT_EQ(indexed(), 0);

    // Switched on again, everything is written, from the beginning.
    source->pagesAsked.clear();
    synchronize(source);
    EXPECT_EQ(source->pagesAsked.front(), 0);
    EXPECT_EQ(indexed(), 120);
}

TEST_F(SpotlightIndexerTest, ClosingDropsPendingChangesAndTheCursor)
{
    auto source = std::make_shared<ListSource>(3);
    synchronize(source);
    // Put there by hand, as a completed pass leaves none, to show that closing drops the cursor
    // but keeps progress.
    store->setProgress(SpotlightPassProgress{kSpotlightSchemaHash, 9, 1}, kDomain);
    indexer->enqueue({SpotlightChange::remove(QStringLiteral("doc0000")), SpotlightChange::remove(QStringLiteral("doc0001"))},
                     source);
    indexer->discardPending(kDomain);
    EXPECT_EQ(log.countExactly(MxLogLevel_info, QStringLiteral("#spotlight dropping 2 unwritten changes in W")), 1);
    EXPECT_EQ(store->cursor(kDomain), std::nullopt);
    EXPECT_TRUE(store->progress(kDomain).has_value());
    // Longer than the flush delay, so a change still queued would be written now.
    scheduler->advance(1000);
    test::processPostedEvents();
    EXPECT_EQ(sink->removeCalls, 0);
    EXPECT_EQ(indexed(), 3);

    // With nothing queued, closing changes nothing stored.
    synchronize(source);
    indexer->discardPending(kDomain);
    EXPECT_TRUE(store->cursor(kDomain).has_value());
}

} // namespace
} // namespace kelvara
