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

// What the running program's AppMover uses on this system: the real file
// system, dpkg, pkexec, the processes in /proc, the trash, cp, the removal
// of a release folder's own files, /bin/sh and the question as a message
// box that does not wait for its answer.
// `terminate` quits the program after a failed privileged move.
AppMoverEnvironment programMoverEnvironment(std::function<void()> terminate);

} // namespace kelvara
