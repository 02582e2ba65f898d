#pragma once

#include "core/update/InstallLocation.h"

#include <QString>

#include <functional>
#include <optional>

namespace kelvara {

// What the mover learns of the file system; the real one by default.
struct MoverFileSystem
{
    // Entries directly inside a folder (0 when it cannot be listed); absent
    // when the path is no folder. Links are resolved first.
    std::function<std::optional<int>(const QString &path)> folderEntries;
    std::function<QString(const QString &path)> resolved;
    std::function<bool(const QString &path)> exists;
    std::function<bool(const QString &path)> writable;

    static MoverFileSystem real();
};

// Where a self-contained program folder goes.
struct MovePlan
{
    QString destination;
    bool needsAdministrator = false;
};

namespace AppMoverPlan {

// The folders a program folder is moved into, in the order the system
// lists them: ~/Applications, then /opt.
QStringList installFolderCandidates(const QString &home);
// Of the candidates that are folders (links resolved), the one with the most
// entries; among equals the one listed last. Absent when none is a folder.
std::optional<QString> installFolder(const QString &home, const MoverFileSystem &files);
// Absent when nothing is to be moved: the program is not a self-contained
// folder, it is installed already, or there is no install folder.
std::optional<MovePlan> plan(const InstallLocation &location, const QString &home, const MoverFileSystem &files);

// The alert's informative text.
QString informativeText(const QString &programName, bool needsAdministrator);

} // namespace AppMoverPlan

// The outcome of one run of a privileged command.
struct PrivilegedResult
{
    bool cancelled = false; // the authentication dialog was dismissed
    bool succeeded = false;
};

// Runs `pkexec /bin/sh -c <command>` and waits at most `limitMs`; exit status
// 126 means the authentication was dismissed.
PrivilegedResult runWithAdministratorPrivileges(const QString &command, int limitMs = 5 * 60 * 1000);

// What moving the program needs of the desktop and the process.
struct AppMoverEnvironment
{
    InstallLocation location;
    QString home;
    QString programName;
    qint64 pid = 0;
    MoverFileSystem files;
    // The modal question; true: move.
    std::function<bool(const MovePlan &plan)> ask;
    std::function<PrivilegedResult(const QString &command)> runPrivileged;
    // When a copy at `executable` runs already: brings it to the front and
    // answers true.
    std::function<bool(const QString &executable)> bringRunningCopyForward;
    std::function<bool(const QString &path)> moveToTrash;
    std::function<bool(const QString &from, const QString &to)> copyFolder;
    std::function<void(const QString &path)> removeFolder;
    // Starts `/bin/sh -c <command>` without waiting for it.
    std::function<void(const QString &command)> startShell;
    // Asks the program to quit the ordinary way (a failed privileged move).
    std::function<void()> terminate;
    // Ends the process at once (the relaunch has been scheduled).
    std::function<void()> exitNow;
};

enum class MoveOutcome { nothingToDo, declined, broughtForward, failed, terminated, relaunching };

// Offers to move a self-contained program folder run from outside the
// applications folders into the install folder, and restarts from there
// when the user agrees. A dismissed authentication asks again.
MoveOutcome moveToApplicationsFolderIfNeeded(const AppMoverEnvironment &environment);

} // namespace kelvara
