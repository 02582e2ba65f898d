// Saving the library's pending changes.
#include "core/library/Library.h"

#include "core/foundation/threading/MainThread.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"

namespace kelvara {

void Library::saveDocument()
{
    if (!m_windowControllers.empty()) {
        LibraryWindowController &window = *m_windowControllers.front();
        mxMainActor([&window] { window.endEditing(); });
    }
    if (const std::shared_ptr<Context> context = moc()) {
        context->performAndWait([&] {
            context->processPendingChanges();
            mxSaveAndHandleError(*context);
        });
    }
    updateChangeCount(kDocumentChangeCleared);
}

} // namespace kelvara
