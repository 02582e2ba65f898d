#pragma once

#include "core/pdf/web2pdf/WebToPDFSetup.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace kelvara {

// Written once per fallback from the modern to the legacy engine, for
// diagnostics. A plain value.
struct mxWebToPDFFallbackReport
{
    QString source;                   // "data", "string" or "url"
    QString reason;                   // the modern engine's failure, or "unknown"
    bool loadFailed = false;          // a navigation of the modern engine failed
    bool timedOut = false;            // the modern engine's own time-out fired
    bool legacySucceeded = false;     // the legacy engine gave bytes that are not empty
    std::optional<qint64> inputBytes; // bytes of data, UTF-8 bytes of a string; none for url

    // The six pairs "web2pdf.source", "web2pdf.reason", "web2pdf.load_failed",
    // "web2pdf.timed_out", "web2pdf.legacy" and "web2pdf.size" (a bucket:
    // "n/a", "<10k", "<100k", "<1m", ">=1m"); sorted by key.
    QMap<QString, QString> fields() const;
    // The pairs as "key=value", sorted by key, joined by single blanks.
    QString logText() const;

    static QString sizeBucket(std::optional<qint64> bytes);
};

// What the modern engine gave for one source.
struct mxWebToPDFModernOutcome
{
    std::optional<QByteArray> pdf; // nothing (absent or empty) when it failed
    QString failure;               // the raw value of its first failure; empty for none
    bool loadFailed = false;
    bool timedOut = false;
};

// Turns HTML into PDF bytes for callers on worker threads (the import, the
// mail conversion): the modern engine (mxWebToPDFModern, Chromium) unless
// the user default "Web2PDFEngine" pins "legacy"; when the modern engine
// gives nothing, the legacy engine (mxWebToPDFLegacy) tries once more and a
// fallback report goes to the log and to fallbackHandler.
//
// run() blocks its thread for at most two engine waits (about 30 s with the
// default options) while the engines work on the main thread, which must be
// running its event loop; on the main thread itself, or without a
// QGuiApplication, it refuses with a warning and returns nothing at once.
// Thread-safe.
class mxWebToPDF
{
public:
    enum class Engine { modern, legacy };

    mxWebToPDF() = delete;

    // PDF bytes; nothing (absent or empty) when the conversion failed.
    static std::optional<QByteArray> run(const mxWebToPDFSource &source, const mxWebToPDFOptions &options = {});

    // "Web2PDFEngine": "legacy" pins the legacy engine; anything else (with a
    // warning when set) is the modern engine.
    static Engine configuredEngine(UserDefaults &defaults);

    // The modern engine lives with the web engine, which is loaded only
    // when needed: whoever holds it sets it (the program at start, with a
    // loader). Without one, the legacy engine renders, without a report.
    using ModernEngine = std::function<mxWebToPDFModernOutcome(const mxWebToPDFSource &source,
                                                               const mxWebToPDFOptions &options)>;
    static void setModernEngine(ModernEngine engine);
    static ModernEngine modernEngine();

    using FallbackHandler = std::function<void(const mxWebToPDFFallbackReport &report)>;
    // Called after every fallback with its report, on run()'s thread. Set at
    // launch; none at start.
    static void setFallbackHandler(FallbackHandler handler);
    static FallbackHandler fallbackHandler();
};

} // namespace kelvara
