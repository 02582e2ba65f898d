/*
 * Builds the environment record for the page in one pass from the given sources. Locale, first
 * weekday and currency go through MxRegionalSettings together, and the formats are copied from its
 * result; identity, appearance and colours come straight from the sources.
 */
#include "core/webbridge/BridgeEnvironment.h"

#include "core/sync/MxRegionalSettings.h"

namespace kelvara {

BridgeEnvResponse makeEnvResponse(const BridgeEnvSources &sources)
{
    const MxRegionalSettings regional =
        MxRegionalSettings::make(sources.locale, sources.firstWeekday, sources.settingsCurrency);
    BridgeEnvResponse env;
    env.did = sources.deviceId;
    // A missing id becomes an empty string, so the page gets a "cid" and "wid" in every case.
    env.cid = sources.clientId.value_or(QString());
    env.wid = sources.workspaceId.value_or(QString());
    env.currencyCode = regional.currencyCode;
    env.locale = regional.localeIdentifier;
    env.language = regional.language;
    env.region = regional.region;
    env.decimalSeparator = regional.decimalSeparator;
    env.groupingSeparator = regional.groupingSeparator;
    env.firstDayOfWeek = regional.firstDayOfWeek;
    env.uses24HourClock = regional.uses24HourClock;
    // The translucent style of one desktop system; never here.
    env.appearanceIsLiquidGlass = false;
    env.appearanceMode = sources.dark ? QStringLiteral("dark") : QStringLiteral("light");
    env.systemColors = sources.systemColors;
    return env;
}

} // namespace kelvara
