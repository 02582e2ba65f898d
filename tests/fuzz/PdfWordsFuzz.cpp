// Fuzz target: the words and lines of PDFs from anywhere, as the import reads
// a text PDF for its feature script (QtPdf's text, each word's box from
// poppler's one pass over the page's characters, the two matched up).
// Whatever the bytes, every word is text without white space and every box
// is finite.
#include "core/pdf/PdfTextExtractor.h"

#include <QByteArray>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

// QtPdf 6.4 leaks a little of every document it loads from a device (inside
// its own library), and fontconfig, as the pages' fonts are looked up, a
// little of the system's font configuration it parsed; read by
// LeakSanitizer at start, unused in other builds.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\nleak:libfontconfig.so\n";
}

namespace {

void check(const std::optional<kelvara::SmartFoundPage> &page, bool words)
{
    if (!page || !page->items)
        return;
    for (const kelvara::SmartFoundItem &item : *page->items) {
        const QString text = item.text.value_or(QString());
        if (text.isEmpty() || (words && std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); })))
            std::abort();
        const std::optional<QRectF> box = item.box ? item.box->rect() : std::nullopt;
        if (!box || !std::isfinite(box->x()) || !std::isfinite(box->y()) || !(box->width() > 0) || !(box->height() > 0))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const kelvara::PdfTextExtractor extractor(bytes);
    const QRectF mediaBox(0, 0, 595, 842);
    for (int page = 0; page < std::min(extractor.pageCount(), 3); ++page) {
        check(extractor.words(page, mediaBox), true);
        check(extractor.lines(page, mediaBox), false);
    }
    return 0;
}
