#pragma once

#include "core/foundation/types/Result.h"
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
// private folder is made with mkdtemp() (mode 0700) below `base`; a package
// handed over is never removed here, the program reads it in place. A file
// that cannot be read gets no entry (logged); the other files are handed
// over all the same. Nothing that would hand over no file at all is
// written: no slot (a link alone, files of kinds the program does not take)
// fails before anything is made, and so does a package none of whose files
// could be read. Writing into the package is another matter: a copy that
// cannot be written (a full disk, a quota) or an "Info.json" that cannot be
// written (through the atomic file writer, last) fails the package, and the
// private folder is removed again.
class ShareSender
{
public:
    // Why a Send of `plan` without slots sends nothing, for the user.
    static QString nothingToSendReason(const SharePlan &plan);
    // The package folder, or why it could not be written (logged).
    static Result<QString> writePackage(const QList<ShareItem> &items, const std::optional<QString> &note,
                                        const QString &base);
    // writePackage() below the private temporary base, then AppOpener::open():
    // nothing when the program was started with the package, else why not.
    static Result<void> sendToKelvara(const QList<ShareItem> &items, const std::optional<QString> &note,
                                      const QString &ownIdentifier, const AppOpener::Start &start = {});
};

} // namespace kelvara
