#pragma once

#include "core/exporter/ExportRun.h"
#include "core/library/LibraryModules.h"
#include "gui/exporter/ExportDialog.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace kelvara {

class Library;
class MxBusyHUD;
class MxBusyToken;

// The desktop side of a run: the shared busy panel (after 0.6 s, with
// Cancel), the Trash, the file manager's ShowItems over D-Bus and
// window-modal alerts, the last of which, at the end of a run, offers
// "Show in File Manager" beside OK. Main thread only.
class DesktopExportRunHost : public ExportRunHost
{
public:
    explicit DesktopExportRunHost(QWidget *window, std::shared_ptr<MxBusyHUD> hud = nullptr);
    ~DesktopExportRunHost() override;

    void beginBusy(const QString &title) override;
    void setBusyDetail(const QString &detail) override;
    bool isCancelled() const override;
    void finishBusy() override;
    bool moveToTrash(const QString &path) override;
    void reveal(const QStringList &paths) override;
    void showAlert(const QString &title, const QString &text, std::function<void()> dismissed) override;
    void showFinished(const QString &title, const QString &text, const QStringList &paths,
                      std::function<void()> dismissed) override;
    bool isSandboxed() const override;

private:
    QPointer<QWidget> m_window;
    std::shared_ptr<MxBusyHUD> m_hud;
    std::shared_ptr<MxBusyToken> m_token;
};

// The export module of one open library: the export dialog for the given
// documents over the library window, then the save panel for the
// destination, then the run. Nothing waits in a nested event loop: each step
// starts from the completion of the one before.
//
// The document list calls showExportDialog() with the documents it shows;
// the library's Export command with every document that is neither deleted,
// archived nor busy.
//
// Main thread only.
class ExportModule : public LibraryExportModule
{
public:
    explicit ExportModule(Library &library);
    ~ExportModule() override;

    void showExportDialog(const QList<DocumentSchema *> &documents) override;
    // The formatted PDF with the stamps of the library's shared settings.
    std::optional<QUrl> pdfForPositions(const QList<DocumentSchema *> &documents, bool duplex, bool numbers,
                                        bool createPlaceholder, const QUrl &file) override;

    // The dialog shown last, while it lives (for tests and the window).
    ExportDialog *dialog() const { return m_dialog; }
    // The save panel's proposal: the name stored last, else the library's
    // name followed by " Export".
    QString proposedFileName() const;
    // Starts the run to `destination` (the save panel's choice).
    void startExport(const QList<DocumentSchema *> &documents, const QString &destination, bool zip);

private:
    QWidget *window() const;
    void chooseDestination(const QList<DocumentSchema *> &documents);

    std::weak_ptr<Library> m_library;
    QPointer<ExportDialog> m_dialog;
};

} // namespace kelvara
