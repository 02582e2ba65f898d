#pragma once

#include "core/library/LibraryModules.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace kelvara {

// Files handed to the program (from the command line, the file manager, a
// second start of the program): sorted into libraries to open and files to
// import, and the files imported once a library is ready.
//
// Stateless; main thread (the import module is the main thread's).

// The batch of one request, sorted. `display`: whether the library window
// is brought forward (a share package or a move-marked file keeps it back).
struct SortedOpenedFiles
{
    QList<QUrl> libraries;
    QList<QUrl> files;
    bool display = true;
};

// Each path, in order, is a library (a folder whose "info.json" reads, the
// library package type, a folder holding ".info.json" or "transactions"),
// or a file to import; see the implementation for the order of the tests.
SortedOpenedFiles openDroppedFiles(const QStringList &paths);

// Imports the batch into the library of `module` (none: nothing happens):
// share packages and GrandTotal exports are read first, document JSON files
// are skipped, everything else goes to the module in one call. A file whose
// name begins with "KelvaraMove-" marks the session deleteAfterImport.
void importOpenedFiles(const QList<QUrl> &urls, const LibraryImportModule::Session &session,
                       LibraryImportModule *module);

// The name prefix of a file the program moves to the trash once imported.
inline const QString kMoveMarkerPrefix = QStringLiteral("KelvaraMove-");

} // namespace kelvara
