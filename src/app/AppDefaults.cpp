/*
 * Registers the fallback values of the settings and makes the installation id. The defaults object
 * receives its maps in a fixed order: the literal rows, the settings model's rows, then the beta
 * switch. The id is the one value actually stored here.
 */
#include "app/AppDefaults.h"

#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/types/Identifiers.h"
#include "core/settings/MxDefaults.h"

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
        {QString(defaultsKey::reminderActive), true},
        {QString(defaultsKey::reminderEndOf), 0},
        {QString(defaultsKey::reminderPeriod), 0},
        {QStringLiteral("MVPDFAutoScales"), true},
        {QStringLiteral("MVPDFDisplayMode"), 1},
    };
}

void registerAppDefaults(UserDefaults &defaults, bool betaBuild)
{
    defaults.registerDefaults(appRegisteredDefaults());
    // The settings model's rows, text recognition's among them (the accurate
    // level with the language's word lists, languages detected, English first).
    defaults.registerDefaults(MxDefaults::registrationMap());
    if (betaBuild)
        defaults.registerDefaults({{QString(defaultsKey::beta), true}});
}

QString ensureInstallationId(UserDefaults &defaults)
{
    const QString key = QStringLiteral("cid");
    const QString stored = defaults.value(key).toString();
    // An empty stored string counts as no id, so a fresh one is made and stored. Once that has
    // happened, later calls leave here with the same text and write nothing.
    if (!stored.isEmpty())
        return stored;
    const QString id = mxBase32Integer(mxData(QUuid::createUuid()), 26);
    defaults.setValue(key, id);
    return id;
}

} // namespace kelvara
