#pragma once

#include "core/analysis/ImportOCR.h"
#include "core/foundation/data/HTMLResources.h"
#include "core/foundation/types/Result.h"
#include "core/payments/HttpFetcher.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace kelvara {

class DocumentSchema;
class MVImportOperation;
class UbiquityService;

// The questions an import asks the user, drawn by the user interface (the
// program installs its alert presenter; core and its tests install fakes).
// Main thread only: the operation hops there and waits for the answer.
class ImportQuestions
{
public:
    virtual ~ImportQuestions() = default;
    // The application-modal warning alert: message "duplicate.title",
    // informative text "duplicate.message", first button
    // "duplicate.buttonNo", second "duplicate.buttonYes" (each localised).
    // Called on the main thread; returns at once and later calls `answer`
    // once, with true exactly when the second button was chosen (or drops
    // it unanswered when the program quits first).
    virtual void askImportDuplicate(std::function<void(bool importAnyway)> answer) = 0;
};

// What an HTML rendering is made from: a page to load (URL), or the HTML
// itself as text or as bytes.
using HtmlSource = std::variant<QUrl, QString, QByteArray>;

// The recognition of an import's content: the e-invoice readings of the
// content step, the text and features of the content with the import OCR,
// and the found values written onto the new document. The steps run on the
// operation's thread and read and write the operation's public fields. The
// defaults read nothing and write nothing, so an import without recognition
// stores its content as it came (an image as a one-page PDF without text).
class ImportRecognition
{
public:
    virtual ~ImportRecognition() = default;
    // The content step of a PDF: an embedded e-invoice (`processPDFContent()`).
    virtual Result<void> processPDFContent(MVImportOperation & /*operation*/) { return {}; }
    // The content step of XML: an XML e-invoice rendered as PDF into `data`
    // (`processXMLContent()`); `data` keeps the XML when none comes back.
    virtual Result<void> processXMLContent(MVImportOperation & /*operation*/) { return {}; }
    // `extractFeaturesAndText()`: the text, the feature script, the OCR of a
    // PDF without enough text, the payment code.
    virtual Result<void> extractFeaturesAndText(MVImportOperation & /*operation*/) { return {}; }
    // The found values, contact, creditor and exchange rate onto the document.
    virtual void applyFoundValues(MVImportOperation & /*operation*/) {}
    // `mxRemoveContinuityCameraBorder(pdfData:)`: the pages of a camera scan
    // without its border; nothing when they cannot be rebuilt.
    virtual std::optional<QByteArray> removeCameraBorder(const QByteArray & /*pdf*/) { return std::nullopt; }
    // `recognizePDFText(data:)`: an image as a one-page PDF, or a PDF, with
    // the recognised text on its pages; nothing when recognition fails.
    virtual std::optional<QByteArray> recognizePDFText(const QByteArray & /*data*/, const QString & /*uti*/)
    {
        return std::nullopt;
    }
    // recognizePDFText() with the found pages drawn as the text layers of
    // its pages, where the recognition knows them (none by default).
    virtual std::optional<ImportOCR::RecognizedPDF> recognizePDF(const QByteArray &data, const QString &uti)
    {
        std::optional<QByteArray> pdf = recognizePDFText(data, uti);
        if (!pdf)
            return std::nullopt;
        return ImportOCR::RecognizedPDF{*std::move(pdf), {}};
    }
    // `reprocess(doc:forceOCR:applyValues:)`: a stored document recognised
    // again (its file anew with `forceOCR`), its text and, with
    // `applyValues`, its values written. Inside the document's context's
    // perform; does not save.
    virtual void reprocess(DocumentSchema & /*doc*/, bool /*forceOCR*/, bool /*applyValues*/) {}
    // The document recognised again once scanned pages were appended to
    // it: its file read anew from page `firstNewPage` on (the pages before
    // keep theirs), its text written, no values. As reprocess() does it.
    virtual void reprocessAppendedPages(DocumentSchema &doc, int /*firstNewPage*/) { reprocess(doc, true, false); }
};

// What an import operation uses of the world around it. The import module
// makes one set and hands it to every operation; every member may be left
// empty for its default. Thread-safe once handed over: read from the
// operations' threads, never changed.
struct ImportOperationServices
{
    // The duplicate question; without one every question is answered "no"
    // (the duplicate is skipped).
    std::shared_ptr<ImportQuestions> questions;
    // Text, features, OCR and found values; without it none.
    std::shared_ptr<ImportRecognition> recognition;
    // The remote reads (GET, no headers of our own). Default: an HttpFetcher
    // with these limits, shared by the operations of this set.
    HttpFetcher::Limits remoteLimits{std::chrono::seconds(30), std::chrono::seconds(60), qint64(1) << 30};
    std::function<Result<HttpFetcher::Response>(const QUrl &url)> fetchURL;
    // `renderHTMLToPDF(_:)`: PDF bytes of the page or HTML; nothing when the
    // renderer fails. Default: no renderer (nothing).
    std::function<std::optional<QByteArray>(const HtmlSource &source)> renderHTMLToPDF;
    // The PDF of a mail body's UTF-8 HTML page; nothing when the renderer
    // fails. The page must be drawn without scripts and without loading
    // anything from outside it (its images arrive as its resources).
    // Default: MailPageRenderer::render.
    std::function<std::optional<QByteArray>(const QByteArray &html, const HTMLResources &resources)>
        renderMailHTMLToPDF;
    // `ensureICloudFileIsDownloaded(url:)`: waits until a file of a sync
    // folder is here. Default: no wait.
    std::function<Result<void>(const QString &path)> ensureFileIsDownloaded;
    // Whether a file lies in a folder kept by a sync client (its source goes
    // to ".KelvaraTrash", never to the system trash). Default:
    // UbiquityService::current().
    std::shared_ptr<UbiquityService> ubiquity;
    // Runs `action` on the main thread `delay` from now (the move of a source
    // file to the trash). Default: a single-shot timer of the application.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> action)> runOnMainAfter;
    // Moves the file at `path` to the desktop's trash; false with `error`
    // set when the trash refuses it. Default: QFile::moveToTrash.
    std::function<bool(const QString &path, QString *error)> moveToSystemTrash;
};

} // namespace kelvara
