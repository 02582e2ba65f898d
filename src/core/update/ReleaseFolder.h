#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kelvara::ReleaseFolder {

// A program folder exactly as the release archive unpacks it. Only such a
// folder is the program's own to move, replace or remove; it is told by
// what it holds, never by its name or place.
//
// The release archive carries a marker beside bin/: the file
// "<program>.release" (for bin/kelvara "kelvara.release"), whose first line
// is kMarkerHeader and whose other lines name every file of the release,
// one path relative to the folder per line (the folders are implied, the
// marker itself is not listed). The release archive's packaging step
// writes it (cmake/KelvaraReleaseArchive.cmake).
//
// A folder is a release folder of `program` only when all of these hold:
//   1. its path is absolute, not "/", and neither the home folder nor a
//      folder that holds the home folder;
//   2. its marker is a regular file (not a link) of at most kMaxMarkerBytes
//      in the form above, listing "bin/<program>" and no path twice, none
//      absolute and none with "." or ".." components;
//   3. walked without following links, everything below it is a folder or a
//      regular file, every file is listed (or is the marker), every listed
//      file is there and every folder holds a listed file;
//   4. the folder, its marker and everything below it belong to the user or
//      root and are writable by no one else (no group or other write bit):
//      a marker another user planted, or could change, is not trusted.
// Anything else (the home folder with a bin/, a prefix, a build tree, a
// release folder the user added a file to) is no release folder.
//
// Reads and removes on the calling thread; any thread.

inline constexpr char kMarkerHeader[] = "Kelvara release folder";
inline constexpr qint64 kMaxMarkerBytes = 64 * 1024;
inline constexpr int kMaxFiles = 4096;

// "<program>.release".
QString markerName(const QString &program);

// The marker's text for a release holding `files` (paths relative to the
// folder, in the order given).
QByteArray markerText(const QStringList &files);

// The files the release folder at `folder` lists; an error saying why it
// is no release folder of `program` otherwise.
Result<QStringList> read(const QString &folder, const QString &program, const QString &home);

inline bool isReleaseFolder(const QString &folder, const QString &program, const QString &home)
{
    return read(folder, program, home).ok();
}

// Removes the release folder at `folder` when read() recognises it: its
// listed files, then its folders deepest first, the marker and the folder
// itself, never following a link. An entry that appears meanwhile stays,
// and so do the folders that hold it; the error then names the folder.
Result<void> remove(const QString &folder, const QString &program, const QString &home);

} // namespace kelvara::ReleaseFolder
