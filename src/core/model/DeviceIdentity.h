#pragma once

#include <QString>

namespace kelvara {

// This device's identity in every library.

// The device id: the text stored under the user default "did" when it is not
// empty; otherwise a new 26-character id (mxUUID()), stored under "did"
// first and then returned. Never fails. Thread-safe (two threads that find no
// id at the same moment agree on one: the id is made under a process-wide
// lock).
QString currentDeviceId();

// "<login name>@<host name>", with "Unknown Host" when the host has no name.
QString currentDeviceName();

} // namespace kelvara
