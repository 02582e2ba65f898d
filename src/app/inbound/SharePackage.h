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
// "Info.json" comes from outside: it is read only when it is a regular file
// (no link) of at most kMaxInfoSize bytes, and a "filename" is used only when
// it is a plain name of a file inside "Files" (no "/", not "." or "..", no
// link); other entries are skipped with a warning.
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
// to the module (none: skipped). Logs what cannot be read.
void handlePackageImport(const QUrl &package, const LibraryImportModule::Session &session,
                         LibraryImportModule *module);

// `handleGrandTotalImport`: the export file (a property-list array) handed to
// the module's GrandTotal import.
void handleGrandTotalImport(const QUrl &file, LibraryImportModule *module);

} // namespace kelvara
