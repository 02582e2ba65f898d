#pragma once

#include "core/webbridge/BridgeRecords.h"

#include <QLocale>

#include <optional>

namespace kelvara {

// What the page's environment is made of: the installation, the open
// library's sync identity and currency, the user's regional formats and the
// current appearance.
struct BridgeEnvSources
{
    QString deviceId;
    // From the open library's sync configuration; none without library or
    // sync manager.
    std::optional<QString> clientId;
    std::optional<QString> workspaceId;
    // The library settings' currency; empty or none falls back to the
    // locale's, then "USD".
    std::optional<QString> settingsCurrency;
    QLocale locale;
    std::optional<int> firstWeekday; // the calendar's (1 = Sunday); the locale's when none
    bool dark = false;
    QMap<QString, QString> systemColors;
};

// The answer of "GET_/env" and the value of "updateEnv".
BridgeEnvResponse makeEnvResponse(const BridgeEnvSources &sources);

} // namespace kelvara
