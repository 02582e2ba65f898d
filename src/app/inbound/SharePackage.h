#pragma once

#include "core/library/LibraryModules.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kelvara {

// A share package: the folder "<id>.kelvara-package" the share program
// writes, with "Info.json" ({"note": text, "files": [{"filename", "url",
// "title", "name"}, ...]}) and the shared files in its folder "Files". It
// is read, never changed.
//
// "Info.json" comes from outside: it is opened without following a link or
// blocking (the package itself is opened from its folder without following
// a link either) and read only when it is a regular file of at most
// kMaxInfoSize bytes. A "filename" is used only when it is a plain name (no
// "/", not "." or "..") and what lies at that name inside "Files" is a
// regular file (or nothing yet: the import reports a missing file), with no
// link on the way, the package and "Files" included;
// its "url" is then only the text of its source. An entry without a file is
// taken only when its "url" is an http or https address, imported from the
// web. Other entries are skipped with a warning.
struct SharePackageItem
{
    QUrl url; // the file in "Files", or the shared web address
    std::optional<QString> sourceURLString;
    std::optional<QString> suggestedTitle;

    friend bool operator==(const SharePackageItem &, const SharePackageItem &) = default;
};

struct SharePackageInfo
{
    QStringList keys; // of the Info.json object, sorted
    std::optional<QString> note; // a non-empty "note"
    bool hasFiles = false;       // "files" is a list of objects
    QList<SharePackageItem> items;
};

class SharePackage
{
public:
    static constexpr qint64 kMaxInfoSize = 16 * 1024 * 1024;

    // The package's "Info.json" read and parsed; nothing when it cannot be
    // read or is no JSON object.
    static std::optional<SharePackageInfo> read(const QUrl &package);
    // The same for bytes already read (`package` locates "Files").
    static std::optional<SharePackageInfo> parse(const QByteArray &infoJson, const QUrl &package);
};

// `handlePackageImport`: the package's note goes to the session, its items
// to the module (none: skipped). Logs what cannot be read. The number of
// items handed to the module.
int handlePackageImport(const QUrl &package, const LibraryImportModule::Session &session,
                        LibraryImportModule *module);

// `handleGrandTotalImport`: the export file (a property-list array) handed to
// the module's GrandTotal import.
void handleGrandTotalImport(const QUrl &file, LibraryImportModule *module);

} // namespace kelvara
