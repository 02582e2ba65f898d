#pragma once

#include <QString>

namespace kelvara {

// The folder the creation panel opens in: Downloads in debug mode; else the
// sync folder's documents folder once it has been found (at launch, in the
// background) and exists; else Documents. Whichever of Downloads and
// Documents is chosen, the home folder when it does not exist. Never waits
// for the sync folder. Any thread.
QString newLibraryStartFolder(bool debug);

} // namespace kelvara
