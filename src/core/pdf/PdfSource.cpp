/*
 * Opens a PDF with qpdf and keeps the parsed document together with the bytes it reads from.
 */
#include "core/pdf/PdfSource.h"

#include "core/foundation/logging/MxLogger.h"

#include <exception>

namespace kelvara {

PdfSource::PdfSource(QByteArray bytes, std::unique_ptr<QPDF> qpdf) : m_bytes(std::move(bytes)), m_qpdf(std::move(qpdf))
{
    // Copied once here, so the accessors can answer without the lock.
    m_encrypted = m_qpdf->isEncrypted();
    m_allowsCopying = m_qpdf->allowExtractAll();
    m_version = m_qpdf->getPDFVersion();
}

PdfSource::~PdfSource()
{
    m_qpdf.reset(); // before the bytes it reads from
}

std::shared_ptr<PdfSource> PdfSource::open(QByteArray bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    try {
        auto qpdf = std::make_unique<QPDF>();
        qpdf->setSuppressWarnings(true);
        qpdf->processMemoryFile("document", bytes.constData(), size_t(bytes.size()));
        qpdf->pushInheritedAttributesToPage();
        // Walking the page tree now makes a damaged one fail here, inside the try, instead of at
        // first use.
        qpdf->getAllPages();
        // Moving a QByteArray hands over its storage without relocating it, so the address given
        // to processMemoryFile stays valid inside the new object.
        return std::shared_ptr<PdfSource>(new PdfSource(std::move(bytes), std::move(qpdf)));
    } catch (const std::exception &error) {
        log.debug(QStringLiteral("#pdf Not a readable PDF: ") + QString::fromUtf8(error.what()));
        return nullptr;
    }
}

std::shared_ptr<PdfSource> PdfSource::empty()
{
    auto qpdf = std::make_unique<QPDF>();
    qpdf->setSuppressWarnings(true);
    qpdf->emptyPDF();
    return std::shared_ptr<PdfSource>(new PdfSource({}, std::move(qpdf)));
}

} // namespace kelvara
