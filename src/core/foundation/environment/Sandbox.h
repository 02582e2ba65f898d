#pragma once

namespace kelvara {

// Whether the program runs in an application sandbox: true when the
// environment has the variable "APP_SANDBOX_CONTAINER_ID" (with any value,
// the empty one included). Desktop sessions on Linux do not set it, so here
// it is normally false; code that behaves differently inside a sandbox asks
// this function rather than assuming either way.
bool isSandboxed();

} // namespace kelvara
