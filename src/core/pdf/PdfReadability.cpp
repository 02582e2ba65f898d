/*
 * Judges PDF bytes by opening them first with QtPdf and then with qpdf; the first failure decides
 * the answer.
 */
#include "core/pdf/PdfReadability.h"

#include "core/pdf/PdfEngine.h"
#include "core/pdf/PdfSource.h"

#include <QBuffer>
#include <QPdfDocument>

#include <exception>

namespace kelvara {

PdfReadability pdfReadability(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return PdfReadability::unreadable;
    {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        keepPdfEngineStarted();
        QPdfDocument document;
        document.load(&buffer);
        // A refused password also leaves the status short of Ready, so it is tested first;
        // otherwise a locked file would count as unreadable.
        if (document.error() == QPdfDocument::Error::IncorrectPassword)
            return PdfReadability::locked;
        if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
            return PdfReadability::unreadable;
    }
    const std::shared_ptr<PdfSource> source = PdfSource::open(bytes);
    if (!source)
        return PdfReadability::unreadable;
    try {
        // Held until the result is computed, as qpdf fills its caches while listing pages.
        const auto lock = source->lock();
        return source->qpdf().getAllPages().empty() ? PdfReadability::unreadable : PdfReadability::readable;
    } catch (const std::exception &) {
        return PdfReadability::unreadable;
    }
}

} // namespace kelvara
