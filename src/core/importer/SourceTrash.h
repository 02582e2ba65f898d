#pragma once

#include <QString>

#include <memory>

namespace kelvara {

class Library;
class UbiquityService;
struct ImportOperationServices;

// The trash of imported source files. Nothing is ever deleted outright: a
// file goes to the desktop's trash, or, when it lies in a folder kept by a
// sync client (which would bring it back, or lose it for every device) or
// the trash refuses it, into a hidden folder ".KelvaraTrash" beside it.
// Paths are taken as given: a symbolic link is moved itself, never its
// target.
//
// Main thread (the import operation schedules the move there); the file
// work itself needs no lock.
namespace SourceTrash {

// `moveFileToTrash(url:library:)`: nothing while `library` is closing;
// otherwise the file (or its sync placeholder) to the trash or the fallback
// folder, each step logged as the trash step logs it.
void moveFileToTrash(const QString &path, const std::shared_ptr<Library> &library,
                     const ImportOperationServices &services);

// `moveToFallbackTrashFolder(_:)`: into "<folder>/.KelvaraTrash" under the
// first free name; the file stays when that fails (logged).
void moveToFallbackTrashFolder(const QString &path);

// `trashItemURL(for:)`: the path when something that is no folder is there,
// else its sync placeholder "<folder>/.<name>.icloud" when that is a file,
// else empty.
QString trashItemPath(const QString &path);

// `uniqueTrashDestination(in:fileName:)`: "<folder>/<fileName>" when nothing
// is there, else the first free "<base> <n>.<ext>" (n = 1, 2, ...; no dot
// part without an extension). A dangling link counts as taken.
QString uniqueTrashDestination(const QString &folder, const QString &fileName);

// `isUbiquitousItem(_:)`: the file lies in a folder kept by a sync client.
bool isUbiquitousItem(const QString &path, UbiquityService &ubiquity);

} // namespace SourceTrash

} // namespace kelvara
