#include "gui/create/CreateFlows.h"

#include "core/create/LibraryCopyJob.h"
#include "core/create/NewLibrary.h"
#include "core/create/StateCreate.h"
#include "core/create/CreateTargetCheck.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/ErrorPresentation.h"
#include "core/library/Library.h"
#include "core/library/LibraryController.h"
#include "core/library/LibraryModules.h"
#include "gui/create/MxLibraryCreateDialog.h"
#include "gui/ui/MVAlert.h"
#include "gui/ui/MxBusyHUD.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>

namespace kelvara {
namespace {

MxLibraryCreateDialog &dialogOf(const CreateFlowUi &ui)
{
    return ui.dialog ? *ui.dialog : MxLibraryCreateDialog::shared();
}

std::shared_ptr<MxBusyHUD> hudOf(const CreateFlowUi &ui) { return ui.hud ? ui.hud : MxBusyHUD::shared(); }

std::optional<QString> passwordOf(const StateCreate &state)
{
    if (!state.useEncryption())
        return std::nullopt;
    return state.password();
}

// An alert that does not wait: it shows, and answers through `done` once
// the user ended it (true for the first button).
void openAlert(const QString &title, const QString &text, bool withCancel, std::function<void(bool)> done)
{
    auto *alert = new MVAlert();
    alert->setIcon(QMessageBox::Warning);
    alert->setText(title);
    alert->setInformativeText(text);
    QPushButton *ok = alert->addButtonWithTitle(lc(QStringLiteral("OK")));
    if (withCancel)
        alert->addButtonWithTitle(lc(QStringLiteral("Cancel")));
    alert->setAttribute(Qt::WA_DeleteOnClose);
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

void queueFullCopy(const std::shared_ptr<Library> &library, const FullCopyRequest &request, const CreateFlowUi &ui);

// `createFullCopy(at:openAfter:repairMode:password:reimportOrphans:skipAssetCheck:)`,
// on the import queue.
void createFullCopy(Library &library, const FullCopyRequest &request, const CreateFlowUi &ui)
{
    const std::shared_ptr<MxStorage> storage = library.storage();
    if (!storage) {
        log.warning(QStringLiteral("Storage is nil, cannot create full copy"));
        return;
    }
    const std::shared_ptr<MxBusyHUD> hud = hudOf(ui);
    const std::shared_ptr<MxBusyToken> token =
        hud->begin(lc(request.options.repairMode ? QStringLiteral("busy.repair.title") : QStringLiteral("busy.copy.title")),
                   std::nullopt, false, 0.6);
    const QUrl sourceUrl = library.fileURL().isEmpty() ? request.dest : library.fileURL();
    const std::weak_ptr<MxBusyHUD> weakHud = hud;
    FullCopyOutcome outcome =
        runFullCopy(*storage, sourceUrl, request.dest, request.options, request.openAfter, [weakHud](const QString &text) {
            if (const std::shared_ptr<MxBusyHUD> live = weakHud.lock())
                live->updateDetail(text);
        });
    token->finish();

    const std::weak_ptr<Library> weakLibrary = library.weak_from_this();
    mxOnMainAsync([outcome = std::move(outcome), request, ui, weakLibrary] {
        if (!outcome.result.ok()) {
            if (!outcome.offerRepairRetry) {
                ui.presentError(outcome.result.error());
                return;
            }
            ui.confirm(lc(QStringLiteral("library.copy.error.title")), lc(QStringLiteral("library.copy.error.message")),
                       [request, ui, weakLibrary](bool ok) {
                           if (!ok)
                               return;
                           moveTargetToTrash(request.dest);
                           FullCopyRequest retry = request;
                           retry.options.repairMode = true;
                           if (const std::shared_ptr<Library> live = weakLibrary.lock())
                               queueFullCopy(live, retry, ui);
                       });
            return;
        }
        if (outcome.openCopy)
            ui.openLibrary(request.dest);
        if (!outcome.summaryLines.isEmpty())
            ui.showAlert(lc(QStringLiteral("library.copy.skipped.title")), outcome.summaryLines.join(u'\n'));
    });
}

void queueFullCopy(const std::shared_ptr<Library> &library, const FullCopyRequest &request, const CreateFlowUi &ui)
{
    const std::shared_ptr<LibraryImportModule> module = library->importModule();
    if (!module)
        return;
    module->importQueue().addOperation(std::make_shared<BlockOperation>(
        [weak = std::weak_ptr<Library>(library), request, ui] {
            if (const std::shared_ptr<Library> live = weak.lock())
                createFullCopy(*live, request, ui);
        },
        QStringLiteral("copy.full")));
}

// The stripped copy, on the import queue: its failure shows, files it could
// not write are summarised, and it opens only after a success.
void createStrippedCopy(Library &library, const QUrl &dest, bool openAfter, const StrippedCopyOptions &options,
                        const CreateFlowUi &ui)
{
    const std::shared_ptr<MxStorage> storage = library.storage();
    const std::shared_ptr<Context> moc = library.moc();
    if (!storage || !moc) {
        log.warning(QStringLiteral("Storage is nil, cannot create stripped copy"));
        return;
    }
    const std::shared_ptr<MxBusyToken> token = hudOf(ui)->begin(lc(QStringLiteral("busy.copy.title")), std::nullopt, false, 0.6);
    Result<StrippedCopyResult> result = kelvara::createStrippedCopy(moc, *storage, dest, options);
    token->finish();
    mxOnMainAsync([result = std::move(result), dest, openAfter, ui] {
        if (!result.ok()) {
            ui.presentError(result.error());
            return;
        }
        if (openAfter)
            ui.openLibrary(dest);
        const QStringList lines = copySummaryLines(result.value().unwrittenFiles, 0);
        if (!lines.isEmpty())
            ui.showAlert(lc(QStringLiteral("library.copy.skipped.title")), lines.join(u'\n'));
    });
}

} // namespace

CreateFlowUi CreateFlowUi::standard(LibraryController &controller)
{
    CreateFlowUi ui;
    const QPointer<LibraryController> live = &controller;
    ui.openLibrary = [live](const QUrl &url) {
        if (live)
            live->openLibraryWhenValid(url);
    };
    ui.presentError = [](const Error &error) { mxPresentError(error); };
    ui.showAlert = [](const QString &title, const QString &text) { openAlert(title, text, false, nullptr); };
    ui.confirm = [](const QString &title, const QString &text, std::function<void(bool)> answer) {
        openAlert(title, text, true, std::move(answer));
    };
    return ui;
}

QString proposedCopyName(const QUrl &package, const QString &appendix)
{
    QString name = QStringLiteral("Kelvara");
    if (!package.isEmpty()) {
        const QFileInfo info(package.toLocalFile());
        name = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    }
    return name + u' ' + appendix;
}

void mxLibraryCreateNewDocument(bool isFolder, const CreateFlowUi &ui)
{
    dialogOf(ui).present(isFolder, StateCreateMode::create, std::nullopt, std::nullopt, std::nullopt,
                         [ui](const QUrl &url, const std::shared_ptr<StateCreate> &state) {
                             const NewLibrarySettings settings{state->currency(), state->taxRates(), passwordOf(*state)};
                             const Result<CreatedLibrary> created = createNewLibrary(url, settings);
                             if (!created.ok()) {
                                 ui.presentError(created.error());
                                 return;
                             }
                             ui.openLibrary(created.value().url);
                         });
}

void mxSaveCopyAs(const std::shared_ptr<Library> &library, bool isFolder, const CreateFlowUi &ui)
{
    if (!library || !library->isReady())
        return;
    const QString name = proposedCopyName(library->fileURL(), lc(QStringLiteral("save.copy.appendix")));
    const std::weak_ptr<Library> weak = library;
    dialogOf(ui).present(
        isFolder, StateCreateMode::duplicate, lc(QStringLiteral("save.copy.title")), lc(QStringLiteral("save.copy.action")),
        name, [weak, ui](const QUrl &url, const std::shared_ptr<StateCreate> &state) {
            log.info(QStringLiteral("Copying library folder to: ") + url.toLocalFile());
            const std::shared_ptr<Library> live = weak.lock();
            const std::shared_ptr<LibraryImportModule> module = live ? live->importModule() : nullptr;
            if (!module)
                return;
            if (state->stripHistory()) {
                const StrippedCopyOptions options{state->stripOriginal(), passwordOf(*state)};
                const bool openAfter = state->openAfter();
                module->importQueue().addOperation(std::make_shared<BlockOperation>(
                    [weak, url, openAfter, options, ui] {
                        if (const std::shared_ptr<Library> copied = weak.lock())
                            createStrippedCopy(*copied, url, openAfter, options, ui);
                    },
                    QStringLiteral("copy.stripped")));
                return;
            }
            FullCopyRequest request;
            request.dest = url;
            request.openAfter = state->openAfter();
            request.options.repairMode = state->repairMode();
            request.options.password = passwordOf(*state);
            request.options.reimportOrphans = state->reimportOrphans();
            request.options.skipAssetCheck = state->skipAssetCheck();
            queueFullCopy(live, request, ui);
        });
}

void mxOfferLibraryRescue(const QUrl &damaged, const CreateFlowUi &ui)
{
    const QString name = proposedCopyName(damaged, lc(QStringLiteral("library.rescue.appendix")));
    dialogOf(ui).present(
        true, StateCreateMode::duplicate, lc(QStringLiteral("library.rescue.save.title")),
        lc(QStringLiteral("save.copy.action")), name, [damaged, ui](const QUrl &dest, const std::shared_ptr<StateCreate> &state) {
            LibraryCopyOptions options;
            options.repairMode = true;
            options.password = passwordOf(*state);
            options.reimportOrphans = state->reimportOrphans();
            options.skipAssetCheck = state->skipAssetCheck();
            const std::shared_ptr<MxBusyHUD> hud = hudOf(ui);
            const std::shared_ptr<MxBusyToken> token = hud->begin(lc(QStringLiteral("busy.repair.title")), std::nullopt, false, 0.6);
            const std::weak_ptr<MxBusyHUD> weakHud = hud;
            rescueLibraryCopy(damaged, dest, options, [weakHud](const QString &text) {
                if (const std::shared_ptr<MxBusyHUD> live = weakHud.lock())
                    live->updateDetail(text);
            }).then(qApp, [token, dest, ui](const Result<LibraryCopyResult> &result) {
                token->finish();
                if (!result.ok()) {
                    ui.presentError(result.error());
                    return;
                }
                ui.openLibrary(dest);
                const LibraryCopyResult &counts = result.value();
                const QStringList lines =
                    copySummaryLines(counts.skippedTransactions + counts.skippedAssets, counts.reimportedOrphans);
                if (!lines.isEmpty())
                    ui.showAlert(lc(QStringLiteral("library.copy.skipped.title")), lines.join(u'\n'));
            });
        });
}

} // namespace kelvara
