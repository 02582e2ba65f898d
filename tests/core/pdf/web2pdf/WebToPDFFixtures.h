#pragma once

// Helpers of the HTML rendering tests: running a conversion on a worker
// while the main thread serves the engines, and reading the PDF back.

#include "support/Waiting.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QPdfDocument>
#include <QRectF>
#include <QString>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <atomic>
#include <optional>
#include <thread>

namespace kelvara::test {

// Runs `convert` on a worker thread and the main thread's events until it
// returns (the engines work on the main thread).
template <class Convert>
auto onWorker(Convert convert) -> decltype(convert())
{
    std::optional<decltype(convert())> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result.emplace(convert());
        done = true;
    });
    processEventsUntil([&] { return done.load(); }, 120000);
    worker.join();
    return std::move(*result);
}

// The pages' media boxes of a PDF, or none when qpdf cannot read it.
inline std::optional<QList<QRectF>> mediaBoxes(const QByteArray &pdf)
{
    try {
        QPDF document;
        document.processMemoryFile("rendered", pdf.constData(), size_t(pdf.size()));
        QList<QRectF> boxes;
        for (QPDFObjectHandle page : document.getAllPages()) {
            const QPDFObjectHandle::Rectangle box = page.getKey("/MediaBox").getArrayAsRectangle();
            boxes.append(QRectF(box.llx, box.lly, box.urx - box.llx, box.ury - box.lly));
        }
        return boxes;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The widths of the images the pages of a PDF show, or none when qpdf
// cannot read it.
inline std::optional<QList<int>> imageWidths(const QByteArray &pdf)
{
    try {
        QPDF document;
        document.processMemoryFile("rendered", pdf.constData(), size_t(pdf.size()));
        QList<int> widths;
        for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(document).getAllPages()) {
            for (auto &[name, image] : page.getImages())
                widths.append(image.getDict().getKey("/Width").getIntValueAsInt());
        }
        return widths;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Every page rendered at 72 dpi (one pixel a point).
inline QList<QImage> pageImages(const QByteArray &pdf)
{
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    QList<QImage> pages;
    for (int page = 0; page < document.pageCount(); ++page)
        pages.append(document.render(page, document.pagePointSize(page).toSize()));
    return pages;
}

// The first page rendered at 72 dpi (one pixel a point).
inline QImage firstPageImage(const QByteArray &pdf)
{
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.pageCount() < 1)
        return {};
    return document.render(0, document.pagePointSize(0).toSize());
}

} // namespace kelvara::test
