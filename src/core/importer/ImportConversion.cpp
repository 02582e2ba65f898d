// The content steps that turn images and mail messages into PDF.

#include "core/importer/MVImportOperation.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/MxUTI.h"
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
    std::optional<QByteArray> pdf;
    if (services().recognition)
        pdf = services().recognition->recognizePDFText(*data, *uti);
    if (pdf) {
        data = std::move(pdf);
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
        log.warning(QStringLiteral("#import Image could not be read: ") + assetOriginal.value_or(QStringLiteral("data")));
        return importFailure(ImportError::Kind::unexpectedContentType);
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
    const Result<QString> html = message->pageForRendering();
    if (!html.ok()) {
        const bool tooLarge = html.error().code == int(MailPageProblem::tooLarge);
        return importFailure(tooLarge ? ImportError::Kind::emailTooLarge : ImportError::Kind::emailProcessingFailed);
    }
    const QByteArray page = html.value().toUtf8();
    std::optional<QByteArray> pdf = services().renderMailHTMLToPDF ? services().renderMailHTMLToPDF(page)
                                                                   : MailPageRenderer::render(page);
    if (!pdf || pdf->isEmpty())
        return importFailure(ImportError::Kind::htmlConversionFailed);
    data = std::move(pdf);
    doc->setOcr(false);
    return {};
}

} // namespace kelvara
