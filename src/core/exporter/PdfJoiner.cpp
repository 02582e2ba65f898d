/*
 * Joins PDFs held in memory into one file with qpdf, page by page in the order given. Items that
 * fail to parse are logged and passed over, so one damaged attachment does not cost the whole
 * export. Exceptions from qpdf are caught inside and come back as an error Result, which lets the
 * function run on a worker thread.
 */
#include "core/exporter/PdfJoiner.h"

#include "core/foundation/logging/MxLogger.h"

#include <QFile>
#include <QFileInfo>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>
#include <vector>

namespace kelvara {
namespace {

// The failures here share one domain and code, so the message alone tells them apart.
Error joinError(const QString &message) { return Error{QStringLiteral("PDF"), 1, message}; }

// A page without content of the given media box.
QPDFPageObjectHelper blankPage(QPDF &pdf, QPDFObjectHandle mediaBox)
{
    // When the given box is not an array, the page falls back to A4: 210 x 297 mm at 72 points to
    // the inch.
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    // The box comes from another document: copied by value.
    page.replaceKey("/MediaBox", QPDFObjectHandle::parse(mediaBox.isArray() ? mediaBox.unparseResolved()
                                                                           : std::string("[0 0 595.2756 841.8898]")));
    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, std::string()));
    // Entries of a PDF page tree have to be indirect objects, so the dictionary is registered with
    // the file first.
    return QPDFPageObjectHelper(pdf.makeIndirectObject(page));
}

} // namespace

Result<void> writeJoinedPDF(const QString &path, const QList<QByteArray> &items, bool duplex)
{
    // A stale file of an earlier export must not pass for this one.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        log.warning(QStringLiteral("Export: could not replace ") + path);
        return joinError(QStringLiteral("could not replace ") + path);
    }
    try {
        QPDF joined;
        joined.emptyPDF();
        QPDFPageDocumentHelper pages(joined);
        // The sources must live until the joined file is written.
        std::vector<std::unique_ptr<QPDF>> sources;
        int index = 0;
        for (const QByteArray &item : items) {
            // Counted before parsing, so the number in the log is the item's place in the list,
            // starting at 1, even after skipped items.
            ++index;
            auto source = std::make_unique<QPDF>();
            try {
                source->setSuppressWarnings(true);
                // qpdf reads from this buffer without copying it, so the caller's items must stay
                // unchanged until the writer is done.
                source->processMemoryFile("document", item.constData(), size_t(item.size()));
                std::vector<QPDFPageObjectHelper> sourcePages = QPDFPageDocumentHelper(*source).getAllPages();
                for (QPDFPageObjectHelper &page : sourcePages)
                    pages.addPage(page, false);
                // Three pages get a blank fourth, four get none, so on two-sided paper the next
                // item starts on a front side. The box is looked up with inheritance, since a page
                // may take it from its parent node.
                if (duplex && sourcePages.size() % 2 == 1)
                    pages.addPage(blankPage(joined, sourcePages.back().getAttribute("/MediaBox", false)), false);
            } catch (const std::exception &error) {
                log.warning(QStringLiteral("Export: PDF %1 of the joined file could not be read: %2")
                                .arg(index)
                                .arg(QString::fromUtf8(error.what())));
                continue;
            }
            sources.push_back(std::move(source));
        }
        // Reached with an empty list as well as when no item could be read; no file is left at the
        // path then.
        if (sources.empty()) {
            log.warning(QStringLiteral("Export: no PDF to join"));
            return joinError(QStringLiteral("no PDF to join"));
        }
        // The writer keeps the name's pointer until it is done.
        const QByteArray fileName = QFile::encodeName(path);
        QPDFWriter writer(joined, fileName.constData());
        writer.write();
    } catch (const std::exception &error) {
        // Unwinding has already destroyed the writer, so a half-written file can be removed and is
        // not taken for a finished one.
        QFile::remove(path);
        log.warning(QStringLiteral("Export: writing the joined PDF failed: ") + QString::fromUtf8(error.what()));
        return joinError(QString::fromUtf8(error.what()));
    }
    // A last check on the disk itself, for a write that raised no exception but left nothing
    // usable.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) {
        log.warning(QStringLiteral("Export: the joined PDF was not written: ") + path);
        return joinError(QStringLiteral("the joined PDF was not written"));
    }
    return {};
}

} // namespace kelvara
