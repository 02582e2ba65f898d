#pragma once

#include "core/foundation/types/Result.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace kelvara {

class Library;
class LibraryController;
class MxBusyHUD;
class MxLibraryCreateDialog;

// The commands that write a library to a new place through the creation
// panel: a new library (File ▸ New Library…, the first-launch window), a
// copy of the open library (File ▸ Save a Copy…), and the repaired copy of
// a package whose info file cannot be read. The work and its decisions are
// core/create's; this presents them: the panel, the busy panel while a copy
// runs, the error alert, the question before a repaired retry, the summary,
// and the opening of the new library.
//
// Main thread only, except where a function says otherwise.

// What the commands show and open with; the program's own screens and the
// document controller by default (tests give their own).
struct CreateFlowUi
{
    // The panel; MxLibraryCreateDialog::shared() when none.
    MxLibraryCreateDialog *dialog = nullptr;
    // The busy panel; MxBusyHUD::shared() when none.
    std::shared_ptr<MxBusyHUD> hud;
    // Opens a library (LibraryController::openLibraryWhenValid()); `opened`,
    // when given, runs once its window shows, so that what it shows then
    // stands in front of that window.
    std::function<void(const QUrl &url, std::function<void()> opened)> openLibrary;
    // The error alert (mxPresentError()).
    std::function<void(const Error &error)> presentError;
    // An alert with a title, a text and "OK"; returns at once.
    std::function<void(const QString &title, const QString &text)> showAlert;
    // A question with "OK" and "Cancel"; returns at once and answers later
    // (true for "OK").
    std::function<void(const QString &title, const QString &text, std::function<void(bool ok)> answer)> confirm;
    // The same with `action` in place of "OK" (true for `action`).
    std::function<void(const QString &title, const QString &text, const QString &action,
                       std::function<void(bool ok)> answer)>
        ask;

    // The program's own, opening through `controller`.
    static CreateFlowUi standard(LibraryController &controller);
};

// `doCreateNewDocument:` (package) and `doCreateNewDocumentFolder:`
// (folder): the panel in mode create, then the new library is written and
// opened. A failed creation shows the error alert.
void mxLibraryCreateNewDocument(bool isFolder, const CreateFlowUi &ui);

// `doGenerateFakeData:` (package) and `doGenerateFakeDataFolder:` (folder):
// the panel in mode fake, then the sample library is written on a worker
// and opened when the destination holds a library (a failed writing has
// moved it to the Trash and logged why; nothing is shown).
void mxLibraryGenerateFakeData(bool isFolder, const CreateFlowUi &ui);

// `doSaveCopyTo:` and `doSaveCopyToFolder:`: only while the library is
// ready. The panel in mode duplicate; the copy then runs on the library's
// import queue (which holds the library weakly): a stripped copy, or a full
// copy under the busy panel whose normal-mode failure asks whether to make
// a repaired copy instead (OK: the destination goes to the Trash and the
// copy runs again in repair mode). A copy is opened only after it succeeded
// and only when asked; skipped files and taken-in orphans are summarised.
void mxSaveCopyAs(const std::shared_ptr<Library> &library, bool isFolder, const CreateFlowUi &ui);

// The repaired copy of a damaged package, once the user asked for it (the
// library's `rescueLibrary` hook): the panel (a folder, mode duplicate),
// then a repair-mode copy on a worker under the busy panel; the copy is
// opened and, when files were skipped or taken in, summarised. The damaged
// package is only read.
void mxOfferLibraryRescue(const QUrl &damaged, const CreateFlowUi &ui);

// The library read's offer for a package of the earlier product: asks
// whether to convert it; on yes the panel (a package, mode migrate, the old
// package's name proposed), then the conversion on a worker under the busy
// panel (core/create's migrateEarlierLibraryInBackground()). A converted library is opened, and a
// message says how many stored files were left out and why, when any were; a failed
// conversion leaves nothing at the new place and shows its alert (another
// text when the old package lies in a folder a sync service keeps). The old
// package is only read. Cancel in the question or the panel changes nothing.
void migrationKelvara1(const QUrl &earlier, const CreateFlowUi &ui);

// The proposed name of a copy: the package's name without its extension
// ("Kelvara" without a package), a blank and `appendix`.
QString proposedCopyName(const QUrl &package, const QString &appendix);

} // namespace kelvara
