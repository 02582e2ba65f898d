/*
 * Applies page edits to a SmartPDFDocument, checking their conditions before the document changes.
 * Pages are held by shared pointers, so one can leave the document and be inserted again.
 */
#include "core/pdf/PdfPageEditing.h"

#include "core/pdf/SmartPDFDocument.h"

#include <QFileInfo>
#include <QImageReader>

namespace kelvara::PdfPageEditing {

namespace {

// Larger images are refused before decoding (a crafted header could ask for
// gigabytes).
constexpr qint64 kMaxImagePixels = 80'000'000;

} // namespace

bool rotatePage(SmartPDFDocument &document, int index, bool left)
{
    const std::shared_ptr<SmartPDFPage> page = document.smartPage(index);
    if (!page)
        return false;
    page->setRotation(page->rotation() + (left ? -90 : 90));
    return true;
}

bool removePage(SmartPDFDocument &document, int index)
{
    if (document.pageCount() < 2)
        return false;
    return document.removePage(index);
}

bool movePage(SmartPDFDocument &document, int index, bool up)
{
    const int target = up ? index - 1 : index + 1;
    // Both positions are checked before the page is taken out, because a failed insertion
    // afterwards would lose it. The target needs no shift: moving A down in A B C leaves B C, and
    // inserting at 1 gives B A C.
    if (index < 0 || index >= document.pageCount() || target < 0 || target >= document.pageCount())
        return false;
    const std::shared_ptr<SmartPDFPage> page = document.smartPage(index);
    return document.removePage(index) && document.insertPage(page, target);
}

int appendFile(SmartPDFDocument &document, const QString &path)
{
    if (QFileInfo(path).suffix().toLower() == QLatin1String("pdf")) {
        const std::shared_ptr<SmartPDFDocument> other = SmartPDFDocument::fromFile(path);
        if (!other)
            return 0;
        int appended = 0;
        for (const std::shared_ptr<SmartPDFPage> &page : other->smartPages())
            appended += document.insertPage(page, document.pageCount()) ? 1 : 0;
        return appended;
    }
    QImageReader reader(path);
    // The size comes from the header, without decoding the pixels. The product is computed in 64
    // bits, as two large int sides could overflow; 10000 by 8000 is exactly the limit and still
    // passes.
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxImagePixels)
        return 0;
    const QImage image = reader.read();
    const std::shared_ptr<SmartPDFPage> page = SmartPDFPage::fromImage(image);
    if (!page)
        return 0;
    return document.insertPage(page, document.pageCount()) ? 1 : 0;
}

} // namespace kelvara::PdfPageEditing
