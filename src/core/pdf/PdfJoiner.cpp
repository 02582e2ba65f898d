/*
 * Copies pages between PDF documents with qpdf and writes the outcome to a file, either several
 * whole documents one after another or a range of a single one. Both functions clear the target
 * path first, assemble the pages in an empty QPDF and let QPDFWriter write it. Exceptions while
 * writing become an Error through joinError, and a partly written file is removed. Copied pages
 * still read their streams from the source document, so a source has to stay alive until write()
 * returns.
 */
#include "core/pdf/PdfJoiner.h"

#include "core/foundation/logging/MxLogger.h"

#include <QFile>
#include <QFileInfo>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace kelvara {
namespace {

Error joinError(const QString &message) { return Error{QStringLiteral("PDF"), 1, message}; }

// A page without content of the given media box.
QPDFPageObjectHelper blankPage(QPDF &pdf, QPDFObjectHandle mediaBox)
{
    // Without an array to copy, the page falls back to a portrait box of about 595 by 842 points.
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    // The box comes from another document: copied by value.
    page.replaceKey("/MediaBox", QPDFObjectHandle::parse(mediaBox.isArray() ? mediaBox.unparseResolved()
                                                                           : std::string("[0 0 595.2756 841.8898]")));
    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, std::string()));
    return QPDFPageObjectHelper(pdf.makeIndirectObject(page));
}

} // namespace

Result<void> writeJoinedPDF(const QString &path, const QList<QByteArray> &items, bool duplex)
{
    // A stale file of an earlier run must not pass for this one.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        log.warning(QStringLiteral("Joining PDFs: could not replace ") + path);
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
            // Counted before the item is opened, so the number in the warning is its position in
            // the list, from 1.
            ++index;
            auto source = std::make_unique<QPDF>();
            try {
                source->setSuppressWarnings(true);
                source->processMemoryFile("document", item.constData(), size_t(item.size()));
                std::vector<QPDFPageObjectHelper> sourcePages = QPDFPageDocumentHelper(*source).getAllPages();
                for (QPDFPageObjectHelper &page : sourcePages)
                    pages.addPage(page, false);
                // An odd count is at least one, so back() is valid. Items of 3 and 2 pages give 3
                // + 1 + 2 = 6 pages.
                if (duplex && sourcePages.size() % 2 == 1)
                    pages.addPage(blankPage(joined, sourcePages.back().getAttribute("/MediaBox", false)), false);
            } catch (const std::exception &error) {
                log.warning(QStringLiteral("Joining PDFs: PDF %1 of the joined file could not be read: %2")
                                .arg(index)
                                .arg(QString::fromUtf8(error.what())));
                continue;
            }
            sources.push_back(std::move(source));
        }
        // Only items that went through without an exception are in sources; an empty list of items
        // ends here too.
        if (sources.empty()) {
            log.warning(QStringLiteral("Export: no PDF to join"));
            return joinError(QStringLiteral("no PDF to join"));
        }
        // The writer keeps the name's pointer until it is done.
        const QByteArray fileName = QFile::encodeName(path);
        QPDFWriter writer(joined, fileName.constData());
        writer.write();
    } catch (const std::exception &error) {
        // The writer was destroyed when the try block was left, so its file is closed before it is
        // removed.
        QFile::remove(path);
        log.warning(QStringLiteral("Joining PDFs: writing the joined PDF failed: ") + QString::fromUtf8(error.what()));
        return joinError(QString::fromUtf8(error.what()));
    }
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) {
        log.warning(QStringLiteral("Joining PDFs: the joined PDF was not written: ") + path);
        return joinError(QStringLiteral("the joined PDF was not written"));
    }
    return {};
}

Result<void> writePdfPageRange(const QString &path, const QByteArray &pdf, int first, int last)
{
    // The old file goes before the input is read, so a later failure leaves nothing at path.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return joinError(QStringLiteral("could not replace ") + path);
    try {
        QPDF source;
        source.setSuppressWarnings(true);
        source.processMemoryFile("document", pdf.constData(), size_t(pdf.size()));
        const std::vector<QPDFPageObjectHelper> sourcePages = QPDFPageDocumentHelper(source).getAllPages();
        const int count = int(sourcePages.size());
        // A first below 1 becomes 1, and a last of 0 or less becomes the page count. With 5 pages,
        // 0 to 9 gives 1 to 5, while 7 to 9 gives 7 to 5 and fails below.
        const int from = std::max(first, 1);
        const int to = last <= 0 ? count : std::min(last, count);
        if (from > to)
            return joinError(QStringLiteral("no pages in the range"));
        QPDF selected;
        selected.emptyPDF();
        QPDFPageDocumentHelper pages(selected);
        for (int page = from; page <= to; ++page)
            pages.addPage(sourcePages.at(size_t(page - 1)), false);
        const QByteArray fileName = QFile::encodeName(path);
        QPDFWriter writer(selected, fileName.constData());
        writer.write();
    } catch (const std::exception &error) {
        QFile::remove(path);
        log.warning(QStringLiteral("Writing PDF pages failed: ") + QString::fromUtf8(error.what()));
        return joinError(QString::fromUtf8(error.what()));
    }
    return {};
}

} // namespace kelvara
