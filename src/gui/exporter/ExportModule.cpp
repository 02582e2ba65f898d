/*
 * Leads an export from the options dialog through the save panel to a running ExportRun, and gives
 * that run its desktop services. showExportDialog(), chooseDestination() and startExport() follow
 * one another through signals and queued calls, so control returns to the event loop between them.
 * The library is held weakly and locked anew in each step, which does nothing more once it is
 * gone. Each run gets its own host, which ties it to the busy panel, message boxes, trash and file
 * manager.
 */
#include "gui/exporter/ExportModule.h"

#include "core/exporter/ExportRows.h"
#include "core/exporter/FormattedPdf.h"
#include "core/foundation/environment/Sandbox.h"
#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/documents/LibraryCurrencies.h"
#include "core/model/LocalSchema.h"
#include "core/model/SettingsRecords.h"
#include "core/model/DocumentSchema.h"
#include "gui/exporter/LibraryWindow.h"
#include "gui/exporter/ExportDialog.h"
#include "gui/ui/FileManagerReveal.h"
#include "gui/ui/MxBusyHUD.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace kelvara {

DesktopExportRunHost::DesktopExportRunHost(QWidget *window, std::shared_ptr<MxBusyHUD> hud)
    : m_window(window), m_hud(hud ? std::move(hud) : MxBusyHUD::shared())
{
}

// Ends a busy panel still showing when the host is released; after an earlier finishBusy() this
// does nothing.
DesktopExportRunHost::~DesktopExportRunHost() { finishBusy(); }

// A second call replaces the token without finishing it, so finishBusy() must come between two
// calls.
void DesktopExportRunHost::beginBusy(const QString &title) { m_token = m_hud->begin(title, std::nullopt, true, 0.6); }

void DesktopExportRunHost::setBusyDetail(const QString &detail) { m_hud->updateDetail(detail); }

bool DesktopExportRunHost::isCancelled() const { return m_token && m_token->isCancelled(); }

void DesktopExportRunHost::finishBusy()
{
    if (m_token)
        m_token->finish();
    m_token.reset();
}

bool DesktopExportRunHost::moveToTrash(const QString &path) { return QFile::moveToTrash(path); }

namespace {

void revealPaths(const QStringList &paths)
{
    QList<QUrl> files;
    for (const QString &path : paths)
        files.append(QUrl::fromLocalFile(path));
    revealInFileManager(files);
}

} // namespace

void DesktopExportRunHost::reveal(const QStringList &paths) { revealPaths(paths); }

// Returns at once; `dismissed` runs when the box closes, by whatever route, and is called
// unchecked, so it must hold a function.
void DesktopExportRunHost::showAlert(const QString &title, const QString &text, std::function<void()> dismissed)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, m_window);
    box->setInformativeText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // m_window is null once the window is destroyed, and the box then has no parent to be modal
    // over.
    box->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box, [dismissed = std::move(dismissed)] { dismissed(); });
    box->open();
}

void DesktopExportRunHost::showFinished(const QString &title, const QString &text, const QStringList &paths,
                                        std::function<void()> dismissed)
{
    auto *box = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::Ok, m_window);
    box->setObjectName(QStringLiteral("exportFinished"));
    box->setInformativeText(text);
    box->setDefaultButton(QMessageBox::Ok);
    // A click on this added button closes the box too, as QMessageBox does by itself, so
    // `dismissed` runs in this case as well.
    QPushButton *show = box->addButton(lc(QStringLiteral("Show in File Manager")), QMessageBox::ActionRole);
    show->setObjectName(QStringLiteral("showInFileManager"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    // The files are shown by the button, the run's host being gone by then.
    QObject::connect(show, &QPushButton::clicked, box, [paths] { revealPaths(paths); });
    QObject::connect(box, &QMessageBox::finished, box, [dismissed = std::move(dismissed)] { dismissed(); });
    box->open();
}

// The qualified name picks the free function; the bare name would call this method again without
// end.
bool DesktopExportRunHost::isSandboxed() const { return kelvara::isSandboxed(); }

ExportModule::ExportModule(Library &library) : m_library(library.weak_from_this()) {}

// The dialog's parent is the library window, if there is one, not the module, so the module has to
// dispose of it.
ExportModule::~ExportModule()
{
    if (m_dialog)
        m_dialog->deleteLater();
}

QWidget *ExportModule::window() const { return libraryWindow(m_library); }

QString ExportModule::proposedFileName() const
{
    const std::shared_ptr<Library> library = m_library.lock();
    if (LocalSchema *local = library ? library->settingsLocal() : nullptr) {
        if (const std::optional<QString> stored = local->lExportFileName())
            return *stored;
    }
    QString base = QStringLiteral("Kelvara");
    // completeBaseName() drops only the last suffix: a library at Home.2024.lib gives Home.2024
    // before the " Export" text. Without a local file the base stays Kelvara.
    if (library && library->fileURL().isLocalFile())
        base = QFileInfo(library->fileURL().toLocalFile()).completeBaseName();
    return base + lc(QStringLiteral(" Export"));
}

// The list is copied into each later step but holds plain pointers, so the documents must stay
// alive across the dialog and the save panel.
void ExportModule::showExportDialog(const QList<DocumentSchema *> &documents)
{
    const std::shared_ptr<Library> library = m_library.lock();
    if (!library)
        return;
    LocalSchema *local = library->settingsLocal();
    SettingsSchema *share = library->settingsShare();
    std::optional<QList<Decimal>> rates;
    if (share)
        rates = mxTaxRatesList(*share);
    if (m_dialog)
        m_dialog->deleteLater();
    auto *dialog = new ExportDialog(local, defaultColumns(libraryCurrency(library->moc().get()), rates), window());
    m_dialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::accepted, dialog, [this, documents] {
        // After the sheet has gone, on the next turn.
        QMetaObject::invokeMethod(qApp, [this, documents] { chooseDestination(documents); }, Qt::QueuedConnection);
    });
    dialog->open();
}

std::optional<QUrl> ExportModule::pdfForPositions(const QList<DocumentSchema *> &documents, bool duplex,
                                                  bool numbers, bool createPlaceholder, const QUrl &file)
{
    const std::shared_ptr<Library> library = m_library.lock();
    if (!library || !file.isLocalFile())
        return std::nullopt;
    // Qualified, since the method hides the free function of the same name. The URL returned is
    // built from the path the writer reports.
    const std::optional<QString> written = kelvara::pdfForPositions(documents, duplex, numbers, createPlaceholder,
                                                                    file.toLocalFile(), library->settingsShare());
    if (!written)
        return std::nullopt;
    return QUrl::fromLocalFile(*written);
}

void ExportModule::chooseDestination(const QList<DocumentSchema *> &documents)
{
    const std::shared_ptr<Library> library = m_library.lock();
    LocalSchema *local = library ? library->settingsLocal() : nullptr;
    if (!local)
        return;
    // Read once and handed on to startExport(), so the name filter, the suffix and the run agree
    // even if the setting changes while the panel is open.
    const bool zip = local->lExportZIP();
    auto *panel = new QFileDialog(window(), lc(QStringLiteral("Export")));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    if (zip) {
        panel->setNameFilter(QStringLiteral("ZIP (*.zip)"));
        panel->setDefaultSuffix(QStringLiteral("zip"));
    }
    panel->selectFile(proposedFileName());
    // fileSelected comes only when a file is accepted, so cancelling the panel ends the export
    // here.
    QObject::connect(panel, &QFileDialog::fileSelected, panel, [this, documents, zip](const QString &file) {
        QMetaObject::invokeMethod(qApp, [this, documents, file, zip] { startExport(documents, file, zip); },
                                  Qt::QueuedConnection);
    });
    panel->open();
}

void ExportModule::startExport(const QList<DocumentSchema *> &documents, const QString &destination, bool zip)
{
    const std::shared_ptr<Library> library = m_library.lock();
    LocalSchema *local = library ? library->settingsLocal() : nullptr;
    if (!local)
        return;
    // Each run has a host of its own, released when the run ends (runs are
    // not serialised against each other).
    auto host = std::make_shared<DesktopExportRunHost>(window());
    const ExportRowSource rows{local, library->settingsShare(), libraryCurrency(library->moc().get())};
    // The run takes the host by reference; the handler's shared_ptr keeps it alive until finished,
    // and the local one until start() returns, should the run end within it.
    auto *run = new ExportRun(documents, destination, zip, local, rows, *host);
    QObject::connect(run, &ExportRun::finished, run, [host]() mutable { host.reset(); });
    run->start();
}

} // namespace kelvara
