/*
 * Makes the next reference text from the settings' template and counter, and moves the counter on
 * as a separate step. Asking for the text leaves the counter alone, so repeated calls use the same
 * count until advanceReferenceNumber() has run. The functions that take a Library gather its
 * context, settings and services and pass them to the ones above.
 */
#include "core/documents/ReferenceNumbering.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/SettingsSchema.h"

#include <limits>

namespace kelvara {

QString nextReferenceNumber(Context &context, SettingsSchema *settings, const ReferenceTemplateExpansion &expand,
                            const QDateTime &now)
{
    qint64 counter = 1;
    std::optional<QString> templateText;
    if (settings) {
        // Counter and template are read in one block on the context, so they belong to the same
        // state. The expansion runs afterwards on the copies.
        context.performAndWait([&] {
            counter = settings->sReferenceCounter();
            templateText = settings->sTemplateReference();
        });
    }
    if (!templateText || templateText->isEmpty() || !expand)
        return QString();
    const QVariantMap values{{QStringLiteral("counter"), counter}, {QStringLiteral("today"), now}};
    return expand(*templateText, values).value_or(QString());
}

bool advanceReferenceNumber(Context &context, SettingsSchema *settings)
{
    bool advanced = true;
    if (settings) {
        context.performAndWait([&] {
            const qint64 counter = settings->sReferenceCounter();
            // Adding one to the largest qint64 would overflow, which is undefined for signed
            // integers, so the counter stays put and the answer is false. Otherwise 41 becomes 42.
            if (counter == std::numeric_limits<qint64>::max()) {
                advanced = false;
                return;
            }
            settings->setSReferenceCounter(counter + 1);
        });
    }
    // Runs in every case: without settings nothing is counted, yet the context is saved and the
    // answer is true.
    mxSaveAndHandleError(context);
    return advanced;
}

QString nextReferenceNumber(Library &library)
{
    SettingsSchema *settings = library.settingsShare();
    const std::shared_ptr<Context> context = library.moc();
    if (!context)
        return QString();
    const LibraryServices &services = library.services();
    const QDateTime now = services.now ? services.now() : QDateTime::currentDateTime();
    return nextReferenceNumber(*context, settings, services.expandTemplate, now);
}

void updateNextReferenceNumber(Library &library)
{
    SettingsSchema *settings = library.settingsShare();
    if (const std::shared_ptr<Context> context = library.moc(); context && !advanceReferenceNumber(*context, settings))
        log.warning(QStringLiteral("#lib ") + library.logLabel() + QStringLiteral(" reference counter at its limit"));
    // Sent even without a context or with the counter at its limit, so a listener cannot take the
    // signal as proof of a new number.
    Q_EMIT library.nextReferenceNumberChanged();
}

} // namespace kelvara
