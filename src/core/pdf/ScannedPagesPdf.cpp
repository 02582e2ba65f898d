/*
 * Decodes each image within the page renderer's pixel limit and turns it into a page; build() runs
 * appendPages() on an empty document and writes the result as PDF bytes.
 */
#include "core/pdf/ScannedPagesPdf.h"

#include "core/image/ImageReading.h"

#include <QImage>

namespace kelvara::ScannedPagesPdf {

int appendPages(SmartPDFDocument &document, const QList<QByteArray> &images)
{
    int added = 0;
    for (const QByteArray &bytes : images) {
        const Result<QImage> image = readImage(bytes, SmartPDFPage::kMaxRenderPixels);
        if (!image)
            continue;
        std::shared_ptr<SmartPDFPage> page = SmartPDFPage::fromImage(image.value());
        // Reading the count afresh for each page keeps the input order even after skipped images.
        if (page && document.insertPage(std::move(page), document.pageCount()))
            ++added;
    }
    return added;
}

std::optional<QByteArray> build(const QList<QByteArray> &images)
{
    const std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::make();
    if (appendPages(*document, images) == 0)
        return std::nullopt;
    return document->dataRepresentation();
}

} // namespace kelvara::ScannedPagesPdf
