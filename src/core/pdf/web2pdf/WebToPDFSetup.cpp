/*
 * Supplies the fixed parts of a conversion: input size checks, the page layout, two scripts to run
 * in a loaded page, a target path and main-thread helpers. The image script and
 * readImageProbeAnswer form a pair, one writing the "count:finished" text that the other parses,
 * so a change to the format concerns both. The functions keep no state between calls.
 */
#include "core/pdf/web2pdf/WebToPDFSetup.h"

#include "core/foundation/environment/ApplicationFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QThread>
#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>
#include <QStringList>
#include <QUuid>

#include <algorithm>

namespace kelvara {

QString mxWebToPDFSource::caseName() const
{
    switch (kind()) {
    case Case::data:
        return QStringLiteral("data");
    case Case::string:
        return QStringLiteral("string");
    case Case::url:
        return QStringLiteral("url");
    }
    return {};
}

std::optional<qint64> mxWebToPDFSource::inputBytes() const
{
    switch (kind()) {
    case Case::data:
        return bytes().size();
    case Case::string:
        // Counted in UTF-8 so that text and data meet the same limit: "é" is one character but two
        // bytes.
        return text().toUtf8().size();
    case Case::url:
        return std::nullopt;
    }
    return std::nullopt;
}

namespace WebToPDFSetup {

std::optional<QString> sizeRefusal(const mxWebToPDFSource &source)
{
    // A source of exactly the maximum passes. An address has no byte count and skips this check,
    // but its resources are still measured below.
    if (const std::optional<qint64> bytes = source.inputBytes(); bytes && *bytes > kMaximumHTMLBytes)
        return QStringLiteral("HTML of %1 bytes is too large").arg(*bytes);
    if (const qint64 bytes = source.resources().totalBytes(); bytes > kMaximumResourceBytes)
        return QStringLiteral("resources of %1 bytes are too large").arg(bytes);
    return std::nullopt;
}

QPageLayout pageLayout()
{
    // QMarginsF takes left, top, right, bottom, so the wide 56.7 is the left margin.
    return QPageLayout(QPageSize(QSizeF(595, 842), QPageSize::Point, QStringLiteral("A4"), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(56.7, 28.35, 28.35, 28.35), QPageLayout::Point);
}

QString imageProbeScript()
{
    // The pieces join into a single line, so each statement needs its semicolon and a "//" comment
    // would swallow the rest. An image that failed to load also counts as complete, so a broken
    // address does not hold up the print.
    return QStringLiteral(
        "(function () {"
        "  var counted = 0, finished = 0;"
        "  var images = document.images;"
        "  for (var i = 0; i < images.length; i++) {"
        "    var source = images[i].currentSrc || images[i].src || '';"
        "    if (!/^https?:/i.test(source)) continue;"
        "    counted++;"
        "    if (images[i].complete) finished++;"
        "  }"
        "  return counted + ':' + finished;"
        "})()");
}

std::optional<ImageProbeAnswer> readImageProbeAnswer(const QString &answer)
{
    const QStringList pieces = answer.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    // Stricter than toLongLong, which also takes signs and surrounding spaces: "3:1" passes,
    // "3:-1" does not.
    const auto isDecimal = [](const QString &piece) {
        return !piece.isEmpty() && std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if (!isDecimal(pieces[0]) || !isDecimal(pieces[1]))
        return std::nullopt;
    bool countedOk = false;
    bool finishedOk = false;
    ImageProbeAnswer read;
    read.counted = pieces[0].toLongLong(&countedOk);
    read.finished = pieces[1].toLongLong(&finishedOk);
    // Digits alone can still exceed 64 bits; such an answer is refused instead of being read as 0.
    if (!countedOk || !finishedOk)
        return std::nullopt;
    return read;
}

QString printColourScript()
{
    // Falls back to the root element for a document without a head.
    return QStringLiteral(
        "(function () {"
        "  var style = document.createElement('style');"
        "  style.textContent = '*, *::before, *::after {"
        " print-color-adjust: exact !important;"
        " -webkit-print-color-adjust: exact !important; }';"
        "  (document.head || document.documentElement).appendChild(style);"
        "})();");
}

QString newPrintTargetPath()
{
    const QUrl folder = mxAppTempFolder();
    if (folder.isEmpty())
        return {};
    // Only the UUID is put in upper case; the extension is added afterwards. No file is created
    // here.
    return QDir(folder.toLocalFile()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                               + QStringLiteral(".pdf"));
}

void runOnMainThread(std::function<void()> work)
{
    // Queued even when called on the main thread, so `work` runs after the caller has returned to
    // the event loop, and what it captures must live until then.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

bool isMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    // False without an application object, whichever thread asks.
    return application && QThread::currentThread() == application->thread();
}

} // namespace WebToPDFSetup

} // namespace kelvara
