#pragma once

#include "core/pdf/web2pdf/WebToPDFSetup.h"

#include <QByteArray>
#include <QSemaphore>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QWebEnginePage;

namespace kelvara {

// Why the modern engine produced nothing; the raw value is the case name.
enum class mxWebToPDFFailure { externalTimeout, contentProcessCrashed, printException, printFailed, emptyOutput };
QString rawValue(mxWebToPDFFailure failure);
std::optional<mxWebToPDFFailure> mxWebToPDFFailureFromRawValue(const QString &raw);

// Renders one HTML source to PDF with Chromium (QtWebEngine, whose pages run
// in a separate render process): the page is loaded off the record, printed
// to a temporary PDF once its remote images have arrived (checked every
// imageCheckInterval) or the time-out has passed, and the file is read back
// and deleted.
//
// A data or string source gets no file access: it is shown without a file
// base address, local content may not read file URLs, and every file
// request of it is refused, so HTML from outside never pulls the user's
// files into the PDF. The source's resources are answered from memory
// under their own scheme (mxWebToPDFModern::registerResourceScheme()), as
// images only, to this page only; without that scheme registered, a source
// with resources makes nothing here. Without allowRemoteContent every http
// and https request is refused; without allowScripts the page's own
// scripts do not run. What the page writes to its console is its own business: a few
// lines, cut short, are logged at debug level, never as errors of the
// program (whose errors become crash reports).
//
// Where WebEngineStartup decided that Chromium cannot start, render() makes
// nothing at once and never touches the web engine.
//
// Threads: render() blocks a worker thread (never the main thread); all
// work on the page, its timers and the print runs on the main thread,
// which must be running its event loop. What runs there holds the engine
// weakly, so an engine dropped by its caller does nothing more; its page
// is then deleted on the main thread. failure(), loadFailed() and
// timedOut() may be read from any thread.
// Makes mxWebToPDF::run() render through this engine first.
void installModernWebToPDF();

class mxWebToPDFModern : public std::enable_shared_from_this<mxWebToPDFModern>
{
public:
    static std::shared_ptr<mxWebToPDFModern> create(mxWebToPDFOptions options = {});
    ~mxWebToPDFModern();
    mxWebToPDFModern(const mxWebToPDFModern &) = delete;
    mxWebToPDFModern &operator=(const mxWebToPDFModern &) = delete;

    // The PDF, or nothing (absent or empty) when the engine failed. Blocks
    // for at most timeout + extraWait.
    std::optional<QByteArray> render(const mxWebToPDFSource &source);

    // The first failure of the last conversion.
    std::optional<mxWebToPDFFailure> failure() const;
    // A navigation of the last conversion failed (the page was printed as it was).
    bool loadFailed() const;
    // The engine's own time-out fired (the page was printed as it was).
    bool timedOut() const;

    // HTML bytes above this are not taken by the web view in one piece
    // (Chromium's limit on the address it is shown under); such a source
    // makes nothing here.
    // Makes the scheme of a page's own resources (HTMLResources::scheme())
    // known to the web engine, which takes schemes only before it starts:
    // call before the first profile. Without it this engine leaves
    // pages with resources to the legacy engine. Once is enough; later
    // calls change nothing.
    static void registerResourceScheme();
    // Whether the web engine knows that scheme.
    static bool resourceSchemeRegistered();

    static constexpr qint64 kMaximumInlineBytes = WebToPDFSetup::kMaximumHTMLBytes;

private:
    class View;
    using LoadAction = std::function<void(QWebEnginePage &page)>;

    explicit mxWebToPDFModern(mxWebToPDFOptions options);

    std::optional<QByteArray> performSync(const LoadAction &loadAction, bool isInline, const HTMLResources &resources);
    // Main thread.
    void startLoading(const LoadAction &loadAction, bool isInline, const HTMLResources &resources);
    void pageLoaded(bool succeeded, const QString &errorDescription);
    void scheduleImageCheck();
    void checkImagesLoaded();
    void imageProbeAnswered(const QString &answer);
    void renderProcessTerminated();
    void finishWithTimeout();
    void startPrinting();
    void printingFinished(const QString &filePath, bool success);
    void finish();
    void cleanup();

    void record(mxWebToPDFFailure failure);

    const mxWebToPDFOptions m_options;

    mutable std::mutex m_mutex; // guards the members below up to m_view
    std::optional<mxWebToPDFFailure> m_failure;
    bool m_loadFailed = false;
    bool m_timedOut = false;
    std::optional<QByteArray> m_pdfData;
    std::shared_ptr<QSemaphore> m_semaphore;
    View *m_view = nullptr; // lives on the main thread; deleted there

    // Main thread only.
    bool m_isFinished = false;
    QString m_printTargetPath;
};

} // namespace kelvara
