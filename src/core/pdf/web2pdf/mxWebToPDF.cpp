/*
 * Picks an engine for each conversion and falls back from the modern one to the legacy one. run()
 * first refuses where waiting could not work, then reads the engine preference, and tries the
 * installed modern engine. When that gives absent or empty bytes, the same source goes to the
 * legacy engine and a report of the fallback goes to the log and to the handler, if one is set.
 * The modern engine and the handler are process-wide values behind one mutex, set from outside and
 * copied out before use.
 */
#include "core/pdf/web2pdf/mxWebToPDF.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/web2pdf/mxWebToPDFLegacy.h"

#include <QGuiApplication>
#include <QStringList>

#include <mutex>

namespace kelvara {

namespace {

// Guards both stored functions below. It is not recursive, so neither may be called while it is
// held: a handler that itself calls setFallbackHandler would block forever.
std::mutex handlerLock;
// A function-local static is built on first use, so a setter that runs during static
// initialisation elsewhere still finds a constructed object.
mxWebToPDF::FallbackHandler &handlerStorage()
{
    static mxWebToPDF::FallbackHandler handler;
    return handler;
}

mxWebToPDF::ModernEngine &modernEngineStorage()
{
    static mxWebToPDF::ModernEngine engine;
    return engine;
}

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

} // namespace

// The bounds are decimal and exclusive: 9999 gives "<10k", 10000 gives "<100k" and 1000000 gives
// ">=1m". An empty input counts as 0 bytes and lands in "<10k"; "n/a" is kept for an absent size.
QString mxWebToPDFFallbackReport::sizeBucket(std::optional<qint64> bytes)
{
    if (!bytes)
        return QStringLiteral("n/a");
    if (*bytes < 10000)
        return QStringLiteral("<10k");
    if (*bytes < 100000)
        return QStringLiteral("<100k");
    if (*bytes < 1000000)
        return QStringLiteral("<1m");
    return QStringLiteral(">=1m");
}

QMap<QString, QString> mxWebToPDFFallbackReport::fields() const
{
    return {
        {QStringLiteral("web2pdf.source"), source},
        {QStringLiteral("web2pdf.reason"), reason},
        {QStringLiteral("web2pdf.load_failed"), yesNo(loadFailed)},
        {QStringLiteral("web2pdf.timed_out"), yesNo(timedOut)},
        {QStringLiteral("web2pdf.legacy"), legacySucceeded ? QStringLiteral("ok") : QStringLiteral("failed")},
        {QStringLiteral("web2pdf.size"), sizeBucket(inputBytes)},
    };
}

// For 25000 bytes of data whose retry worked, the line reads "web2pdf.legacy=ok
// web2pdf.load_failed=no web2pdf.reason=printFailed web2pdf.size=<100k web2pdf.source=data
// web2pdf.timed_out=no". Values are not quoted or escaped.
QString mxWebToPDFFallbackReport::logText() const
{
    QStringList pairs;
    const QMap<QString, QString> all = fields(); // a QMap iterates in key order
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        pairs.append(it.key() + u'=' + it.value());
    return pairs.join(u' ');
}

mxWebToPDF::Engine mxWebToPDF::configuredEngine(UserDefaults &defaults)
{
    const QString key = QStringLiteral("Web2PDFEngine");
    // A default that is neither set nor registered is the normal case and takes the modern engine
    // without a warning.
    if (!defaults.contains(key) && !defaults.registeredDefaults().contains(key))
        return Engine::modern;
    const QString value = defaults.value(key).toString();
    if (value == QLatin1String("modern"))
        return Engine::modern;
    if (value == QLatin1String("legacy"))
        return Engine::legacy;
    // The comparison is exact, so "Legacy" with a capital ends here too and does not pin the
    // legacy engine.
    log.warning(QStringLiteral("mxWebToPDF: unknown Web2PDFEngine value '") + value + QStringLiteral("', using modern"));
    return Engine::modern;
}

void mxWebToPDF::setFallbackHandler(FallbackHandler handler)
{
    std::lock_guard locker(handlerLock);
    handlerStorage() = std::move(handler);
}

void mxWebToPDF::setModernEngine(ModernEngine engine)
{
    std::lock_guard locker(handlerLock);
    modernEngineStorage() = std::move(engine);
}

// Returns a copy, so the engine runs for seconds without holding the lock and a setter on another
// thread does not wait for it.
mxWebToPDF::ModernEngine mxWebToPDF::modernEngine()
{
    std::lock_guard locker(handlerLock);
    return modernEngineStorage();
}

mxWebToPDF::FallbackHandler mxWebToPDF::fallbackHandler()
{
    std::lock_guard locker(handlerLock);
    return handlerStorage();
}

std::optional<QByteArray> mxWebToPDF::run(const mxWebToPDFSource &source, const mxWebToPDFOptions &options)
{
    // The engines work on the main thread: waiting there for them would only
    // run into the time-outs, and without a GUI application they cannot work.
    if (WebToPDFSetup::isMainThread()) {
        log.warning(QStringLiteral("mxWebToPDF: run must not be called on the main thread, nothing rendered"));
        return std::nullopt;
    }
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        log.warning(QStringLiteral("mxWebToPDF: no GUI application, nothing rendered"));
        return std::nullopt;
    }
    if (configuredEngine(options.userDefaults()) == Engine::legacy) {
        log.info(QStringLiteral("mxWebToPDF: legacy engine pinned via Web2PDFEngine"));
        return mxWebToPDFLegacy::render(source, options);
    }
    const ModernEngine modern = modernEngine();
    if (!modern) {
        log.info(QStringLiteral("mxWebToPDF: no modern engine here, the legacy engine renders"));
        return mxWebToPDFLegacy::render(source, options);
    }
    mxWebToPDFModernOutcome outcome = modern(source, options);
    // Present but empty bytes count as a failure too: a print can report success and still leave
    // an empty file.
    if (outcome.pdf && !outcome.pdf->isEmpty())
        return std::move(outcome.pdf);
    const QString reason = outcome.failure.isEmpty() ? QStringLiteral("unknown") : outcome.failure;
    log.warning(QStringLiteral("mxWebToPDF: modern engine produced nothing (") + reason
                + QStringLiteral("), retrying with the legacy WebView"));
    // This wait starts after the modern engine's has ended, so the two add up for the caller.
    std::optional<QByteArray> legacy = mxWebToPDFLegacy::render(source, options);
    mxWebToPDFFallbackReport report;
    report.source = source.caseName();
    report.reason = reason;
    report.loadFailed = outcome.loadFailed;
    report.timedOut = outcome.timedOut;
    report.legacySucceeded = legacy && !legacy->isEmpty();
    report.inputBytes = source.inputBytes();
    log.warning(QStringLiteral("mxWebToPDF: fallback ") + report.logText());
    // Runs before the PDF is returned, so a slow handler delays the caller.
    if (const FallbackHandler handler = fallbackHandler())
        handler(report);
    return legacy;
}

} // namespace kelvara
