#include "app/AppDefaults.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/types/Identifiers.h"

#include <QUuid>

namespace kelvara {

QVariantMap appRegisteredDefaults()
{
    return {
        {QStringLiteral("recoCurrency"), true},
        {QStringLiteral("recoPlainNumbers"), false},
        {QStringLiteral("recoPages"), 3},
        {QStringLiteral("ShowUnconfirmed"), false},
        {QStringLiteral("showWindowTitle"), true},
        {QStringLiteral("ReminderActive"), true},
        {QStringLiteral("ReminderEndOf"), 0},
        {QStringLiteral("ReminderPeriod"), 0},
        {QStringLiteral("MVPDFAutoScales"), true},
        {QStringLiteral("MVPDFDisplayMode"), 1},
        // Text recognition: the accurate level with the language's word
        // lists, the installed languages detected, English first.
        {QStringLiteral("VisionBest"), true},
        {QStringLiteral("VisionLangCorrection"), true},
        {QStringLiteral("VisionGuessLanguage"), true},
        {QStringLiteral("VisionLanguage"), QStringLiteral("en-US")},
    };
}

void registerAppDefaults(UserDefaults &defaults, bool betaBuild)
{
    defaults.registerDefaults(appRegisteredDefaults());
    if (betaBuild)
        defaults.registerDefaults({{QStringLiteral("Beta"), true}});
}

QString ensureInstallationId(UserDefaults &defaults)
{
    const QString key = QStringLiteral("cid");
    const QString stored = defaults.value(key).toString();
    if (!stored.isEmpty())
        return stored;
    const QString id = mxBase32Integer(mxData(QUuid::createUuid()), 26);
    defaults.setValue(key, id);
    return id;
}

} // namespace kelvara
