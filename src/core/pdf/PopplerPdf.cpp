/*
 * Opens a PDF held in memory with poppler and reads its words with their boxes, and grey images of
 * page areas. Poppler measures from the top left corner of the page as shown, cropped and rotated,
 * while callers get and give user space, whose y grows upwards. words() therefore maps poppler's
 * boxes back through the page's ShownPageFrame, and renderGrey() maps the wanted area forward
 * through it into pixels. Bytes that cannot be opened leave zero pages, so the page checks turn
 * later reads into empty answers.
 */
#include "core/pdf/PopplerPdf.h"

#include "core/foundation/logging/MxLogger.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace kelvara {

namespace {

// A one-page PDF of nothing, with its cross-reference table.
constexpr char kEmptyPdf[] = "%PDF-1.4\n"
                             "1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
                             "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
                             "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]>> endobj\n"
                             "xref\n0 4\n"
                             "0000000000 65535 f \n"
                             "0000000009 00000 n \n"
                             "0000000056 00000 n \n"
                             "0000000111 00000 n \n"
                             "trailer <</Size 4 /Root 1 0 R>>\nstartxref\n178\n%%EOF\n";

// Routes poppler's messages to the debug log, and keeps poppler's global
// state: its C++ interface makes it (the font tables of the system's font
// configuration among it) with its first document and drops it with its
// last, so that reads of one short-lived document after another would make
// it each time. One empty document is kept for the life of the process.
void preparePoppler()
{
    // Threads that arrive together wait here until the first has finished, so no document is
    // loaded before the set-up is complete.
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        poppler::set_debug_error_function(
            [](const std::string &message, void *) {
                if (mxIsDebug())
                    log.debug(QStringLiteral("#pdf poppler: ") + QString::fromStdString(message));
            },
            nullptr);
        // Never destroyed: its end would drop the global state.
        static poppler::document *const kept =
            poppler::document::load_from_raw_data(kEmptyPdf, int(sizeof(kEmptyPdf) - 1));
        Q_UNUSED(kept);
    });
}

// A ustring holds UTF-16 units, so a character beyond U+FFFF counts twice in its size.
QString fromUString(const poppler::ustring &text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text.data()), qsizetype(text.size()));
}

QRectF fromRect(const poppler::rectf &rect)
{
    return QRectF(rect.x(), rect.y(), rect.width(), rect.height());
}

bool isFinite(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
           && std::isfinite(rect.height());
}

} // namespace

// A quarter turn swaps the sides: a 612 x 792 crop box at 90 is shown as 792 x 612.
QSizeF ShownPageFrame::shownSize() const
{
    return rotation % 180 == 0 ? cropBox.size() : cropBox.size().transposed();
}

// The crop box's top() is its lower edge in user space. With a crop box from (0, 0) to (600, 800),
// the user corners (100, 700) and (200, 750) become x 100, y 50, 100 wide and 50 high unrotated;
// at 90 they become x 700, y 100, 50 wide and 100 high.
QRectF ShownPageFrame::toShown(const QRectF &user) const
{
    const double x1 = cropBox.left(), y1 = cropBox.top(), x2 = cropBox.right(), y2 = cropBox.bottom();
    const auto shown = [&](double x, double y) -> QPointF {
        switch (rotation) {
        case 90:
            return {y - y1, x - x1};
        case 180:
            return {x2 - x, y - y1};
        case 270:
            return {y2 - y, x2 - x};
        default:
            return {x - x1, y2 - y};
        }
    };
    // Mapping two opposite corners is enough for right-angle turns, but a flipped axis swaps their
    // order, which normalized() restores.
    return QRectF(shown(user.left(), user.top()), shown(user.right(), user.bottom())).normalized();
}

// The inverse of toShown() for each rotation; a change to one needs the same change in the other.
// At 90, with the crop box at the origin, shown (700, 100) goes back to user (100, 700).
QRectF ShownPageFrame::toUser(const QRectF &shown) const
{
    const double x1 = cropBox.left(), y1 = cropBox.top(), x2 = cropBox.right(), y2 = cropBox.bottom();
    const auto user = [&](double x, double y) -> QPointF {
        switch (rotation) {
        case 90:
            return {y + x1, x + y1};
        case 180:
            return {x2 - x, y + y1};
        case 270:
            return {x2 - y, y2 - x};
        default:
            return {x + x1, y2 - y};
        }
    };
    return QRectF(user(shown.left(), shown.top()), user(shown.right(), shown.bottom())).normalized();
}

PopplerPdf::PopplerPdf(const QByteArray &pdf) : m_bytes(pdf)
{
    preparePoppler();
    // Poppler takes the length as an int, so a larger array could not be passed whole.
    if (m_bytes.isEmpty() || m_bytes.size() > std::numeric_limits<int>::max())
        return;
    // Poppler reads raw data in place without copying it, so m_bytes must keep the bytes alive and
    // unchanged as long as the document exists.
    m_document.reset(poppler::document::load_from_raw_data(m_bytes.constData(), int(m_bytes.size())));
    // A document that still needs its password is dropped and then behaves like one that failed to
    // load.
    if (m_document && m_document->is_locked())
        m_document.reset();
}

PopplerPdf::~PopplerPdf() = default;

int PopplerPdf::pageCount() const
{
    // Zero without a document, so the range checks of the other methods also keep them from using
    // a null m_document.
    return m_document ? m_document->pages() : 0;
}

ShownPageFrame PopplerPdf::frame(int page) const
{
    if (page < 0 || page >= pageCount())
        return {};
    const std::unique_ptr<poppler::page> shown(m_document->create_page(page));
    if (!shown)
        return {};
    ShownPageFrame frame;
    // As poppler keeps it: within the media box, lower left corner first.
    const poppler::rectf crop = shown->page_rect(poppler::crop_box);
    frame.cropBox = QRectF(QPointF(crop.left(), crop.top()), QPointF(crop.right(), crop.bottom())).normalized();
    switch (shown->orientation()) {
    case poppler::page::landscape:
        frame.rotation = 90;
        break;
    case poppler::page::upside_down:
        frame.rotation = 180;
        break;
    case poppler::page::seascape:
        frame.rotation = 270;
        break;
    case poppler::page::portrait:
        frame.rotation = 0;
        break;
    }
    return frame;
}

QList<PopplerPdf::Word> PopplerPdf::words(int page) const
{
    if (page < 0 || page >= pageCount())
        return {};
    const std::unique_ptr<poppler::page> shown(m_document->create_page(page));
    if (!shown)
        return {};
    const ShownPageFrame pageFrame = frame(page);
    // Without this option the boxes carry no font name or size, which each Word takes below.
    const std::vector<poppler::text_box> boxes = shown->text_list(poppler::page::text_list_include_font);
    QList<Word> words;
    words.reserve(qsizetype(boxes.size()));
    for (const poppler::text_box &box : boxes) {
        const QString text = fromUString(box.text());
        const QRectF bounds = fromRect(box.bbox());
        // The empty text must go here, since the index of its last character below would wrap
        // around.
        if (text.isEmpty() || !isFinite(bounds))
            continue;
        Word word{text, pageFrame.toUser(bounds), {}, QString::fromStdString(box.get_font_name(0)), box.get_font_size()};
        // Past its last character poppler tells an empty box.
        const auto isCharacter = [&box](size_t i) {
            const poppler::rectf cell = box.char_bbox(i);
            return cell.x() != 0 || cell.y() != 0 || cell.width() != 0 || cell.height() != 0;
        };
        // The units are filled when poppler has exactly one box per UTF-16 unit. A word of one
        // letter and one character beyond U+FFFF has three units; with two boxes, index 2 is empty
        // and the units stay empty rather than shifted against the text.
        if (isCharacter(size_t(text.size()) - 1) && !isCharacter(size_t(text.size()))) {
            word.units.reserve(text.size());
            for (qsizetype i = 0; i < text.size(); ++i)
                word.units.append(pageFrame.toUser(fromRect(box.char_bbox(size_t(i)))));
        }
        words.append(std::move(word));
    }
    return words;
}

QImage PopplerPdf::renderGrey(int page, double dotsPerInch, const QRectF &area, qint64 maxPixels) const
{
    // Written as a negation so that a NaN resolution is turned away too.
    if (page < 0 || page >= pageCount() || !(dotsPerInch > 0))
        return {};
    const ShownPageFrame pageFrame = frame(page);
    const double scale = dotsPerInch / 72.0;
    const QRectF shown = pageFrame.toShown(area.intersected(pageFrame.cropBox));
    const QSizeF shownSize = pageFrame.shownSize() * scale;
    const QRectF pixels(shown.left() * scale, shown.top() * scale, shown.width() * scale, shown.height() * scale);
    // Edges are rounded outwards to whole pixels and kept within the page, so partly covered
    // pixels are included. At 150 dpi an area from 10 to 50 points spans 20.8 to 104.2 and gives
    // pixels 20 to 105, 85 wide.
    const qint64 left = std::max<qint64>(0, qint64(std::floor(pixels.left())));
    const qint64 top = std::max<qint64>(0, qint64(std::floor(pixels.top())));
    const qint64 right = std::min<qint64>(std::llround(shownSize.width()), qint64(std::ceil(pixels.right())));
    const qint64 bottom = std::min<qint64>(std::llround(shownSize.height()), qint64(std::ceil(pixels.bottom())));
    // Tested before rendering, so an area over the limit costs no image memory; exactly maxPixels
    // still passes.
    if (right <= left || bottom <= top || (right - left) * (bottom - top) > maxPixels)
        return {};
    const std::unique_ptr<poppler::page> shownPage(m_document->create_page(page));
    if (!shownPage)
        return {};
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    const poppler::image rendered = renderer.render_page(shownPage.get(), dotsPerInch, dotsPerInch, int(left), int(top),
                                                         int(right - left), int(bottom - top));
    // The copy below counts on one byte per pixel, so another format gives a null image.
    if (!rendered.is_valid() || rendered.format() != poppler::image::format_gray8 || rendered.width() <= 0
        || rendered.height() <= 0)
        return {};
    QImage grey(rendered.width(), rendered.height(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    const size_t rowBytes = size_t(rendered.width());
    // Copied row by row because the row lengths can differ: QImage pads each to a multiple of four
    // bytes, 12 for a width of 10.
    for (int y = 0; y < rendered.height(); ++y)
        std::memcpy(grey.scanLine(y), rendered.const_data() + qsizetype(y) * rendered.bytes_per_row(), rowBytes);
    return grey;
}

} // namespace kelvara
