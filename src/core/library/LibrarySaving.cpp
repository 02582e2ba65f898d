// Saving the library's pending changes, and its running reference numbers.
#include "core/library/Library.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/SettingsSchema.h"

#include <limits>

namespace kelvara {

QString Library::nextReferenceNumber()
{
    SettingsSchema *settings = settingsShare();
    const std::shared_ptr<Context> context = moc();
    qint64 counter = 1;
    std::optional<QString> templateText;
    if (settings && context) {
        context->performAndWait([&] {
            counter = settings->sReferenceCounter();
            templateText = settings->sTemplateReference();
        });
    }
    if (!templateText || templateText->isEmpty() || !m_services.expandTemplate)
        return QString();
    const QDateTime now = m_services.now ? m_services.now() : QDateTime::currentDateTime();
    const QVariantMap values{{QStringLiteral("counter"), counter}, {QStringLiteral("today"), now}};
    return m_services.expandTemplate(*templateText, values).value_or(QString());
}

void Library::updateNextReferenceNumber()
{
    SettingsSchema *settings = settingsShare();
    const std::shared_ptr<Context> context = moc();
    if (settings && context) {
        context->performAndWait([&] {
            const qint64 counter = settings->sReferenceCounter();
            if (counter == std::numeric_limits<qint64>::max()) {
                log.warning(QStringLiteral("#lib ") + logLabel() + QStringLiteral(" reference counter at its limit"));
                return;
            }
            settings->setSReferenceCounter(counter + 1);
        });
    }
    if (context)
        mxSaveAndHandleError(*context);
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
