#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace kelvara {

// Conflict copies that file-sync clients leave beside a file when two devices
// changed it while they could not see each other. They stand in for the
// other versions of a library package: every client only adds new numbered
// files under its own client folders, so the union of the package and its
// copies holds every client's files.
//
// Names recognised (the "tag" identifies the conflicting version):
//  1. Syncthing:  "<stem>.sync-conflict-<yyyymmdd>-<hhmmss>-<device><.ext>"
//  2. Nextcloud and ownCloud: "<stem> (conflicted copy <date> <time>)<.ext>"
//  3. newer Nextcloud clients: "<stem>_conflict-<yyyymmdd>-<hhmmss><.ext>"
//  4. Dropbox: "<stem> (<device>'s conflicted copy <date>)<.ext>"
// The original's name is "<stem><.ext>".
//
// Rule for each copy (file by file, the package wins):
//  a. a copy that is no readable regular file (a symbolic link is none: it
//     is never followed, and is reported), is empty, or is the copy of a
//     name the package layout cannot hold (isPackageLayoutPath()), is
//     ignored (neither merged nor removed);
//  b. when the original is a readable regular file it wins: nothing is
//     copied and the copy, merged completely, is removed;
//  c. otherwise (original missing, unreadable or a folder) the copy's bytes
//     are written atomically to the original's place; only when that write
//     succeeded is the copy removed.
// A copy is never removed before its content is safe in the package, so a
// failed merge is retried by the next call. Copies are read and written from
// the package root without following links (PackageFiles.h), so only bytes
// that already lie in the package, as a regular file, are ever merged: in an
// encrypted library nothing from outside can land unsealed.
//
// Stateless; run by the read loop one call at a time. The copies are written
// directly, not through the storage's file coordination.

enum class ConflictCopyClient {
    syncthing,
    nextcloud,         // also ownCloud
    nextcloudConflict, // "_conflict-" of newer Nextcloud clients
    dropbox,
};

// A file name read as a conflict copy's.
struct ConflictCopyName
{
    QString originalName; // "<stem><.ext>"
    QString tag;          // the marker, e.g. "sync-conflict-20240102-030405-ABCDEFG"
    ConflictCopyClient client = ConflictCopyClient::syncthing;

    friend bool operator==(const ConflictCopyName &, const ConflictCopyName &) = default;
};

// The name's reading, or nullopt for a name that is no conflict copy.
std::optional<ConflictCopyName> parseConflictCopyName(const QString &fileName);

// One conflict copy on disk.
struct ConflictCopy
{
    QString copyPath;     // absolute path of the copy
    QString originalPath; // absolute path of the file it is a copy of
    QString tag;

    friend bool operator==(const ConflictCopy &, const ConflictCopy &) = default;
};

// The conflict copies of the file at `filePath` (which need not exist) in its
// folder, sorted by path.
QList<ConflictCopy> conflictCopiesOf(const QString &filePath);

// Every conflict copy below `folder`, recursively, hidden files included and
// temporary files of atomic writes left out, sorted by path.
QList<ConflictCopy> findConflictCopies(const QString &folder);

// Merges the conflict copies in the package at `localURL` by the rule above.
// True when copies were found and handled (the user note "Sync folder: Conflicting
// file version detected: " + their paths relative to the package was
// logged), false when there were none (nothing logged) or the URL is no
// local folder.
bool resolveConflictsAt(const QUrl &localURL);

// Copies the bytes of the copy at `from` to `to` (both relative to the
// package `root`; folders made as needed, no link followed, the read capped
// at the destination's limit), logging the user note "Sync folder: Writing <name>
// from conflict version.". An empty source is not copied. A read or write
// failure logs the user warning "Sync folder: Failed to merge conflict file to
// <display path>: <error>" with the help link (anchor "icloud") as context.
// True when the content is now in `to`, false for an empty source or a
// failure.
bool mergeConflictFile(const QString &root, const QStringList &from, const QStringList &to);

// Removes the merged copies of `copies`; a failure is logged as the error
// "🪢 Failed to remove other versions at <path>: <error>" and the rest go on.
void removeOtherVersions(const QList<ConflictCopy> &copies);

// A path as the user notes show it: normalised; "Sync folder" + the rest
// after "com~apple~CloudDocs" when it holds that marker; "˜" (U+02DC) + the
// rest when it lies in the home folder; the path itself otherwise.
QString conflictDisplayPath(const QString &path);

} // namespace kelvara
