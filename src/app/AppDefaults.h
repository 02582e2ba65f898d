#pragma once

#include <QString>
#include <QVariantMap>

namespace kelvara {

class UserDefaults;

// The default settings the application registers at start
// (`registerAppDefaults()`): registered, never written, so a value the user
// has set wins. In a beta build "Beta" = true is registered as well, and
// always the settings model's registrations (MxDefaults::registrationMap()).
QVariantMap appRegisteredDefaults();
void registerAppDefaults(UserDefaults &defaults, bool betaBuild);

// The installation id, user default "cid": made once from a fresh UUID (its
// 16 bytes as base-32 text of 26 characters) and kept for good. Answers it.
QString ensureInstallationId(UserDefaults &defaults);

} // namespace kelvara
