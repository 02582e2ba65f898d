// Saving the library's pending changes, and its running reference numbers.
#include "core/library/Library.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/library/ReferenceNumbering.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/SettingsSchema.h"

namespace kelvara {

QString Library::nextReferenceNumber()
{
    SettingsSchema *settings = settingsShare();
    const std::shared_ptr<Context> context = moc();
    if (!context)
        return QString();
    const QDateTime now = m_services.now ? m_services.now() : QDateTime::currentDateTime();
    return kelvara::nextReferenceNumber(*context, settings, m_services.expandTemplate, now);
}

void Library::updateNextReferenceNumber()
{
    SettingsSchema *settings = settingsShare();
    if (const std::shared_ptr<Context> context = moc(); context && !advanceReferenceNumber(*context, settings))
        log.warning(QStringLiteral("#lib ") + logLabel() + QStringLiteral(" reference counter at its limit"));
    Q_EMIT nextReferenceNumberChanged();
}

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
