/*
 * Renders one source with a Chromium page on the main thread while the calling worker waits on a
 * semaphore. render() refuses what cannot work, performSync posts startLoading, and the page's
 * signals drive the rest: a successful load starts a loop of image probes, and settled images, a
 * failed load or the time-out lead to startPrinting. The print ends in printingFinished, and
 * finish() removes the temporary file, drops the view and wakes the worker. Result, failure and
 * flags cross the threads under m_mutex; m_isFinished and the print path belong to the main
 * thread.
 */
#include "core/pdf/web2pdf/mxWebToPDFModern.h"

#include "core/foundation/data/HTMLResources.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/web2pdf/WebEngineStartup.h"
#include "core/pdf/web2pdf/WebToPDFView.h"
#include "core/pdf/web2pdf/mxWebToPDF.h"

#include <QBuffer>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace kelvara {

// These strings leave the engine as the failure text of the outcome and appear in the fallback
// report, so renaming one changes what the logs show.
QString rawValue(mxWebToPDFFailure failure)
{
    switch (failure) {
    case mxWebToPDFFailure::externalTimeout:
        return QStringLiteral("externalTimeout");
    case mxWebToPDFFailure::contentProcessCrashed:
        return QStringLiteral("contentProcessCrashed");
    case mxWebToPDFFailure::printException:
        return QStringLiteral("printException");
    case mxWebToPDFFailure::printFailed:
        return QStringLiteral("printFailed");
    case mxWebToPDFFailure::emptyOutput:
        return QStringLiteral("emptyOutput");
    }
    return {};
}

// Searches the listed values for the one whose raw string matches exactly, so the strings are
// written down once. A new failure has to be added to this list as well as to the switch, or its
// string is not recognised. Unknown text gives nothing.
std::optional<mxWebToPDFFailure> mxWebToPDFFailureFromRawValue(const QString &raw)
{
    for (const mxWebToPDFFailure failure :
         {mxWebToPDFFailure::externalTimeout, mxWebToPDFFailure::contentProcessCrashed,
          mxWebToPDFFailure::printException, mxWebToPDFFailure::printFailed, mxWebToPDFFailure::emptyOutput}) {
        if (rawValue(failure) == raw)
            return failure;
    }
    return std::nullopt;
}

// Has to run early at program start: Qt WebEngine ignores schemes registered after its classes are
// in use. A second call returns at once.
void mxWebToPDFModern::registerResourceScheme()
{
    if (resourceSchemeRegistered())
        return;
    // A path-only address ("kelvara-resource:1"); no host, so no origin
    // of its own. The page that names it is no local content, so the scheme
    // carries no local flag: the page could not load from it otherwise.
    QWebEngineUrlScheme scheme(HTMLResources::scheme().toLatin1());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

bool mxWebToPDFModern::resourceSchemeRegistered()
{
    // For an unknown scheme Qt returns a default object with an empty name, so comparing the names
    // tells whether the scheme is there.
    return QWebEngineUrlScheme::schemeByName(HTMLResources::scheme().toLatin1()).name()
           == HTMLResources::scheme().toLatin1();
}

// Gives mxWebToPDF a function that makes a fresh engine for each conversion, so failure and flags
// of one never show up in another. They are read after render() has returned. A refusal inside
// render() records no failure; the text then stays empty and mxWebToPDF::run reports "unknown".
void installModernWebToPDF()
{
    mxWebToPDF::setModernEngine([](const mxWebToPDFSource &source, const mxWebToPDFOptions &options) {
        const std::shared_ptr<mxWebToPDFModern> modern = mxWebToPDFModern::create(options);
        mxWebToPDFModernOutcome outcome;
        outcome.pdf = modern->render(source);
        if (const std::optional<mxWebToPDFFailure> failure = modern->failure())
            outcome.failure = rawValue(*failure);
        outcome.loadFailed = modern->loadFailed();
        outcome.timedOut = modern->timedOut();
        return outcome;
    });
}

namespace {

// Refuses the requests a page may not make: files for HTML that came
// without an address, http and https when remote content is off, and from
// the page's own resources anything but images (no frame, no navigation).
class RequestFilter final : public QWebEngineUrlRequestInterceptor
{
public:
    RequestFilter(bool refusesFiles, bool refusesRemote, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent), m_refusesFiles(refusesFiles), m_refusesRemote(refusesRemote)
    {
    }

    // Each request is judged by its scheme. For an HTML string with remote content off, an https
    // image and a file frame are blocked, a data image passes, and an address of the resource
    // scheme passes as an image but not as a frame. For a url source files are allowed, as the
    // page itself may be one.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme().toLower();
        const bool isFile = scheme == QLatin1String("file");
        const bool isRemote = scheme == QLatin1String("http") || scheme == QLatin1String("https")
                              || scheme == QLatin1String("ws") || scheme == QLatin1String("wss")
                              || scheme == QLatin1String("ftp");
        const bool isResourceOtherThanImage = scheme == HTMLResources::scheme()
                                              && info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeImage;
        if ((m_refusesFiles && isFile) || (m_refusesRemote && isRemote) || isResourceOtherThanImage)
            info.block(true);
    }

private:
    const bool m_refusesFiles;
    const bool m_refusesRemote;
};

// Answers the page's own resources from memory (one profile, one page):
// an address add() handed out gets its bytes, any other address nothing.
// Requests made by a page of an http, https or file address (a frame the
// page could not have had anyway) get nothing either. Main thread.
class ResourceSchemeHandler final : public QWebEngineUrlSchemeHandler
{
public:
    ResourceSchemeHandler(HTMLResources resources, QObject *parent)
        : QWebEngineUrlSchemeHandler(parent), m_resources(std::move(resources))
    {
    }

    // A foreign initiator, an unknown address and a method other than GET all get the same "not
    // found", so the page cannot tell them apart.
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QString initiator = job->initiator().scheme().toLower();
        const bool fromOtherOrigin = initiator == QLatin1String("http") || initiator == QLatin1String("https")
                                     || initiator == QLatin1String("file");
        const HTMLResource *resource = m_resources.find(job->requestUrl());
        if (fromOtherOrigin || !resource || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The job reads from the buffer after this method has returned, so it cannot live on the
        // stack. It has no parent; the job's destruction deletes it.
        auto *buffer = new QBuffer;
        // Must come before open(): QBuffer does not accept new data while it is open.
        buffer->setData(resource->bytes);
        buffer->open(QIODevice::ReadOnly);
        QObject::connect(job, &QObject::destroyed, buffer, &QObject::deleteLater);
        job->reply(resource->mimeType.toUtf8(), buffer);
    }

private:
    const HTMLResources m_resources;
};

// A page whose console is its own: what it writes there (console.error
// included, and Chromium's own notes on the page) is no message of the
// program. Qt's default hands such lines to the program's message handler,
// errors as critical messages, and those would become crash reports whose
// text the page chose. Main thread.
class ConsoleKeepingPage final : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Logs the first 20 messages of a page at debug level, with source and text cut to 200
    // characters each; the 21st and later ones are dropped. A page writing in a loop can therefore
    // not flood the log. The count belongs to the page and so to one conversion.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int lineNumber,
                                  const QString &sourceID) override
    {
        if (m_logged >= kLoggedLines)
            return;
        ++m_logged;
        log.debug(QStringLiteral("mxWebToPDFModern: page console (%1:%2): %3")
                      .arg(sourceID.left(kLoggedCharacters))
                      .arg(lineNumber)
                      .arg(message.left(kLoggedCharacters)));
    }

private:
    static constexpr int kLoggedLines = 20;
    static constexpr qsizetype kLoggedCharacters = 200;
    int m_logged = 0;
};

} // namespace

// The page of one conversion with its own off-the-record profile and its
// timers. Main thread; deleted there (the page before its profile).
class mxWebToPDFModern::View final : public QObject
{
public:
    // isInline means the HTML came as bytes or text, without an address of its own. The settings
    // and the request filter are in place before anything loads, because startLoading runs the
    // load action last.
    View(const mxWebToPDFOptions &options, bool isInline, const HTMLResources &resources)
    {
        profile = new QWebEngineProfile(this); // no storage name: off the record
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // Set on the profile, so it sees the requests of the page and its frames. HTML without an
        // address gets no files; remote content follows the option.
        profile->setUrlRequestInterceptor(new RequestFilter(isInline, !options.allowRemoteContent, profile));
        if (!resources.isEmpty())
            profile->installUrlSchemeHandler(HTMLResources::scheme().toLatin1(),
                                             new ResourceSchemeHandler(resources, profile));
        page = new ConsoleKeepingPage(profile, this);
        QWebEngineSettings *settings = page->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, options.allowScripts);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        // A url source may be a local file that needs the style sheets and images beside it.
        // Inline HTML has no such neighbours.
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, !isInline);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        // Matters because a failed load is printed too: otherwise Chromium's error page would end
        // up in the PDF.
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
        const bool noBackground = options.noBackground();
        // Without the style script the page's own print rules decide.
        settings->setAttribute(QWebEngineSettings::PrintElementBackgrounds, !noBackground);
        if (!noBackground) {
            QWebEngineScript script;
            script.setName(QStringLiteral("kelvara-print-colour"));
            script.setSourceCode(WebToPDFSetup::printColourScript());
            script.setInjectionPoint(QWebEngineScript::DocumentReady);
            // A script world apart from the page's, so the page's own scripts neither see nor
            // replace what this one defines.
            script.setWorldId(QWebEngineScript::ApplicationWorld);
            script.setRunsOnSubFrames(false);
            page->scripts().insert(script);
        }
        timeout.setSingleShot(true);
        // Single shot because a probe answers asynchronously: the next look is scheduled after an
        // answer has come, so probes do not pile up on a slow page.
        imageCheck.setSingleShot(true);
    }

    ~View() override
    {
        // A profile must outlive its pages. Left to QObject, the children would be deleted in the
        // order they were created, the profile first.
        delete page;
        delete profile;
    }

    QWebEngineProfile *profile = nullptr;
    QWebEnginePage *page = nullptr;
    QTimer timeout;
    QTimer imageCheck;
};

// The engine must be owned by a shared pointer: weak_from_this and shared_from_this, on which the
// callbacks rest, do not work otherwise.
std::shared_ptr<mxWebToPDFModern> mxWebToPDFModern::create(mxWebToPDFOptions options)
{
    return std::shared_ptr<mxWebToPDFModern>(new mxWebToPDFModern(std::move(options)));
}

mxWebToPDFModern::mxWebToPDFModern(mxWebToPDFOptions options) : m_options(std::move(options)) {}

mxWebToPDFModern::~mxWebToPDFModern()
{
    std::lock_guard locker(m_mutex);
    if (m_view)
        m_view->deleteLater(); // thread-safe: the deletion happens on the main thread
    m_view = nullptr;
}

// Meant to be read after render() on the worker thread. The mutex is needed all the same, since
// after an external time-out the main thread may still be writing.
std::optional<mxWebToPDFFailure> mxWebToPDFModern::failure() const
{
    std::lock_guard locker(m_mutex);
    return m_failure;
}

bool mxWebToPDFModern::loadFailed() const
{
    std::lock_guard locker(m_mutex);
    return m_loadFailed;
}

bool mxWebToPDFModern::timedOut() const
{
    std::lock_guard locker(m_mutex);
    return m_timedOut;
}

// Keeps the first failure, the one nearest the cause: if the external time-out is recorded and the
// print fails a moment later, externalTimeout stays. Takes m_mutex itself, so it must not be
// called with the mutex held.
void mxWebToPDFModern::record(mxWebToPDFFailure failure)
{
    std::lock_guard locker(m_mutex);
    if (!m_failure)
        m_failure = failure;
}

// The checks run on the worker thread before any view exists, so a refusal costs no wait. A
// startup plan that has not been prepared yet is no reason to refuse; only one that says the
// engine cannot start is.
std::optional<QByteArray> mxWebToPDFModern::render(const mxWebToPDFSource &source)
{
    if (const std::optional<WebEngineStartup::Plan> plan = WebEngineStartup::preparedPlan(); plan && !plan->canStart) {
        log.warning(QStringLiteral("mxWebToPDFModern: the web engine cannot start here: ") + plan->reason);
        return std::nullopt;
    }
    if (const std::optional<QString> refusal = WebToPDFSetup::sizeRefusal(source)) {
        log.warning(QStringLiteral("mxWebToPDFModern: ") + *refusal + QStringLiteral(" for the web view"));
        return std::nullopt;
    }
    const HTMLResources &resources = source.resources();
    // Without the registered scheme the page's images could not be loaded, so the engine gives
    // nothing instead of a PDF with gaps.
    if (!resources.isEmpty() && !resourceSchemeRegistered()) {
        log.warning(QStringLiteral("mxWebToPDFModern: the scheme of the page's resources is not registered"));
        return std::nullopt;
    }
    switch (source.kind()) {
    case mxWebToPDFSource::Case::data: {
        const QByteArray bytes = source.bytes();
        // No file base address: HTML from outside reads no local file.
        return performSync([bytes](QWebEnginePage &page) {
            // The charset is stated because the bytes are taken as UTF-8 whatever the HTML
            // declares. The action captures a copy, since it may run after render() has stopped
            // waiting.
            page.setContent(bytes, QStringLiteral("text/html;charset=UTF-8"), QUrl());
        }, true, resources);
    }
    case mxWebToPDFSource::Case::string: {
        const QString text = source.text();
        return performSync([text](QWebEnginePage &page) { page.setHtml(text, QUrl()); }, true, resources);
    }
    case mxWebToPDFSource::Case::url: {
        const QUrl url = source.address();
        // Not inline, so files may be read, and without resources of its own.
        return performSync([url](QWebEnginePage &page) { page.load(url); }, false, {});
    }
    }
    return std::nullopt;
}

// Blocks the worker until finish() releases the semaphore or the outer wait runs out. The state is
// reset before the work is posted, so nothing from an earlier run can be taken for this one's
// result.
std::optional<QByteArray> mxWebToPDFModern::performSync(const LoadAction &loadAction, bool isInline,
                                                        const HTMLResources &resources)
{
    auto semaphore = std::make_shared<QSemaphore>(0);
    {
        std::lock_guard locker(m_mutex);
        m_semaphore = semaphore;
        m_pdfData.reset();
        m_failure.reset();
        m_loadFailed = false;
        m_timedOut = false;
    }
    const std::weak_ptr<mxWebToPDFModern> weak = weak_from_this();
    WebToPDFSetup::runOnMainThread([weak, loadAction, isInline, resources] {
        if (const auto engine = weak.lock())
            engine->startLoading(loadAction, isInline, resources);
    });
    // The extra wait gives an engine whose own time-out has fired the time to print and read back
    // the page.
    const auto wait = m_options.timeout + m_options.extraWait;
    if (!semaphore->tryAcquire(1, int(wait.count()))) {
        log.warning(QStringLiteral("mxWebToPDFModern: External timeout reached"));
        record(mxWebToPDFFailure::externalTimeout);
        // cleanup() and not finish(), as nobody waits on the semaphore any longer. It is posted
        // because the view belongs to the main thread, and held weakly because the engine may be
        // gone by then.
        WebToPDFSetup::runOnMainThread([weak] {
            if (const auto engine = weak.lock())
                engine->cleanup();
        });
    }
    std::lock_guard locker(m_mutex);
    return m_pdfData;
}

// The order counts: the view goes into its slot and its signals are connected before the load
// action runs, so no early signal is lost. The callbacks hold the engine weakly; a strong pointer
// would keep engine and view alive through each other.
void mxWebToPDFModern::startLoading(const LoadAction &loadAction, bool isInline, const HTMLResources &resources)
{
    m_isFinished = false;
    m_printTargetPath.clear();
    auto *view = new View(m_options, isInline, resources);
    WebToPDFView::adopt(weak_from_this(), m_mutex, m_view, view, m_options.timeout,
                        &mxWebToPDFModern::finishWithTimeout, &mxWebToPDFModern::checkImagesLoaded);
    const std::weak_ptr<mxWebToPDFModern> weak = weak_from_this();
    QObject::connect(view->page, &QWebEnginePage::loadingChanged, view, [weak](const QWebEngineLoadingInfo &info) {
        const auto engine = weak.lock();
        if (!engine)
            return;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            engine->pageLoaded(true, {});
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            engine->pageLoaded(false, info.errorString());
            break;
        case QWebEngineLoadingInfo::LoadStartedStatus:
        // Neither status leads to a next step. If a stopped load is followed by nothing else, the
        // time-out prints what is there.
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            break;
        }
    });
    QObject::connect(view->page, &QWebEnginePage::renderProcessTerminated, view, [weak] {
        if (const auto engine = weak.lock())
            engine->renderProcessTerminated();
    });
    QObject::connect(view->page, &QWebEnginePage::pdfPrintingFinished, view,
                     [weak](const QString &filePath, bool success) {
                         if (const auto engine = weak.lock())
                             engine->printingFinished(filePath, success);
                     });
    loadAction(*view->page);
}

// A failed load is still printed, since part of the page may be showing. It sets the separate flag
// m_loadFailed and records no failure, so a run can return a PDF and report loadFailed together.
void mxWebToPDFModern::pageLoaded(bool succeeded, const QString &errorDescription)
{
    if (succeeded) {
        log.debug(QStringLiteral("mxWebToPDFModern: Page finished loading"));
        scheduleImageCheck();
        return;
    }
    log.warning(QStringLiteral("mxWebToPDFModern: Load failed: ") + errorDescription);
    {
        std::lock_guard locker(m_mutex);
        m_loadFailed = true;
    }
    startPrinting();
}

// Starts or restarts the single-shot timer, so the first probe comes one interval after the load
// and each later one an interval after the previous answer.
void mxWebToPDFModern::scheduleImageCheck()
{
    if (m_isFinished || !m_view)
        return;
    m_view->imageCheck.start(m_options.imageCheckInterval);
}

// The answer arrives later in imageProbeAnswered. If the page never answers, no further probe is
// scheduled and the time-out ends the wait.
void mxWebToPDFModern::checkImagesLoaded()
{
    if (m_isFinished || !m_view)
        return;
    const std::weak_ptr<mxWebToPDFModern> weak = weak_from_this();
    m_view->page->runJavaScript(WebToPDFSetup::imageProbeScript(), QWebEngineScript::ApplicationWorld,
                                [weak](const QVariant &answer) {
                                    if (const auto engine = weak.lock())
                                        engine->imageProbeAnswered(answer.toString());
                                });
}

void mxWebToPDFModern::imageProbeAnswered(const QString &answer)
{
    // The time-out may have started the print while the probe was under way; its answer then no
    // longer counts.
    if (m_isFinished)
        return;
    const std::optional<WebToPDFSetup::ImageProbeAnswer> read = WebToPDFSetup::readImageProbeAnswer(answer);
    // An unreadable answer counts as "not yet": the loop goes on until the images settle or the
    // time-out fires.
    if (!read) {
        log.debug(QStringLiteral("mxWebToPDFModern: Could not check images (answer '%1'), will retry").arg(answer));
        scheduleImageCheck();
        return;
    }
    log.debug(QStringLiteral("mxWebToPDFModern: Images settled %1/%2").arg(read->finished).arg(read->counted));
    if (!read->isReady()) {
        scheduleImageCheck();
        return;
    }
    log.info(QStringLiteral("mxWebToPDFModern: All %1 images settled").arg(read->counted));
    startPrinting();
}

void mxWebToPDFModern::renderProcessTerminated()
{
    log.warning(QStringLiteral("mxWebToPDFModern: Web content process terminated"));
    // Recorded before the test of m_isFinished, so a crash during the print is noted too. In that
    // case the end is left to printingFinished, whose printFailed does not replace this entry, or
    // to the external time-out.
    record(mxWebToPDFFailure::contentProcessCrashed);
    if (m_isFinished)
        return;
    m_isFinished = true;
    finish();
}

void mxWebToPDFModern::finishWithTimeout()
{
    log.warning(QStringLiteral("mxWebToPDFModern: Timeout reached after %1 seconds")
                    .arg(QString::number(double(m_options.timeout.count()) / 1000.0, 'f', 1)));
    {
        std::lock_guard locker(m_mutex);
        m_timedOut = true;
    }
    startPrinting();
}

// The one way to a print, whichever of settled images, failed load and time-out comes first. From
// here m_isFinished means that the outcome is under way, not that the bytes are there.
void mxWebToPDFModern::startPrinting()
{
    if (m_isFinished) {
        log.debug(QStringLiteral("mxWebToPDFModern: startPrinting called but already finished"));
        return;
    }
    m_isFinished = true;
    if (!m_view) {
        record(mxWebToPDFFailure::printFailed);
        finish();
        return;
    }
    m_view->imageCheck.stop();
    // Needed because finishWithTimeout sets m_timedOut before it finds the conversion finished: a
    // long print would otherwise be reported as timed out. The outer wait in performSync now
    // limits the print.
    m_view->timeout.stop();
    m_view->page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    // Kept in a member because printingFinished compares it with the path it is told and finish()
    // deletes the file.
    m_printTargetPath = WebToPDFSetup::newPrintTargetPath();
    if (m_printTargetPath.isEmpty()) {
        record(mxWebToPDFFailure::printFailed);
        finish();
        return;
    }
    try {
        // Returns at once; the result comes through pdfPrintingFinished. Nothing but a thrown
        // exception ends the conversion here.
        m_view->page->printToPdf(m_printTargetPath, WebToPDFSetup::pageLayout());
    } catch (const std::exception &exception) {
        log.warning(QStringLiteral("mxWebToPDFModern: Print operation failed: ") + QString::fromUtf8(exception.what()));
        record(mxWebToPDFFailure::printException);
        finish();
    }
}

void mxWebToPDFModern::printingFinished(const QString &filePath, bool success)
{
    // The path must match the one this conversion asked for; anything else is treated as a failed
    // print.
    if (success && !m_printTargetPath.isEmpty() && filePath == m_printTargetPath) {
        std::optional<QByteArray> bytes;
        QFile file(m_printTargetPath);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        // An unreadable and an empty file are both recorded as emptyOutput, although the print
        // itself reported success.
        if (!bytes || bytes->isEmpty()) {
            log.warning(QStringLiteral("mxWebToPDFModern: Print operation succeeded but wrote no PDF"));
            record(mxWebToPDFFailure::emptyOutput);
        } else {
            log.info(QStringLiteral("mxWebToPDFModern: PDF created successfully (%1 bytes)").arg(bytes->size()));
        }
        {
            // Stored before finish(), which wakes the worker that reads it. The lock sits in its
            // own block because finish() takes the same mutex again.
            std::lock_guard locker(m_mutex);
            m_pdfData = std::move(bytes);
        }
        finish();
        return;
    }
    log.warning(QStringLiteral("mxWebToPDFModern: Print operation did not succeed"));
    record(mxWebToPDFFailure::printFailed);
    finish();
}

// The common end of a conversion on the main thread. The semaphore comes last: once it is released
// the worker returns and may drop its engine, so file and view have to be dealt with by then.
void mxWebToPDFModern::finish()
{
    if (!WebToPDFSetup::isMainThread()) {
        // Captures a strong pointer, so the engine lives until the posted call has run.
        WebToPDFSetup::runOnMainThread([engine = shared_from_this()] { engine->finish(); });
        return;
    }
    // The bytes are already in memory or the print has failed, so the file is no longer needed. It
    // stays empty when the conversion ended before a print path was chosen.
    if (!m_printTargetPath.isEmpty()) {
        QFile::remove(m_printTargetPath);
        m_printTargetPath.clear();
    }
    cleanup();
    std::shared_ptr<QSemaphore> semaphore;
    {
        std::lock_guard locker(m_mutex);
        semaphore = m_semaphore;
    }
    if (semaphore)
        semaphore->release();
}

void mxWebToPDFModern::cleanup()
{
    WebToPDFView::end(m_mutex, m_view, [](View &view) {
        // Cut off before the stop, which can itself make the page report a load status and so lead
        // back into pageLoaded. The connections were made with the view as context, so naming it
        // here removes exactly those.
        QObject::disconnect(view.page, nullptr, &view, nullptr);
        view.page->triggerAction(QWebEnginePage::Stop);
    });
}

} // namespace kelvara
