#pragma once

#include <QString>
#include <QUrl>

namespace kelvara {

// Whether a file lies inside a package: a folder that the desktop shows and
// handles as one file. Linux has no package flag in the file system, so a
// folder is a package when its name ends in one of the package extensions
// the program knows (compared without regard to case):
//   ".kelvara-space"   a library package,
//   ".kelvara-package" a package of files handed over for import,
//   ".app"             an application bundle (copied in from other systems).
//
// True when the URL itself (if it is an existing folder) or any folder that
// contains it is a package; the root folder is never tested. A URL that is
// not a file URL gives false. Reads the file system only; any thread.
bool mxIsInsidePackage(const QUrl &url);

// Whether a folder of this name (its last path component) is a package by
// the extension rule above. A name that is only the extension (".app") is a
// hidden folder, not a package.
bool hasPackageExtension(const QString &folderName);

} // namespace kelvara
