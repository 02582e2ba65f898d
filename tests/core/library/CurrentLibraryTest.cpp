/*
 * Checks the slot that names the library in use, and the functions that read it. Opening a library
 * fills the slot and closing one empties it. The slot is shared by the whole process, so a test
 * has to set the state it starts from.
 */
#include "core/library/CurrentLibrarySlot.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/library/Library.h"
#include "core/model/CurrentLibrary.h"
#include "core/storage/AssetLoading.h"
#include "LibraryTestSupport.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

void expectNoCurrentLibrary()
{
    EXPECT_EQ(CurrentLibrarySlot::current(), nullptr);
    EXPECT_EQ(currentLibrary(), nullptr);
    EXPECT_EQ(currentAssetLibrary(), nullptr);
    EXPECT_EQ(currentMoc(), nullptr);
    // Created after the plain lookups, so only what safeLibrary() logs is counted: one error, with
    // the same text as the exception.
    test::LogRecorder log;
    try {
        safeLibrary();
        ADD_FAILURE() << "safeLibrary() returned without a library";
    } catch (const MxThrowException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("No current library available"));
    }
    EXPECT_EQ(log.countExactly(MxLogLevel_error, QStringLiteral("No current library available")), 1);
}

TEST(CurrentLibrary, EmptyBeforeReadingAndAfterClose)
{
    // An earlier test in the same process may have left a library here.
    CurrentLibrarySlot::clear();
    {
        SCOPED_TRACE("before reading");
        expectNoCurrentLibrary();
    }

    test::OpenedLibrary opened;
    EXPECT_EQ(CurrentLibrarySlot::current(), opened.library);
    EXPECT_EQ(safeLibrary(), opened.library);
    // The raw pointers are compared because the two may be held through different types.
    EXPECT_EQ(currentAssetLibrary().get(), opened.library.get());
    EXPECT_EQ(currentMoc(), opened.library->moc());

    ASSERT_TRUE(test::closeAndWait(*opened.library));
    EXPECT_EQ(opened.library->libraryState(), LibraryState::closed);
    SCOPED_TRACE("after close");
    expectNoCurrentLibrary();
}

TEST(CurrentLibrary, TheLatestReadingWinsAndAnyCloseEmptiesTheSlot)
{
    const std::shared_ptr<Library> first = Library::create();
    const std::shared_ptr<Library> second = Library::create();
    CurrentLibrarySlot::assign(first);
    CurrentLibrarySlot::assign(second);
    EXPECT_EQ(CurrentLibrarySlot::current(), second);
    // Closes the library that is not the current one; the slot is emptied even so.
    ASSERT_TRUE(test::closeAndWait(*first));
    EXPECT_EQ(CurrentLibrarySlot::current(), nullptr);

    // The slot keeps no library alive.
    std::shared_ptr<Library> released = Library::create();
    CurrentLibrarySlot::assign(released);
    // Drops the last reference outside the slot, so a slot that shared ownership would still
    // return the library.
    released.reset();
    EXPECT_EQ(CurrentLibrarySlot::current(), nullptr);
}

} // namespace
} // namespace kelvara
