#pragma once

#include "core/update/InstallLocation.h"

#include <QObject>
#include <QString>

#include <chrono>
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
    // ReleaseFolder::isReleaseFolder(): the only folders the mover copies,
    // replaces or removes.
    std::function<bool(const QString &path, const QString &program, const QString &home)> isReleaseFolder;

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
// folder (a release folder), it is installed already, there is no install
// folder, or something other than a release folder of the program is at the
// destination (it is never replaced).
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

// Runs `pkexec /bin/sh -c <command>` without waiting and answers `done` on
// the thread of `context` once it ended, or after `limit`, when it is ended
// and counts as failed; exit status 126 means the authentication was
// dismissed.
void runWithAdministratorPrivileges(const QString &command, QObject *context,
                                    std::function<void(PrivilegedResult result)> done,
                                    std::chrono::milliseconds limit = std::chrono::minutes(5));

// Removes the release folder `path` of `program` (ReleaseFolder::remove():
// only its own files, never a folder that holds anything else) on a worker
// and answers `done` on the thread of `context` once it ended, never once
// `context` is gone. What stays is logged.
void removeReleaseFolderLater(const QString &path, const QString &program, const QString &home, QObject *context,
                              std::function<void()> done);

// What moving the program needs of the desktop and the process. The steps
// that take time answer later, on the thread of `context` (the mover), and
// never once it is gone; they may also answer at once.
struct AppMoverEnvironment
{
    // Told by the path alone: the package manager is asked when the path
    // offers a move.
    InstallLocation location;
    QString home;
    QString programName;
    qint64 pid = 0;
    MoverFileSystem files;
    // Whether the package manager owns the executable (askDpkgOwnership());
    // empty: the location is what it says.
    std::function<void(const QString &path, QObject *context, std::function<void(bool owned)> answer)>
        askPackageOwnership;
    // Shows the question without waiting for it; `answer(true)`: move.
    std::function<void(const MovePlan &plan, QObject *context, std::function<void(bool move)> answer)> ask;
    // runWithAdministratorPrivileges().
    std::function<void(const QString &command, QObject *context, std::function<void(PrivilegedResult result)> done)>
        runPrivileged;
    // When a copy at `executable` runs already: brings it to the front and
    // answers true.
    std::function<bool(const QString &executable)> bringRunningCopyForward;
    std::function<bool(const QString &path)> moveToTrash;
    std::function<void(const QString &from, const QString &to, QObject *context, std::function<void(bool copied)> done)>
        copyFolder;
    // Removes the release folder `path` of `program` (removeReleaseFolderLater());
    // `done` once it is removed or could not be.
    std::function<void(const QString &path, const QString &program, const QString &home, QObject *context,
                       std::function<void()> done)>
        removeFolder;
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
// when the user agrees. A dismissed authentication asks again. The program
// folder and a copy it replaces must be release folders of the program
// when the offer is made and again when the user agreed; the old folder is
// removed file by file as the release lists them. Nothing of
// it waits on the thread it runs on: the question, the package manager,
// the privileged command and the copy answer when they end.
//
// One offer per mover; main thread only. A mover destroyed during the offer
// ends what still runs and answers nothing more.
class AppMover : public QObject
{
public:
    explicit AppMover(AppMoverEnvironment environment, QObject *parent = nullptr);

    // Starts the offer; `done` is called once with its outcome, at once when
    // the path offers no move.
    void moveToApplicationsFolderIfNeeded(std::function<void(MoveOutcome outcome)> done);

private:
    void offer();
    void answered(const MovePlan &plan, bool move);
    void moved(const QString &destination);
    void finish(MoveOutcome outcome);

    AppMoverEnvironment m_environment;
    std::function<void(MoveOutcome)> m_done;
};

} // namespace kelvara
