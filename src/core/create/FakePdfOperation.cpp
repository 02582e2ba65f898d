/*
 * Renders one invoice to PDF bytes with a leased script object and attaches them to the matching
 * document in a private context, which is then saved into its parent. Closing of the library is
 * checked at the start, after rendering and before the save, since it may begin in between.
 */
#include "core/create/FakePdfOperation.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/storage/DocumentAssetFiles.h"

namespace kelvara {

namespace {

// As many as the import queue runs at once once the library is ready.
constexpr std::size_t kKeptScripts = 4;

} // namespace

// Gives the pool its limit, a way to make a script object and a way to clear what the last invoice
// left in it.
std::shared_ptr<FakePdfScripts> makeFakePdfScripts()
{
    return std::make_shared<FakePdfScripts>(kKeptScripts, [] { return std::make_unique<JavascriptEInvoiceAPI>(); },
                                            [](JavascriptEInvoiceAPI &api) { api.forgetLastInfo(); });
}

FakePdfOperation::FakePdfOperation(const std::shared_ptr<Library> &library, QVariantMap pdfInfo,
                                   std::shared_ptr<FakePdfScripts> scripts)
    : m_library(library), m_pdfInfo(std::move(pdfInfo)), m_scripts(std::move(scripts))
{
    setName(QStringLiteral("import.fake-pdf"));
}

void FakePdfOperation::mainAsync()
{
    // The strong reference keeps the library alive until the body returns.
    const std::shared_ptr<Library> library = m_library.lock();
    const auto closing = [&library] { return !library || library->isClosing(); };
    if (closing()) {
        log.info(QStringLiteral("#import FakePdfOperation aborted: library is closing"));
        return;
    }
    const std::shared_ptr<Context> moc = library->moc();
    if (!moc)
        return;

    std::optional<QByteArray> pdf;
    {
        // The inner braces end the lease right after rendering, so another operation can have the
        // script while this one stores.
        const FakePdfScripts::Lease script = m_scripts->acquire();
        pdf = script->pdfFromJson(m_pdfInfo);
    }
    // An `_id` that is not a string, such as a number, is refused rather than converted.
    const QVariant uidValue = m_pdfInfo.value(QStringLiteral("_id"));
    if (!pdf || pdf->isEmpty() || uidValue.typeId() != QMetaType::QString || closing())
        return;
    const QString uid = uidValue.toString();

    const std::shared_ptr<MVPrivateManagedObjectContext> privateMoc = moc->mxCreatePrivateManagedObjectContext();
    bool changed = false;
    privateMoc->performAndWait([&] {
        DocumentSchema *document = DocumentSchema::mxGetRecord(privateMoc.get(), uid);
        if (!document)
            return;
        const Result<QString> stored = mxStoreAsset(*document, *pdf, QStringLiteral("fake.pdf"),
                                                    QStringLiteral("application/pdf"));
        if (!stored) {
            log.userWarning(QStringLiteral("Error setting fake PDF asset for document ") + uid + QStringLiteral(": ")
                            + stored.error().message);
            return;
        }
        // Stays false on the early returns above, so nothing is saved then, while the disconnect
        // below still happens.
        changed = privateMoc->hasChanges();
    });
    if (changed && !closing())
        privateMoc->mxSaveToParent();
    privateMoc->mxDisconnectFromParent();
}

} // namespace kelvara
