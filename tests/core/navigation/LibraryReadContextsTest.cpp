// Leases of read connections: what one lease reads agrees while the library
// saves meanwhile, and the connections it gives back read what was saved.
#include "core/navigation/LibraryReadContexts.h"

#include "support/navigation/NavigationLibrary.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::NavigationLibrary;

using Counts = std::pair<qint64, qint64>;

// The documents as the lease's context counts them and as its reader does.
Counts documentCounts(LibraryReadContexts::Lease &lease)
{
    const Result<qint64> counted = lease.context().count(FetchRequest::forEntity(u"DocumentSchema"_s));
    const Result<QVariant> read =
        lease.reader().scalar(u"SELECT COUNT(*) FROM \"record\" WHERE \"entity\" = 'DocumentSchema'"_s, {});
    return {counted ? counted.value() : -1, read ? read.value().toLongLong() : -1};
}

TEST(LibraryReadContexts, ALeaseReadsOneStateAndTheNextLeaseTheSavedOne)
{
    NavigationLibrary library;
    library.document(u"first"_s);
    library.save();
    LibraryReadContexts::closeIdle(); // the connections below are this test's own
    const auto lease = [&] {
        return LibraryReadContexts::lease(library.moc->persistentStoreCoordinator(), library.moc->workspace());
    };

    {
        Result<LibraryReadContexts::Lease> reading = lease();
        ASSERT_TRUE(reading.ok()) << reading.error().message.toStdString();
        EXPECT_EQ(documentCounts(reading.value()), Counts(1, 1));
        library.document(u"second"_s);
        library.save();
        EXPECT_EQ(documentCounts(reading.value()), Counts(1, 1)) << "the state it began with";
    }
    // On the connections the first lease gave back.
    for (const char *which : {"the saved state", "again"}) {
        SCOPED_TRACE(which);
        Result<LibraryReadContexts::Lease> reading = lease();
        ASSERT_TRUE(reading.ok());
        EXPECT_EQ(documentCounts(reading.value()), Counts(2, 2));
    }
}

} // namespace
} // namespace kelvara
