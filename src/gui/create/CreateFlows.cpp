/*
 * Runs the creation commands as chains of callbacks: the panel hands over a destination and a
 * StateCreate, the library is written from them, and the outcome is shown and the result opened. A
 * new library is written directly in the panel's callback; sample data, rescue and migration run
 * in the background and come back through qApp, while copies of an open library go through its
 * queue. The callbacks hold CreateFlowUi by value, since they outlive the call that started them,
 * and an open library only weakly. Copies, rescue and migration share BusyPhase for the busy
 * panel.
 */
#include "gui/create/CreateFlows.h"

#include "core/create/CreateTargetCheck.h"
#include "core/create/EarlierLibraryMigration.h"
#include "core/create/LibraryCopyJob.h"
#include "core/create/LibraryCopyQueue.h"
#include "core/create/NewLibrary.h"
#include "core/create/SampleLibrary.h"
#include "core/create/StateCreate.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/library/ErrorPresentation.h"
#include "core/library/Library.h"
#include "core/library/LibraryController.h"
#include "core/library/LibraryModules.h"
#include "gui/create/LibraryCreatePanel.h"
#include "gui/create/MxLibraryCreateDialog.h"
#include "gui/ui/MVAlert.h"
#include "gui/ui/MxBusyHUD.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>

#include <optional>

namespace kelvara {
namespace {

MxLibraryCreateDialog &dialogOf(const CreateFlowUi &ui)
{
    return ui.dialog ? *ui.dialog : MxLibraryCreateDialog::shared();
}

std::shared_ptr<MxBusyHUD> hudOf(const CreateFlowUi &ui) { return ui.hud ? ui.hud : MxBusyHUD::shared(); }

// An absent password means no encryption, so a password still held by the state is not passed on
// once encryption is switched off.
std::optional<QString> passwordOf(const StateCreate &state)
{
    if (!state.useEncryption())
        return std::nullopt;
    return state.password();
}

// An alert that does not wait: it shows, and answers through `done` once
// the user ended it (true for the first button).
void openAlert(const QString &title, const QString &text, bool withCancel, std::function<void(bool)> done,
               const QString &action = lc(QStringLiteral("OK")))
{
    auto *alert = new MVAlert();
    alert->setIcon(QMessageBox::Warning);
    alert->setText(title);
    alert->setInformativeText(text);
    QPushButton *ok = alert->addButtonWithTitle(action);
    if (withCancel)
        alert->addButtonWithTitle(lc(QStringLiteral("Cancel")));
    // The alert has no parent and nobody keeps the pointer, so it deletes itself when it closes.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The clicked button is compared instead of the result code, which QMessageBox leaves opaque
    // for custom buttons. Any ending other than a click on the first button therefore answers
    // false.
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, ok, done = std::move(done)](int) {
        if (done)
            done(alert->clickedButton() == ok);
    });
    alert->open();
}

// The copy options the panel's state asks for.
struct FullCopyRequest
{
    QUrl dest;
    bool openAfter = false;
    LibraryCopyOptions options;
};

// One busy phase of the busy panel, ended at the latest when the last
// holder lets go (a copy whose library went away before it ran never
// reports, and its phase must end all the same).
class BusyPhase
{
public:
    BusyPhase(const std::shared_ptr<MxBusyHUD> &hud, const QString &titleKey)
        : m_hud(hud), m_token(hud->begin(lc(titleKey), std::nullopt, false, 0.6))
    {
    }
    // Runs after an explicit finish() as well, so a token is normally finished twice; this class
    // relies on the second call having no effect.
    ~BusyPhase() { m_token->finish(); }
    Q_DISABLE_COPY_MOVE(BusyPhase)

    void finish() { m_token->finish(); }
    // The copy's progress as the panel's detail line; any thread.
    LibraryCopyProgress progress() const
    {
        // Holds the busy panel weakly and not the phase itself: a progress function kept by a
        // running copy neither prolongs the phase nor keeps the panel alive, and updates after the
        // panel is gone are dropped.
        return [hud = m_hud](const QString &text) {
            if (const std::shared_ptr<MxBusyHUD> live = hud.lock())
                live->updateDetail(text);
        };
    }

private:
    const std::weak_ptr<MxBusyHUD> m_hud;
    const std::shared_ptr<MxBusyToken> m_token;
};

// Opens the copy at `dest`, when there is one to open, and shows what the
// copy left out: once the copy's window shows, so that it does not cover
// the message.
void openShowingSummary(const CreateFlowUi &ui, const std::optional<QUrl> &dest, const QStringList &lines)
{
    // Captures copies, because with a copy to open it runs only later, when the window shows.
    const auto showSummary = [ui, lines] {
        ui.showAlert(lc(QStringLiteral("library.copy.skipped.title")), lines.join(u'\n'));
    };
    // Nothing will be opened, so no window can cover the message and it shows immediately; with no
    // lines either, the copy ends silently.
    if (!dest) {
        if (!lines.isEmpty())
            showSummary();
        return;
    }
    // An empty function tells openLibrary that nothing follows the opening. Both branches are
    // spelled as std::function because the conditional needs one common type.
    ui.openLibrary(*dest, lines.isEmpty() ? std::function<void()>() : std::function<void()>(showSummary));
}

// `createFullCopy(at:openAfter:repairMode:password:reimportOrphans:skipAssetCheck:)`:
// queued on the library's import queue under the busy panel; what it came
// to is shown here, on the main thread.
void startFullCopy(const std::shared_ptr<Library> &library, const FullCopyRequest &request, const CreateFlowUi &ui)
{
    const auto phase = std::make_shared<BusyPhase>(hudOf(ui), request.options.repairMode
                                                                  ? QStringLiteral("busy.repair.title")
                                                                  : QStringLiteral("busy.copy.title"));
    // The callback and the question after a failure may both outlast the library. A strong
    // reference there would keep it alive until the user answers.
    const std::weak_ptr<Library> weakLibrary = library;
    queueFullCopy(library, request.dest, request.options, request.openAfter, phase->progress(),
                  [phase, request, ui, weakLibrary](const FullCopyOutcome &outcome) {
                      // Ended before any outcome is presented, so that the busy panel is not still
                      // up behind an error, a question or a summary.
                      phase->finish();
                      if (!outcome.result.ok()) {
                          // The outcome decides whether a repaired retry makes sense; when it does
                          // not, the error itself is shown and the flow ends.
                          if (!outcome.offerRepairRetry) {
                              ui.presentError(outcome.result.error());
                              return;
                          }
                          ui.confirm(lc(QStringLiteral("library.copy.error.title")),
                                     lc(QStringLiteral("library.copy.error.message")),
                                     [request, ui, weakLibrary](bool ok) {
                                         if (!ok)
                                             return;
                                         // The retry writes to the same destination, so what the
                                         // failed attempt left there has to be moved away first.
                                         moveTargetToTrash(request.dest);
                                         // The captured request is const inside the lambda, hence
                                         // the copy. Only the repair mode changes: destination,
                                         // password and the other options stay as chosen, and the
                                         // second run shows the repair title.
                                         FullCopyRequest retry = request;
                                         retry.options.repairMode = true;
                                         if (const std::shared_ptr<Library> live = weakLibrary.lock())
                                             startFullCopy(live, retry, ui);
                                     });
                          return;
                      }
                      // Whether to open is read from the outcome and not from request.openAfter,
                      // which was already handed to the queue. A copy that is not to be opened
                      // still gets its summary.
                      openShowingSummary(ui, outcome.openCopy ? std::optional<QUrl>(request.dest) : std::nullopt,
                                         outcome.summaryLines);
                  });
}

// The stripped copy: its failure shows, files it could not write are
// summarised, and it opens only after a success, when asked.
void startStrippedCopy(const std::shared_ptr<Library> &library, const QUrl &dest, bool openAfter,
                       const StrippedCopyOptions &options, const CreateFlowUi &ui)
{
    // No progress function goes to this queue, so the busy panel shows its title without detail
    // lines from the copy.
    const auto phase = std::make_shared<BusyPhase>(hudOf(ui), QStringLiteral("busy.copy.title"));
    queueStrippedCopy(library, dest, options, [phase, dest, openAfter, ui](const Result<StrippedCopyResult> &result) {
        phase->finish();
        if (!result.ok()) {
            ui.presentError(result.error());
            return;
        }
        // The second count is that of the orphans taken in, as in the rescue below. The stripped
        // copy passes 0 there and reports only its unwritten files.
        openShowingSummary(ui, openAfter ? std::optional<QUrl>(dest) : std::nullopt,
                           copySummaryLines(result.value().unwrittenFiles, 0));
    });
}

} // namespace

CreateFlowUi CreateFlowUi::standard(LibraryController &controller)
{
    CreateFlowUi ui;
    // The struct is copied into callbacks that can outlast the controller. Once it is gone,
    // opening does nothing, and `opened` is not run either.
    const QPointer<LibraryController> live = &controller;
    ui.openLibrary = [live](const QUrl &url, std::function<void()> opened) {
        if (live)
            live->openLibraryWhenValid(url, std::move(opened));
    };
    ui.presentError = [](const Error &error) { mxPresentError(error); };
    ui.showAlert = [](const QString &title, const QString &text) { openAlert(title, text, false, nullptr); };
    ui.confirm = [](const QString &title, const QString &text, std::function<void(bool)> answer) {
        openAlert(title, text, true, std::move(answer));
    };
    ui.ask = [](const QString &title, const QString &text, const QString &action, std::function<void(bool)> answer) {
        openAlert(title, text, true, std::move(answer), action);
    };
    // The dialog and the busy panel stay null here; dialogOf() and hudOf() then fetch the shared
    // ones at the moment they are needed.
    return ui;
}

QString proposedCopyName(const QUrl &package, const QString &appendix)
{
    QString name = QStringLiteral("Kelvara");
    if (!package.isEmpty()) {
        const QFileInfo info(package.toLocalFile());
        // Only the last extension is cut: for a package "Home.Old.lib" and the appendix "copy" the
        // result is "Home.Old copy". A name without a suffix is taken whole, so a folder "Home"
        // gives "Home copy".
        name = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    }
    return name + u' ' + appendix;
}

void mxLibraryCreateNewDocument(bool isFolder, const CreateFlowUi &ui)
{
    // The three empty optionals are the title, the action and the proposed name, which this
    // command leaves to the panel.
    dialogOf(ui).present(isFolder, StateCreateMode::create, std::nullopt, std::nullopt, std::nullopt,
                         [ui](const QUrl &url, const std::shared_ptr<StateCreate> &state) {
                             const NewLibrarySettings settings{state->currency(), state->taxRates(),
                                                               passwordOf(*state)};
                             const Result<CreatedLibrary> created = createNewLibrary(url, settings);
                             if (!created.ok()) {
                                 ui.presentError(created.error());
                                 return;
                             }
                             // Opens the URL that the creation reports, not the one the panel
                             // returned.
                             ui.openLibrary(created.value().url, {});
                         });
}

void mxLibraryGenerateFakeData(bool isFolder, const CreateFlowUi &ui)
{
    dialogOf(ui).present(isFolder, StateCreateMode::fake, lc(QStringLiteral("save.fake.title")),
                         lc(QStringLiteral("save.fake.action")), std::nullopt,
                         [ui](const QUrl &url, const std::shared_ptr<StateCreate> &state) {
                             // The changes and the request are built here from the state, so the
                             // background work receives finished values and never reads the
                             // panel's state.
                             const QVariantList changes = initialLibraryChanges(state->currency(), state->taxRates());
                             const SampleLibraryRequest request{state->currency(), state->taxRates(),
                                                                state->fakeCount(), passwordOf(*state)};
                             // With qApp as context the continuation runs on the main thread,
                             // where a library may be opened.
                             generateFakeDataInBackground(url, changes, request)
                                 .then(qApp, [ui, url](const Result<CreatedLibrary> &created) {
                                     if (created.ok())
                                         ui.openLibrary(url, {});
                                 });
                         });
}

void mxSaveCopyAs(const std::shared_ptr<Library> &library, bool isFolder, const CreateFlowUi &ui)
{
    if (!library || !library->isReady())
        return;
    const QString name = proposedCopyName(library->fileURL(), lc(QStringLiteral("save.copy.appendix")));
    // The library may close while the panel is still up. The callback then finds nothing to lock
    // and returns without writing.
    const std::weak_ptr<Library> weak = library;
    dialogOf(ui).present(
        isFolder, StateCreateMode::duplicate, lc(QStringLiteral("save.copy.title")),
        lc(QStringLiteral("save.copy.action")), name, [weak, ui](const QUrl &url, const std::shared_ptr<StateCreate> &state) {
            log.info(QStringLiteral("Copying library folder to: ") + url.toLocalFile());
            const std::shared_ptr<Library> live = weak.lock();
            if (!live)
                return;
            // Stripping takes precedence: repair mode, orphan import and the skipped asset check
            // belong to the full copy and are not read on this path.
            if (state->stripHistory()) {
                startStrippedCopy(live, url, state->openAfter(),
                                  StrippedCopyOptions{state->stripOriginal(), passwordOf(*state)}, ui);
                return;
            }
            FullCopyRequest request;
            request.dest = url;
            request.openAfter = state->openAfter();
            request.options.repairMode = state->repairMode();
            request.options.password = passwordOf(*state);
            request.options.reimportOrphans = state->reimportOrphans();
            request.options.skipAssetCheck = state->skipAssetCheck();
            startFullCopy(live, request, ui);
        });
}

void mxOfferLibraryRescue(const QUrl &damaged, const CreateFlowUi &ui)
{
    const QString name = proposedCopyName(damaged, lc(QStringLiteral("library.rescue.appendix")));
    // Works from the damaged package's URL alone, as there is no open Library to queue on. Repair
    // mode is fixed, and the state's repairMode() and openAfter() are not consulted.
    const auto rescue = [damaged, ui](const QUrl &dest, const std::shared_ptr<StateCreate> &state) {
        LibraryCopyOptions options;
        options.repairMode = true;
        options.password = passwordOf(*state);
        options.reimportOrphans = state->reimportOrphans();
        options.skipAssetCheck = state->skipAssetCheck();
        const auto phase = std::make_shared<BusyPhase>(hudOf(ui), QStringLiteral("busy.repair.title"));
        rescueLibraryCopy(damaged, dest, options, phase->progress())
            .then(qApp, [phase, dest, ui](const Result<LibraryCopyResult> &result) {
                phase->finish();
                if (!result.ok()) {
                    ui.presentError(result.error());
                    return;
                }
                const LibraryCopyResult &counts = result.value();
                // The destination is always given, so a successful rescue is always opened.
                // Skipped transactions and assets are added up: 2 and 3 of them with 1 orphan are
                // summarised as 5 skipped and 1 taken in.
                openShowingSummary(ui, dest,
                                   copySummaryLines(counts.skippedTransactions + counts.skippedAssets,
                                                    counts.reimportedOrphans));
            });
    };
    dialogOf(ui).present(true, StateCreateMode::duplicate, lc(QStringLiteral("library.rescue.save.title")),
                         lc(QStringLiteral("save.copy.action")), name, rescue);
}

void migrationKelvara1(const QUrl &earlier, const CreateFlowUi &ui)
{
    // A CreateFlowUi without `ask` falls back to `confirm`: the action's label is lost, but the
    // answer keeps its meaning.
    const auto ask = ui.ask ? ui.ask
                            : [ui](const QString &title, const QString &text, const QString &,
                                   std::function<void(bool)> answer) { ui.confirm(title, text, std::move(answer)); };
    ask(lc(QStringLiteral("Migrate old library?")), lc(QStringLiteral("migration.oldLibrary.message")),
           lc(QStringLiteral("Migrate and choose new location")), [earlier, ui](bool convert) {
               if (!convert)
                   return;
               const QFileInfo old(earlier.toLocalFile());
               // The old name without its last extension and, unlike in proposedCopyName(),
               // without an appendix: "Home.old" proposes "Home".
               const QString name = old.suffix().isEmpty() ? old.fileName() : old.completeBaseName();
               dialogOf(ui).present(
                   false, StateCreateMode::migrate, lc(QStringLiteral("save.copy.title")),
                   lc(QStringLiteral("save.copy.action")), name,
                   [earlier, ui](const QUrl &url, const std::shared_ptr<StateCreate> &state) {
                       // Begun only after a destination was chosen, so cancelling the question or
                       // the panel never shows the busy panel.
                       const auto phase = std::make_shared<BusyPhase>(hudOf(ui), QStringLiteral("busy.migrate.title"));
                       migrateEarlierLibraryInBackground(earlier, url, passwordOf(*state))
                           .then(qApp, [phase, earlier, url, ui](const Result<EarlierLibraryConversion> &result) {
                               phase->finish();
                               if (result) {
                                   // Documents left without their files say why, in front of the
                                   // new library's window, not only in the log.
                                   const QStringList lines = skippedFileLines(result.value());
                                   ui.openLibrary(url, lines.isEmpty() ? std::function<void()>() : [ui, lines] {
                                       ui.showAlert(lc(QStringLiteral("migration.skipped.title")), lines.join(u'\n'));
                                   });
                                   return;
                               }
                               // The alert does not show the error from the result. Its text
                               // depends only on where the old package lies, not on the chosen
                               // destination.
                               ui.showAlert(lc(QStringLiteral("migration.failed.title")),
                                            lc(isCloudFolderPath(earlier)
                                                   ? QStringLiteral("migration.failed.cloud.message")
                                                   : QStringLiteral("migration.failed.message")));
                           });
                   });
           });
}

} // namespace kelvara
