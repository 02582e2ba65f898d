#pragma once

#include <QString>

namespace kelvara {

// The program's own per-user files (the settings, the logs, the local
// databases, the crash reports, the reminders) are the user's alone: their
// folders are 0700 and their files 0600, whatever the umask. A library
// package's files keep the umask, since other accounts may share a library
// through a network folder.
//
// Links are never followed: a link in the place of a folder or file is left
// as it is and reported as a failure. Stateless; any thread.

// Makes the folder at `path` with every missing parent, each new one 0700,
// and sets the folder itself to 0700 when it was there already. False when
// it is not a folder of the user's afterwards.
bool makePrivateFolder(const QString &path);

// Sets the regular file at `path` to 0600 when it has other permissions;
// creates it empty, 0600, when there is none. False when neither worked.
bool makePrivateFile(const QString &path);

} // namespace kelvara
