#pragma once

#include "core/update/AppMover.h"
#include "core/update/Updater.h"

#include <functional>
#include <memory>

namespace kelvara {

class UserDefaults;
class VavManager;

// The program's updater on the makers' feeds, with its dialogs; `quit`
// ends the program once an installed update is to be started.
std::unique_ptr<Updater> makeProgramUpdater(UserDefaults &defaults, VavManager &crashReporter, UpdateUi &ui,
                                            std::function<void()> quit);

// Offers to move a self-contained program folder run from outside the
// applications folders (see core/update's AppMover); true when the program
// restarts from the new place, so the launch must not go on.
// `terminate` quits the program after a failed privileged move.
bool moveProgramToApplicationsFolderIfNeeded(std::function<void()> terminate);
// The running program's mover on this system: the real file system,
// pkexec, the processes in /proc, the trash, /bin/sh and the modal alert.
AppMoverEnvironment programMoverEnvironment(std::function<void()> terminate);

} // namespace kelvara
