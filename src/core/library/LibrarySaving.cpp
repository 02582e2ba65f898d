// Saving the library's pending changes.
#include "core/library/Library.h"

#include "core/foundation/threading/MainThread.h"
#include "core/library/LibraryWindows.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"

namespace kelvara {

// Editing ends before the context is processed and saved, so that whatever endEditing() still
// hands to the model is part of this save. Without a window or a context, the step that needs it
// is skipped.
void Library::saveDocument()
{
    const std::shared_ptr<LibraryWindows> open = windows();
    if (LibraryWindowController *window = open ? open->firstWindow() : nullptr)
        mxMainActor([window] { window->endEditing(); });
    if (const std::shared_ptr<Context> context = moc()) {
        context->performAndWait([&] {
            context->processPendingChanges();
            mxSaveAndHandleError(*context);
        });
    }
    updateChangeCount(kDocumentChangeCleared);
}

} // namespace kelvara
