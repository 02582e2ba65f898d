// The desktop's searches: what a search may hold (its words and
// characters), and the queue that answers them away from the main thread.
#include "core/desktopsearch/DesktopSearchQueue.h"
#include "core/desktopsearch/SearchIndexFile.h"
#include "core/desktopsearch/SpotlightEntityRegistry.h"
#include "RecordListSource.h"
#include "support/Gate.h"
#include "support/Waiting.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Both tests compare with this exact text, once from queryWords and once through the queue, so a
// change to either limit or to the wording has to be made here too.
const QString kTooLong = u"The search is too long: Kelvara searches for at most 32 words and 1000 characters."_s;

TEST(DesktopSearchResults, ASearchHoldsAtMost32WordsAnd1000Characters)
{
    QStringList thirtyTwo, thirtyThree;
    // The words w0 to w31 go to thirtyTwo and only w32 to thirtyThree; joining the two lists below
    // makes the second one exactly one word too long.
    for (int i = 0; i < 33; ++i)
        (i < 32 ? thirtyTwo : thirtyThree).append(u"w"_s + QString::number(i));
    thirtyThree = thirtyTwo + thirtyThree;
    // Length is counted with the spaces that join the words: 500 + 1 + 500 is 1001, one over the
    // limit. The million empty terms hold no word at all and are still refused, whereas an empty
    // list of terms is a valid query without words.
    const struct {
        const char *name;
        QStringList terms;
        std::optional<QStringList> words; // nothing: refused
    } cases[] = {
        {"no terms", {}, QStringList{}},
        {"blanks, tabs and NULs part words", {u"a\0b"_s, u" c\td "_s}, QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        {"32 words", thirtyTwo, thirtyTwo},
        {"33 words", thirtyThree, std::nullopt},
        {"a word of 1000 characters", {QString(1000, u'x')}, QStringList{QString(1000, u'x')}},
        {"a word of 1001 characters", {QString(1001, u'x')}, std::nullopt},
        {"two words of 500 with the space between", {QString(500, u'x'), QString(500, u'y')}, std::nullopt},
        {"a word of a megabyte", {QString(1024 * 1024, u'x')}, std::nullopt},
        {"a million empty terms", QList<QString>(1000000), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QStringList> words = DesktopSearchResults::queryWords(c.terms);
        if (!c.words) {
            ASSERT_FALSE(words.ok());
            EXPECT_EQ(words.error().code, DesktopSearchResults::queryTooLong);
            EXPECT_EQ(words.error().message, kTooLong);
            // The search has to refuse the same terms by itself; only the failure is checked here,
            // not its code.
            EXPECT_FALSE(DesktopSearchResults::search({}, c.terms).ok());
            continue;
        }
        ASSERT_TRUE(words.ok()) << words.error().message.toStdString();
        EXPECT_EQ(words.value(), *c.words);
    }
}

// A library registered with its index file holding one document.
struct IndexedLibrary : testing::Test
{
    // The index file is written through a handle that ends with the constructor, so the tests
    // reach the document only by the path registered for W.
    IndexedLibrary()
    {
        const QString path = folder.filePath(u"index.sqlite"_s);
        Result<std::unique_ptr<SearchIndexFile>> file = SearchIndexFile::open(path);
        EXPECT_TRUE(file.ok());
        EXPECT_TRUE(file.value()->index({test::recordNamed(u"doc1"_s, u"Hotel Müller"_s)}, u"W"_s).ok());
        source->domainName = u"W"_s;
        SpotlightEntityRegistry::shared().registerSource(source, path);
    }
    // The registry is shared by the whole process: an entry left behind would reach later tests
    // and name a file whose folder is gone.
    ~IndexedLibrary() override { SpotlightEntityRegistry::shared().unregister(u"W"_s); }

    QTemporaryDir folder;
    // Made with no records, so the document a search finds must come from the index file and not
    // from the source.
    std::shared_ptr<test::ListSource> source = std::make_shared<test::ListSource>(0);
};

using DesktopSearchQueueTest = IndexedLibrary;

// Searches are answered on the queue's thread, so a slow one never holds
// the window; while one runs, 32 more may wait and the next is refused at
// once; one too long is refused without a turn.
TEST_F(DesktopSearchQueueTest, SearchesRunOffTheMainThreadAndAFloodIsRefused)
{
    std::mutex lock;
    QList<DesktopSearchQueue::Answer> answers; // guarded by lock
    std::atomic<bool> onMainThread{false};
    std::atomic<bool> holding{false};
    test::Gate gate;
    // Declared after the lock, the answers and the gate, so it is destroyed before the things its
    // callbacks use.
    DesktopSearchQueue queue;
    queue.search({u"muller"_s}, true, [&](const DesktopSearchQueue::Answer &answer) {
        onMainThread = QThread::currentThread() == qApp->thread();
        // Set after onMainThread, so the main thread reads a written value once it sees this one.
        holding = true;
        gate.pass();
        const std::lock_guard locker(lock);
        answers.append(answer);
    });
    // The first search must be running before the queue is filled; while still waiting it could
    // take one of the places counted below.
    ASSERT_TRUE(test::waitUntil([&] { return holding.load(); }));
    EXPECT_FALSE(onMainThread);

    int refusedAtOnce = 0;
    // Runs inside the call to search, on this thread, which is why a plain int will do and the
    // count can be checked on the next line.
    const auto refusal = [&](const DesktopSearchQueue::Answer &answer) {
        if (answer.ok())
            return;
        EXPECT_EQ(answer.error().code, DesktopSearchResults::busy);
        EXPECT_EQ(answer.error().message, u"Kelvara is answering other searches. Try again in a moment."_s);
        ++refusedAtOnce;
    };
    for (int i = 0; i < DesktopSearchQueue::kMaxWaiting; ++i) {
        queue.metas({u"W/doc1"_s, u"W/missing"_s, u"X/doc1"_s}, [&](const DesktopSearchQueue::Answer &answer) {
            const std::lock_guard locker(lock);
            answers.append(answer);
        });
    }
    queue.search({u"hotel"_s}, false, refusal);
    EXPECT_EQ(refusedAtOnce, 1);
    // The queue is still full here, yet the answer names the length and not the other searches:
    // the length is checked first.
    queue.search({QString(2000, u'x')}, false, [&](const DesktopSearchQueue::Answer &answer) {
        EXPECT_EQ(answer.error().message, kTooLong);
        ++refusedAtOnce;
    });
    EXPECT_EQ(refusedAtOnce, 2);

    gate.open();
    ASSERT_TRUE(test::waitUntil([&] {
        const std::lock_guard locker(lock);
        return answers.size() == 1 + DesktopSearchQueue::kMaxWaiting;
    }));
    const std::lock_guard locker(lock);
    // The first search held the thread until the gate opened, so its answer is the first in the
    // list.
    ASSERT_TRUE(answers.front().ok());
    ASSERT_EQ(answers.front().value().size(), 1);
    EXPECT_EQ(answers.front().value().front().id, u"W/doc1"_s);
    EXPECT_EQ(answers.front().value().front().name, u"Hotel Müller"_s);
    for (const DesktopSearchQueue::Answer &metas : answers.mid(1)) {
        ASSERT_TRUE(metas.ok());
        ASSERT_EQ(metas.value().size(), 1); // unknown ids and libraries left out
        EXPECT_EQ(metas.value().front().id, u"W/doc1"_s);
    }
}

} // namespace
} // namespace kelvara
