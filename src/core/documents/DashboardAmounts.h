#pragma once

namespace kelvara {

class Library;

// This device's choice between gross and net amounts on the dashboard: the
// flag `lDashboardAmountsNet` of its settings record (LocalSchema), so
// another device of the same library keeps its own choice.
//
// Main thread only (the library's main context).
namespace DashboardAmounts {

// Net (true) or gross (false); false without library or record.
bool net(Library *library);
// Stores the choice in this device's settings record and saves the main
// context; nothing without library or record.
void setNet(Library *library, bool net);

} // namespace DashboardAmounts

} // namespace kelvara
