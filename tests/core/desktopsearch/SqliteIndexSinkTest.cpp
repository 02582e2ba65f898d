#include "core/desktopsearch/SqliteIndexSink.h"

#include "core/desktopsearch/SearchIndexFile.h"
#include "RecordListSource.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Writes asked for just before the sink goes are all in the index file
// afterwards. Many rounds: the sink's end races with its worker's start and
// with the writes queued for it.
TEST(SqliteIndexSink, DestroyingItKeepsEveryWriteAskedForBefore)
{
    QTemporaryDir folder;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const QString path = folder.filePath(u"index-%1.sqlite"_s.arg(round));
        {
            Result<std::unique_ptr<SearchIndexFile>> file = SearchIndexFile::open(path);
            ASSERT_TRUE(file.ok());
            SqliteIndexSink sink(std::move(file).value());
            for (int batch = 0; batch < 3; ++batch)
                sink.index({test::recordNamed(u"doc%1"_s.arg(batch))}, u"W"_s, [](const std::optional<QString> &) {});
            sink.remove({u"doc0"_s}, [](const std::optional<QString> &) {});
        }
        Result<std::unique_ptr<SearchIndexFile>> reopened = SearchIndexFile::open(path);
        ASSERT_TRUE(reopened.ok());
        const Result<qint64> count = reopened.value()->count();
        ASSERT_TRUE(count.ok());
        EXPECT_EQ(count.value(), 2);
    }
}

} // namespace
} // namespace kelvara
