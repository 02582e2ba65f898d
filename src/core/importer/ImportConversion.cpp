// The content steps that turn images and mail messages into PDF.

#include "core/importer/MVImportOperation.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/importer/ImportContentTypes.h"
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
    if (!services().convertMail || !doc) {
        log.warning(QStringLiteral("No email instance"));
        return importFailure(ImportError::Kind::emailProcessingFailed);
    }
    return services().convertMail(*this);
}

} // namespace kelvara
