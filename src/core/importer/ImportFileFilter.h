#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace kelvara {

// Which folders an import enters and which files it takes, and what a
// library looks like from outside. Each test reads the file system only;
// any thread.

// The bundle test: an existing folder (not an import package) that holds
// "Info.plist" or "info.json" directly is opaque and skipped.
bool isBundleDirectory(const QUrl &url);

// The folders never watched, each ending in "/": /System/, /private/var/,
// /private/tmp/, /tmp/ and /Applications/.
QStringList standardSystemFolders();

// The system-folder test: the normalised path (links resolved) lies in one of
// `systemFolders` or is one of them.
bool isSystemFolder(const QUrl &url);
bool isSystemFolderPath(const QString &path, const QStringList &systemFolders = standardSystemFolders());

// `URL.mxIsObservableDirectory`: an existing folder that is no bundle, not
// hidden and no system folder; each refusal is logged with its reason.
bool mxIsObservableDirectory(const QUrl &url, const QStringList &systemFolders = standardSystemFolders());

// `isLibraryURL(_:)`: a folder whose "info.json" reads as a library's
// information file, or anything of the library package type.
bool isLibraryURL(const QUrl &url);

// `isLibraryFolderURL(_:)`: an existing folder holding ".info.json", or a
// folder "transactions".
bool isLibraryFolderURL(const QUrl &url);

// The candidates of a file import, in the given order (folders expanded in
// place), and what else the filter saw.
struct ImportCandidates
{
    QList<QUrl> files;
    // Given paths that do not exist (dangling links included), for the run's
    // error entries.
    QList<QUrl> missing;
};

// Makes the candidate list of `urls`: web addresses and existing files as
// they are; bundles, hidden folders, linked folders and packages other than
// import packages dropped; other folders expanded into their visible files
// of a supported type. `willExpand` is called once for each folder before
// it is expanded.
ImportCandidates importCandidates(const QList<QUrl> &urls, const std::function<void(const QUrl &folder)> &willExpand);

// PDFs first, then the rest, each group in the given order.
QList<QUrl> orderPDFsFirst(const QList<QUrl> &candidates);

} // namespace kelvara
