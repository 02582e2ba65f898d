#include "core/library/Library.h"
#include "core/library/LibraryWindows.h"

#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "LibraryTestSupport.h"
#include "support/library/RecordingWindowController.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(LibrarySaving, SaveCommitsTheWindowsEditThenSavesAndClearsTheChangeCount)
{
    test::RecordingWindowController *window = nullptr;
    LibraryServices services;
    services.makeWindowController = [&window](Library &, LibraryWindowKind) {
        auto made = std::make_unique<test::RecordingWindowController>();
        window = made.get();
        return made;
    };
    test::OpenedLibrary opened(services);
    Library &library = *opened.library;
    const std::shared_ptr<LibraryWindows> windows = LibraryWindows::attach(library);
    windows->makeWindowControllers();
    ASSERT_NE(window, nullptr);

    Context &moc = *library.moc();
    DocumentSchema *document = moc.performAndWait([&] { return DocumentSchema::mxCreateRecord(&moc, QStringLiteral("doc-1")); });
    // The window's field edit reaches its record only when editing ends.
    window->onEndEditing = [&] { moc.performAndWait([&] { document->setTitle(QStringLiteral("Edited in the field")); }); };
    library.updateChangeCount(Library::kDocumentChangeDone);
    ASSERT_TRUE(library.isDocumentEdited());

    library.saveDocument();
    window->onEndEditing = nullptr; // the field holds no edit any more
    EXPECT_FALSE(library.isDocumentEdited());
    EXPECT_FALSE(moc.hasChanges());
    moc.reset(); // forget what the context holds: what follows comes from the database
    library.clearSettingsCaches();
    moc.performAndWait([&] {
        const DocumentSchema *saved = DocumentSchema::mxGetRecord(&moc, QStringLiteral("doc-1"));
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->title(), QStringLiteral("Edited in the field"));
    });

    // Without a context only the change count is cleared.
    const std::shared_ptr<Library> bare = Library::create();
    bare->updateChangeCount(Library::kDocumentChangeDone);
    bare->saveDocument();
    EXPECT_FALSE(bare->isDocumentEdited());
}

} // namespace
} // namespace kelvara
