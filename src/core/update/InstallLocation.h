#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace kelvara {

// Where the running program was installed from, told by the path of its
// executable. A program folder holds the executable as "<folder>/bin/<name>":
//   - packageManaged: the folder is /usr, or the system's package manager
//     owns the executable; updated through that package manager only;
//   - selfContained: the folder is a release folder of the program
//     (ReleaseFolder: exactly what the release archive unpacks, told by the
//     marker beside bin/, never the home folder or one that holds it); the
//     updater replaces it and the mover offers to move it;
//   - prefix: any other folder holding bin/ (/usr/local, /opt, ~/.local,
//     the home folder of a program started as ~/bin/kelvara, a build tree's
//     bin/): installed there by an administrator or the user; never moved,
//     replaced or removed;
//   - development: no program folder at all (a build folder).
enum class InstallKind { development, packageManaged, prefix, selfContained };

struct InstallLocation
{
    InstallKind kind = InstallKind::development;
    QString executable;
    QString folder; // the program folder; empty for development

    // `ownedByPackageManager` answers for the executable's path; whether the
    // folder is a release folder is read from the file system.
    static InstallLocation of(const QString &executable, const QString &home,
                              const std::function<bool(const QString &)> &ownedByPackageManager);
    // The running program told by its path alone: a self-contained folder
    // may still be owned by the package manager (askDpkgOwnership()).
    static InstallLocation currentByPath();

    // The executable inside the folder when it lies somewhere else:
    // "<folder>/bin/<name>".
    QString executableIn(const QString &otherFolder) const;
};

// Whether dpkg lists a package holding the file, asked without waiting:
// `answer` is called once, on the thread of `context`, when dpkg-query ends
// (false without dpkg, when it fails, or after 5 s, when it is ended), and
// never once `context` is gone.
void askDpkgOwnership(const QString &path, QObject *context, std::function<void(bool owned)> answer);

// The folders that count as installed for the program folder at `folder`:
// ~/Applications, /opt, /usr/local and /usr. The test compares path text, so
// "/opt-old/Kelvara" counts too; and a folder with a path component
// "Applications" anywhere counts as installed.
QStringList applicationsFolders(const QString &home);
bool isInstalledFolder(const QString &folder, const QString &home);

} // namespace kelvara
