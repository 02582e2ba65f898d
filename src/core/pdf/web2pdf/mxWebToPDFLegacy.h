#pragma once

#include "core/pdf/web2pdf/WebToPDFSetup.h"

#include <QByteArray>
#include <QSemaphore>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

// Renders one HTML source to PDF in process, without scripts: Qt's rich
// text document (QTextDocument) laid out on the page of WebToPDFSetup and
// printed by QPdfWriter into a temporary file that is read back and
// deleted. It loads no remote resource and reads no local file: only images
// inline in the HTML (data addresses) are drawn, so the image probe finds
// nothing to wait for and the page prints at the first check. A url source
// is fetched over the network first (timeout bounded by the engine's).
// HTML above WebToPDFSetup::kMaximumHTMLBytes, the modern engine's limit,
// is not rendered: the page is laid out on the main thread.
//
// Threads: render() blocks a worker thread (never the main thread) for at
// most timeout + extraWait; the document, the fetch, the timers and the
// print live on the main thread and hold the engine weakly. The engine
// keeps no failure record: its caller learns only whether bytes came back.
class mxWebToPDFLegacy : public std::enable_shared_from_this<mxWebToPDFLegacy>
{
public:
    // Makes an engine and renders `source` with it.
    static std::optional<QByteArray> render(const mxWebToPDFSource &source, mxWebToPDFOptions options = {});

    ~mxWebToPDFLegacy();
    mxWebToPDFLegacy(const mxWebToPDFLegacy &) = delete;
    mxWebToPDFLegacy &operator=(const mxWebToPDFLegacy &) = delete;

private:
    class View;
    using LoadAction = std::function<void(mxWebToPDFLegacy &engine)>;

    explicit mxWebToPDFLegacy(mxWebToPDFOptions options);

    std::optional<QByteArray> performSync(const LoadAction &loadAction);
    // Main thread.
    void startLoading(const LoadAction &loadAction);
    void loadHTML(const QString &html, const QUrl &baseUrl);
    void fetch(const QUrl &url);
    void didFinishLoad();
    void didFailLoad(const QString &errorDescription);
    void refuseTooLargePage();
    void startImageCheckTimer();
    void checkImagesLoaded();
    void finishWithTimeout();
    void extractPDFAndFinish();
    std::optional<QByteArray> createPDFViaPrintOperation();
    void cleanup();
    void signal();

    const mxWebToPDFOptions m_options;

    mutable std::mutex m_mutex; // guards the members below up to m_view
    std::optional<QByteArray> m_pdfData;
    std::shared_ptr<QSemaphore> m_semaphore;
    View *m_view = nullptr; // lives on the main thread; deleted there

    // Main thread only.
    bool m_isFinished = false;
};

} // namespace kelvara
