// The content steps that turn images and mail messages into PDF.

#include "core/importer/MVImportOperation.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/MxUTI.h"
#include "core/image/ImageReading.h"
#include "core/importer/ImportContentTypes.h"
#include "core/library/MVImportSession.h"
#include "core/importer/mail/MailMessage.h"
#include "core/importer/mail/MailPageRenderer.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentSchema.h"
#include "core/pdf/ScannedPagesPdf.h"

namespace kelvara {

Result<void> MVImportOperation::processImageContent()
{
    if (!data)
        return importFailure(ImportError::Kind::dataMissing);
    if (!uti)
        return importFailure(ImportError::Kind::utiMissing);
    std::optional<ImportOCR::RecognizedPDF> recognizedPdf;
    if (services().recognition)
        recognizedPdf = services().recognition->recognizePDF(*data, *uti);
    if (recognizedPdf) {
        data = recognizedPdf->pdf;
        context.recognized = std::move(recognizedPdf);
        if (doc)
            doc->setOcr(true);
        return {};
    }
    log.warning(QStringLiteral("#import OCR failed, keeping original image data"));
    if (doc)
        doc->setOcr(false);
    if (isPDFData(*data))
        return {};
    // The document's asset is always a PDF: an image without recognised
    // text becomes one page showing it. Bytes no image reader opens are
    // refused rather than stored under a PDF name.
    std::optional<QByteArray> page = ScannedPagesPdf::build({*data});
    if (!page) {
        // Named by its cause: bytes that are no image, or an image beyond
        // the pixels the import decodes.
        const Result<QImage> image = readImage(*data, SmartPDFPage::kMaxRenderPixels);
        const bool tooLarge = !image && image.error().code == int(ImageReadError::tooLarge);
        log.warning(QStringLiteral("#import Image could not be read: ") + assetOriginal.value_or(QStringLiteral("data"))
                    + (image ? QString() : QStringLiteral(" (") + image.error().message + u')'));
        return importFailure(tooLarge ? ImportError::Kind::imageTooLarge : ImportError::Kind::unexpectedContentType);
    }
    data = std::move(page);
    return {};
}

Result<void> MVImportOperation::processEmailContent()
{
    if (!data || data->isEmpty()) {
        log.warning(QStringLiteral("Email without data"));
        return importFailure(ImportError::Kind::emailWithoutData);
    }
    // A mail application's ".emlx" file holds the message between a line
    // with its length and a property list; a plain message never starts with
    // such a line and passes unchanged.
    const QByteArray bytes = mailBytesFromEmlx(*data);
    const std::optional<MailMessage> message = MailMessage::fromData(bytes);
    if (!message || !doc) {
        log.warning(QStringLiteral("No email instance"));
        return importFailure(ImportError::Kind::emailProcessingFailed);
    }
    doc->setTitle(message->subject);
    setDayDate(*doc, message->date);
    doc->setUrlString(message->urlString);

    if (!importSession || !importSession->isAltMode) {
        if (const MailAttachment *pdf = message->firstPDFAttachment()) {
            log.info(QStringLiteral("#import Email handle attachment"));
            doc->setTitle(pdf->fileName);
            uti = MxUTI::pdf;
            data = pdf->data;
            return checkPDFIsReadable();
        }
    }
    const Result<MailPage> page = message->pageForRendering();
    if (!page.ok()) {
        const bool tooLarge = page.error().code == int(MailPageProblem::tooLarge);
        return importFailure(tooLarge ? ImportError::Kind::emailTooLarge : ImportError::Kind::emailProcessingFailed);
    }
    const QByteArray html = page.value().html.toUtf8();
    const HTMLResources &resources = page.value().resources;
    std::optional<QByteArray> pdf = services().renderMailHTMLToPDF ? services().renderMailHTMLToPDF(html, resources)
                                                                   : MailPageRenderer::render(html, resources);
    if (!pdf || pdf->isEmpty())
        return importFailure(ImportError::Kind::htmlConversionFailed);
    data = std::move(pdf);
    doc->setOcr(false);
    return {};
}

} // namespace kelvara
