#pragma once

#include "share/AppOpener.h"
#include "share/SlotBuilder.h"

#include <optional>

namespace kelvara {

// Writes what the user shared into a hand-over package and hands it to the
// program:
//   <fresh private folder>/<26-character id>.kelvara-package/
//       Files/<26-character id>.<extension>   a copy of each slot's file
//       Info.json   {"files": [{"filename", "name"?, "title"?, "url"?}], "note"}
// (UTF-8, indented, keys sorted; "note" always, "" without one). The
// private folder is made with mkdtemp() (mode 0700) below `base`; the
// package is never removed here, the program reads it in place. A file
// that cannot be read or copied gets no entry (logged); the package, an
// empty "files" list included, is handed over all the same.
class ShareSender
{
public:
    // The package folder; none when its folders could not be made (logged).
    static std::optional<QString> writePackage(const QList<ShareItem> &items, const std::optional<QString> &note,
                                               const QString &base);
    // writePackage() below the private temporary base, then AppOpener::open().
    // True when the program was started with the package.
    static bool sendToKelvara(const QList<ShareItem> &items, const std::optional<QString> &note,
                              const QString &ownIdentifier, const AppOpener::Start &start = {});
};

} // namespace kelvara
