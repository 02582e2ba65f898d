/*
 * Renders one source with a rich text document on the main thread while the calling worker thread
 * waits on a semaphore. performSync posts the load; inline HTML goes straight into the document, a
 * url is fetched and decoded first. A finished load starts the image check, whose first tick leads
 * to extractPDFAndFinish, which prints to a temporary file, stores the bytes, drops the view and
 * wakes the worker. The time-out leads to the same method, and m_isFinished lets just one of them
 * print. The bytes and the semaphore pass between the threads under m_mutex.
 */
#include "core/pdf/web2pdf/mxWebToPDFLegacy.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/web2pdf/WebToPDFLegacyDocument.h"
#include "core/pdf/web2pdf/WebToPDFView.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPdfWriter>
#include <QStringDecoder>
#include <QTimer>

namespace kelvara {

// The document of one conversion with its fetch and timers. Main thread;
// deleted there.
class mxWebToPDFLegacy::View final : public QObject
{
public:
    // Only the time-out is single shot. The image check keeps repeating until it is stopped, so
    // checkImagesLoaded can simply return and wait for the next tick.
    View() { timeout.setSingleShot(true); }

    WebToPDFLegacyDocument document;
    QNetworkAccessManager *network = nullptr;
    // The address as requested, used to name the PDF. Stays empty for data and string sources.
    QUrl url;
    QTimer timeout;
    QTimer imageCheck;
};

// Each call builds its own engine, held by a shared pointer because the callbacks are tied to it
// through weak_from_this. The load actions capture copies of the HTML, the resources or the
// address, since they run on the main thread and may still be queued when the wait here has ended.
std::optional<QByteArray> mxWebToPDFLegacy::render(const mxWebToPDFSource &source, mxWebToPDFOptions options)
{
    // The limit of the modern engine: a larger page would be laid out on the
    // main thread, for as long and with as much memory as it takes.
    if (const std::optional<QString> refusal = WebToPDFSetup::sizeRefusal(source)) {
        log.warning(QStringLiteral("mxWebToPDFLegacy: ") + *refusal);
        return std::nullopt;
    }
    const std::shared_ptr<mxWebToPDFLegacy> engine(new mxWebToPDFLegacy(std::move(options)));
    const HTMLResources resources = source.resources();
    switch (source.kind()) {
    case mxWebToPDFSource::Case::data: {
        // The bytes are taken as UTF-8 whatever a meta tag in them says; invalid sequences become
        // replacement characters.
        const QString html = QString::fromUtf8(source.bytes());
        return engine->performSync(
            [html, resources](mxWebToPDFLegacy &self) { self.loadHTML(html, QUrl(), resources); });
    }
    case mxWebToPDFSource::Case::string: {
        const QString html = source.text();
        return engine->performSync(
            [html, resources](mxWebToPDFLegacy &self) { self.loadHTML(html, QUrl(), resources); });
    }
    case mxWebToPDFSource::Case::url: {
        const QUrl url = source.address();
        return engine->performSync([url](mxWebToPDFLegacy &self) { self.fetch(url); });
    }
    }
    return std::nullopt;
}

mxWebToPDFLegacy::mxWebToPDFLegacy(mxWebToPDFOptions options) : m_options(std::move(options)) {}

// The last owner may be the worker thread, while the view and its timers belong to the main
// thread; deleteLater hands the deletion over to that thread.
mxWebToPDFLegacy::~mxWebToPDFLegacy()
{
    std::lock_guard locker(m_mutex);
    if (m_view)
        m_view->deleteLater();
    m_view = nullptr;
}

// Blocks the caller until signal() or the outer wait ends. Running it on the main thread would
// block the very loop that has to do the work.
std::optional<QByteArray> mxWebToPDFLegacy::performSync(const LoadAction &loadAction)
{
    auto semaphore = std::make_shared<QSemaphore>(0);
    {
        std::lock_guard locker(m_mutex);
        m_semaphore = semaphore;
        m_pdfData.reset();
    }
    const std::weak_ptr<mxWebToPDFLegacy> weak = weak_from_this();
    WebToPDFSetup::runOnMainThread([weak, loadAction] {
        if (const auto engine = weak.lock())
            engine->startLoading(loadAction);
    });
    // Longer than the view's own time-out by extraWait, so that after the time-out there is still
    // room to print what the page shows and deliver it.
    const auto wait = m_options.timeout + m_options.extraWait;
    if (!semaphore->tryAcquire(1, int(wait.count()))) {
        log.warning(QStringLiteral("mxWebToPDFLegacy: External timeout reached"));
        // The worker may not touch the view, so the cleanup is posted. The engine may be gone by
        // then; its destructor has then dealt with the view.
        WebToPDFSetup::runOnMainThread([weak] {
            if (const auto engine = weak.lock())
                engine->cleanup();
        });
    }
    // Read under the mutex even after a time-out: bytes stored just after the wait ended are still
    // returned.
    std::lock_guard locker(m_mutex);
    return m_pdfData;
}

void mxWebToPDFLegacy::startLoading(const LoadAction &loadAction)
{
    m_isFinished = false;
    auto *view = new View;
    // Comes before the load action because loadHTML and fetch do nothing without a view. The
    // time-out starts here and so covers the fetch as well.
    WebToPDFView::adopt(weak_from_this(), m_mutex, m_view, view, m_options.timeout,
                        &mxWebToPDFLegacy::finishWithTimeout, &mxWebToPDFLegacy::checkImagesLoaded);
    loadAction(*this);
}

// The document reports no end of loading, so didFinishLoad is called directly once load has
// returned.
void mxWebToPDFLegacy::loadHTML(const QString &html, const QUrl &baseUrl, const HTMLResources &resources)
{
    if (!m_view)
        return;
    m_view->document.load(html, baseUrl, m_options.noBackground(), resources);
    didFinishLoad();
}

void mxWebToPDFLegacy::fetch(const QUrl &url)
{
    if (!m_view)
        return;
    m_view->url = url;
    // A child of the view, so it is deleted together with it.
    m_view->network = new QNetworkAccessManager(m_view);
    QNetworkRequest request(url);
    request.setTransferTimeout(60000);
    QNetworkReply *reply = m_view->network->get(request);
    const std::weak_ptr<mxWebToPDFLegacy> weak = weak_from_this();
    // Counts the bytes received instead of the announced total, which a server may leave out. A
    // page of exactly the limit still passes.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > WebToPDFSetup::kMaximumHTMLBytes) {
            // Set before abort(), which emits finished at once: the handler below must already
            // find the mark.
            reply->setProperty("kelvaraTooLarge", true);
            reply->abort();
        }
    });
    // The view is the context object, so the handler dies with it and cleanup can cut it off by
    // naming the view.
    QObject::connect(reply, &QNetworkReply::finished, m_view, [weak, reply] {
        reply->deleteLater();
        const auto engine = weak.lock();
        if (!engine)
            return;
        // Tested before error(), because an aborted reply carries an error as well and would
        // otherwise take the path that goes on to print.
        if (reply->property("kelvaraTooLarge").toBool()) {
            engine->refuseTooLargePage();
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            engine->didFailLoad(reply->errorString());
            return;
        }
        const QByteArray body = reply->readAll();
        QString charset = QStringLiteral("UTF-8");
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        const qsizetype at = type.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
        // Takes the text after "charset=" (8 characters) up to the next semicolon, without blanks
        // and quotes: text/html; charset="ISO-8859-1"; a=b gives ISO-8859-1. A name the decoder
        // does not know falls back to UTF-8.
        if (at >= 0)
            charset = type.mid(at + 8).section(u';', 0, 0).trimmed().remove(u'"');
        QStringDecoder decoder(charset.toLatin1().constData());
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringDecoder::Utf8);
        const QString html = decoder.decode(body);
        // The reply's address, not the requested one: after a redirect, relative addresses in the
        // page belong to the final location.
        engine->loadHTML(html, reply->url(), {});
    });
}

void mxWebToPDFLegacy::refuseTooLargePage()
{
    log.warning(QStringLiteral("mxWebToPDFLegacy: the page is larger than %1 bytes, nothing rendered")
                    .arg(WebToPDFSetup::kMaximumHTMLBytes));
    // Marked finished so that no later call prints. m_pdfData is still empty from performSync, and
    // signal() spares the worker the rest of its wait.
    m_isFinished = true;
    cleanup();
    signal();
}

void mxWebToPDFLegacy::didFinishLoad()
{
    log.debug(QStringLiteral("mxWebToPDFLegacy: Page finished loading"));
    startImageCheckTimer();
}

void mxWebToPDFLegacy::didFailLoad(const QString &errorDescription)
{
    log.warning(QStringLiteral("mxWebToPDFLegacy: Load failed: ") + errorDescription);
    extractPDFAndFinish();
}

// The first look comes one interval after the load, not at once.
void mxWebToPDFLegacy::startImageCheckTimer()
{
    if (!m_view)
        return;
    m_view->imageCheck.start(m_options.imageCheckInterval); // restarts a running check
}

void mxWebToPDFLegacy::checkImagesLoaded()
{
    if (m_isFinished || !m_view)
        return;
    // The document fetches no remote image, so there is never one to wait for.
    const std::optional<WebToPDFSetup::ImageProbeAnswer> read =
        WebToPDFSetup::readImageProbeAnswer(QStringLiteral("0:0"));
    if (!read) {
        log.debug(QStringLiteral("mxWebToPDFLegacy: Could not check images, will finish on next check"));
        return;
    }
    log.debug(QStringLiteral("mxWebToPDFLegacy: Images loaded %1/%2").arg(read->finished).arg(read->counted));
    if (!read->isReady())
        return;
    log.info(QStringLiteral("mxWebToPDFLegacy: All %1 images loaded").arg(read->counted));
    extractPDFAndFinish();
}

void mxWebToPDFLegacy::finishWithTimeout()
{
    log.warning(QStringLiteral("mxWebToPDFLegacy: Timeout reached after %1 seconds")
                    .arg(QString::number(double(m_options.timeout.count()) / 1000.0, 'f', 1)));
    extractPDFAndFinish();
}

// The one way to a print. The first caller sets m_isFinished and later ones return, so the image
// check and the time-out cannot both print. Printing is synchronous and holds up the main thread
// until the file is written.
void mxWebToPDFLegacy::extractPDFAndFinish()
{
    if (m_isFinished) {
        log.debug(QStringLiteral("mxWebToPDFLegacy: extractPDFAndFinish called but already finished"));
        return;
    }
    m_isFinished = true;
    if (!m_view) {
        cleanup();
        signal();
        return;
    }
    m_view->imageCheck.stop();
    m_view->timeout.stop();
    std::optional<QByteArray> bytes = createPDFViaPrintOperation();
    log.info(QStringLiteral("mxWebToPDFLegacy: PDF created successfully (%1 bytes)").arg(bytes ? bytes->size() : 0));
    {
        // Stored before signal(): the worker reads m_pdfData as soon as it wakes.
        std::lock_guard locker(m_mutex);
        m_pdfData = std::move(bytes);
    }
    cleanup();
    signal();
}

std::optional<QByteArray> mxWebToPDFLegacy::createPDFViaPrintOperation()
{
    const QString target = WebToPDFSetup::newPrintTargetPath();
    if (target.isEmpty()) {
        log.warning(QStringLiteral("mxWebToPDFLegacy: Could not create print operation"));
        return std::nullopt;
    }
    {
        // The block ends the writer before the file is read back, since its destructor finishes
        // and closes the PDF.
        QPdfWriter writer(target);
        writer.setPageLayout(WebToPDFSetup::pageLayout());
        writer.setResolution(300);
        // The path /docs/report.html gives the title "report.html"; /docs/ or an empty address has
        // no file name and gives "Web to PDF".
        const QString name = QFileInfo(m_view->url.path()).fileName();
        writer.setTitle(name.isEmpty() ? QStringLiteral("Web to PDF") : name);
        writer.setCreator(QStringLiteral("Kelvara"));
        m_view->document.printOn(writer);
    }
    // Stays absent when the file cannot be opened; a file without content gives present but empty
    // bytes. The temporary file is removed in both cases.
    std::optional<QByteArray> bytes;
    QFile file(target);
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    file.close();
    QFile::remove(target);
    return bytes;
}

void mxWebToPDFLegacy::cleanup()
{
    WebToPDFView::end(m_mutex, m_view, [](View &view) {
        if (!view.network)
            return;
        const auto replies = view.network->findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies) {
            // Disconnected first, because abort() emits finished straight away and the handler
            // would start working on a conversion that is ending.
            QObject::disconnect(reply, nullptr, &view, nullptr);
            reply->abort();
        }
    });
}

// Copies the pointer under the mutex and releases outside it, so the woken worker does not run
// into a held lock. A release after the worker has given up wakes nobody.
void mxWebToPDFLegacy::signal()
{
    std::shared_ptr<QSemaphore> semaphore;
    {
        std::lock_guard locker(m_mutex);
        semaphore = m_semaphore;
    }
    if (semaphore)
        semaphore->release();
}

} // namespace kelvara
