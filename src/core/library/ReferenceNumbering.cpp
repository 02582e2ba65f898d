/*
 * Works out a number text from a counter and a template in the settings record, and moves that
 * counter on. Both functions touch the record only inside performAndWait(). Asking for a number
 * reserves nothing: the counter stays the same until advanceReferenceNumber() runs.
 */
#include "core/library/ReferenceNumbering.h"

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
        context.performAndWait([&] {
            counter = settings->sReferenceCounter();
            templateText = settings->sTemplateReference();
        });
    }
    // Without settings the template stays unset, so the initial counter of 1 is never expanded.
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
            // Adding one to the largest value would be signed overflow, which is undefined. The
            // return leaves only the lambda, so the save below still runs.
            if (counter == std::numeric_limits<qint64>::max()) {
                advanced = false;
                return;
            }
            settings->setSReferenceCounter(counter + 1);
        });
    }
    mxSaveAndHandleError(context);
    return advanced;
}

} // namespace kelvara
