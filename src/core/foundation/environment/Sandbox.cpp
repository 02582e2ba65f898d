/*
 * Detects a sandbox by one environment variable, looked up at each call.
 */
#include "core/foundation/environment/Sandbox.h"

#include <QtGlobal>

namespace kelvara {

bool isSandboxed()
{
    return qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID");
}

} // namespace kelvara
