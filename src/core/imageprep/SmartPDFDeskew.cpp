/*
 * Measures each page on a rendered image, decides whether to flatten or turn it, and then writes
 * the changes together. process() first fills two maps keyed by page index, `angles` and
 * `flattened`, with no page in both. rebuild() replaces the pages named there, and trim() then
 * works on the rebuilt bytes, as the crop has to fit the straightened content. Each stage reads
 * the document anew from bytes; page indices hold throughout because a replacement page keeps its
 * position.
 */
#include "core/imageprep/SmartPDFDeskew.h"

#include "core/pdf/PageImages.h"
#include "core/pdf/SmartPDFDocument.h"
#include "core/pdf/SmartPDFPage.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QImageWriter>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <set>

namespace kelvara::SmartPDFDeskew {

namespace {

std::string number(double value)
{
    // Fixed notation, because PDF numbers have no exponent form: 0.0000001 becomes 0.000000, not
    // 1e-07.
    return QString::number(value, 'f', 6).toStdString();
}

std::string rectangle(double width, double height)
{
    return "[0 0 " + number(width) + " " + number(height) + "]";
}

std::optional<QImage> render(const SmartPDFPage &page, double dpi)
{
    kelvara::Result<QImage> image = PageImages::renderPageImage(page, int(dpi));
    if (!image)
        return std::nullopt;
    return std::move(image).value();
}

// The image as JPEG at 0.8.
QByteArray jpegOf(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    // Three channels of eight bits match the /DeviceRGB and /BitsPerComponent 8 that rebuild()
    // declares; a gray image written as it is could give a JPEG with one channel.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888)))
        return {};
    return buffer.data();
}

std::optional<QByteArray> written(QPDF &pdf)
{
    try {
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setStaticID(false);
        writer.write();
        // Available only after write(). The caller owns the buffer, hence the unique_ptr, and
        // QByteArray copies the bytes before it is freed.
        const std::unique_ptr<Buffer> buffer(writer.getBuffer());
        return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<QByteArray> rebuild(const QByteArray &data, const std::map<int, double> &angles, const std::map<int, QImage> &flattened)
{
    try {
        QPDF pdf;
        // qpdf keeps reading from this memory up to the final write, so `data` must outlive `pdf`.
        pdf.processMemoryFile("deskew", data.constData(), std::size_t(data.size()));
        QPDFPageDocumentHelper pages(pdf);
        const std::vector<QPDFPageObjectHelper> all = pages.getAllPages();
        for (int index = 0; index < int(all.size()); ++index) {
            const bool flat = flattened.count(index) > 0, turned = angles.count(index) > 0;
            if (!flat && !turned)
                continue;
            QPDFPageObjectHelper old = all[std::size_t(index)];
            const QPDFObjectHandle::Rectangle media = old.getMediaBox().getArrayAsRectangle();
            // Brings /Rotate, which may be negative, into 0 to 359: -90 becomes 270. At 90 or 270
            // the page is shown on its side, so width and height are swapped to the size a reader
            // sees.
            const int rotation = ((old.getAttribute("/Rotate", false).isInteger() ? old.getAttribute("/Rotate", false).getIntValueAsInt() : 0) % 360 + 360) % 360;
            double width = media.urx - media.llx, height = media.ury - media.lly;
            if (rotation % 180 != 0)
                std::swap(width, height);
            std::string content;
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            if (flat) {
                const QImage &image = flattened.at(index);
                // The page takes the sheet's proportions and keeps its old long side: a 2000 by
                // 1000 image on a 595 by 842 page gives 842 by 421.
                const double aspect = double(image.width()) / image.height(), longSide = std::max(width, height);
                width = aspect >= 1 ? longSide : aspect * longSide;
                height = aspect >= 1 ? longSide / aspect : longSide;
                const QByteArray jpeg = jpegOf(image);
                if (jpeg.isEmpty())
                    return std::nullopt;
                QPDFObjectHandle stream = pdf.newStream(std::string(jpeg.constData(), std::size_t(jpeg.size())));
                stream.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " + std::to_string(image.width())
                                                           + " /Height " + std::to_string(image.height())
                                                           + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>"));
                xobjects.replaceKey("/Im", stream);
                content = "q " + number(width) + " 0 0 " + number(height) + " 0 0 cm /Im Do Q\n";
            } else {
                QPDFObjectHandle form = old.getFormXObjectForPage(true);
                xobjects.replaceKey("/Fx", form);
                // Turns by the opposite of the measured angle about the page's centre. The last
                // two matrix numbers are the centre minus the turned centre: on 600 by 800 at 2
                // degrees about -13.78 and 10.71, which leaves (300, 400) in place. The page size
                // stays, so corners turned past its edge are cut off.
                const double radians = -angles.at(index) * std::numbers::pi / 180.0;
                const double c = std::cos(radians), s = std::sin(radians), cx = width / 2, cy = height / 2;
                content = "q " + number(c) + " " + number(s) + " " + number(-s) + " " + number(c) + " "
                        + number(cx - (cx * c - cy * s)) + " " + number(cy - (cx * s + cy * c)) + " cm\n";
                // The placement on a page without rotation keeps the form's
                // own matrix, which applies the old page's rotation.
                QPDFObjectHandle placeholder = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                    "<< /Type /Page /MediaBox " + rectangle(width, height) + " >>"));
                // The placeholder serves only to work out the placement; it is never added to the
                // page tree.
                content += QPDFPageObjectHelper(placeholder).placeFormXObject(form, "/Fx", QPDFObjectHandle::Rectangle(0, 0, width, height), false, true, true);
                content += "\nQ\n";
            }
            resources.replaceKey("/XObject", xobjects);
            // Gets no /Rotate: the rendered image and the form already include that turn, and it
            // would be applied twice.
            QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox " + rectangle(width, height) + " >>"));
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", pdf.newStream(content));
            // The old page marks the position, so the new one must go in before it is removed. One
            // in and one out keeps the later indices right.
            pages.addPageAt(QPDFPageObjectHelper(page), false, old);
            pages.removePage(old);
        }
        return written(pdf);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Returns the given bytes and an empty set when there is nothing to trim or when reading or
// writing fails, so a failed trim does not cost the straightening already done.
std::pair<QByteArray, std::set<int>> trim(const QByteArray &data, const PageContentBounds::Options &options, double dpi)
{
    const std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::fromData(data);
    if (!document)
        return {data, {}};
    const double scale = dpi / 72;
    std::map<int, QRectF> boxes;
    for (int index = 0; index < document->pageCount(); ++index) {
        const std::shared_ptr<SmartPDFPage> page = document->smartPage(index);
        // Rotated pages render turned: their content cannot be mapped back here.
        if (!page || page->rotation() % 360 != 0)
            continue;
        const std::optional<QImage> image = render(*page, dpi);
        if (!image)
            continue;
        const std::optional<QRectF> content = PageContentBounds::find(*image, options);
        if (!content)
            continue;
        const QRectF crop = page->cropBox();
        // Pixels to points, from the crop box's corner: at 120 dpi the scale is about 1.667, so
        // content 200 pixels in lies 120 points in.
        const QRectF mapped = QRectF(crop.x() + content->x() / scale, crop.y() + content->y() / scale, content->width() / scale,
                                     content->height() / scale)
                                  .intersected(crop);
        // Refuses a box of a point or less on either side, and one that saves at most 2 points
        // both ways: content 594 wide on a 595 wide page is no reason to crop.
        if (mapped.width() > 1 && mapped.height() > 1 && (crop.width() - mapped.width() > 2 || crop.height() - mapped.height() > 2))
            boxes[index] = mapped;
    }
    if (boxes.empty())
        return {data, {}};
    try {
        QPDF pdf;
        pdf.processMemoryFile("trim", data.constData(), std::size_t(data.size()));
        const std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(pdf).getAllPages();
        std::set<int> trimmed;
        for (const auto &[index, box] : boxes) {
            if (index >= int(all.size()))
                continue;
            QPDFObjectHandle page = all[std::size_t(index)].getObjectHandle();
            // y points up here, so top() is the lower edge and bottom() the upper one. Only the
            // crop box changes: what lies outside is hidden, not removed.
            page.replaceKey("/CropBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(box.left(), box.top(), box.right(), box.bottom())));
            trimmed.insert(index);
        }
        if (const std::optional<QByteArray> bytes = written(pdf))
            return {*bytes, trimmed};
    } catch (const std::exception &) {
    }
    return {data, {}};
}

} // namespace

int Result::changedPageCount() const
{
    return int(std::count_if(pages.begin(), pages.end(), [](const PageOutcome &page) { return page.isChanged(); }));
}

bool accepts(const PageSkewEstimate &estimate, const PageDeskew::Options &options)
{
    // The magnitude treats tilts to either side alike. A NaN angle or scatter fails the
    // comparisons and is refused.
    const double magnitude = std::abs(estimate.angleDegrees);
    return estimate.sampleCount >= options.minimumSamples && estimate.scatterDegrees <= options.maximumScatterDegrees
        && options.minimumAngleDegrees <= magnitude && magnitude <= options.maximumAngleDegrees;
}

std::variant<Result, Failure> process(const QByteArray &data, const Options &options, const Progress &progress,
                                      const PageDeskew::Detectors &detectors)
{
    const std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::fromData(data);
    if (!document)
        return Failure::notAPDF;
    const int count = document->pageCount();
    if (count < 1)
        return Failure::noPages;
    const auto segment = detectors.sheets ? detectors.sheets : &PageOutline::segment;
    const auto correct = detectors.correct ? detectors.correct : &PageOutline::corrected;
    TextBoxDetector &text = detectors.text ? *detectors.text : TextBoxDetector::shared();

    std::map<int, double> angles;
    std::map<int, QImage> flattened;
    for (int index = 0; index < count; ++index) {
        // Asked before any work on the page. Cancelling leaves no partial result, as nothing is
        // written until the loop has ended.
        if (progress && !progress(index, count))
            return Failure::cancelled;
        const std::shared_ptr<SmartPDFPage> page = document->smartPage(index);
        if (!page)
            continue;
        const std::optional<QImage> measured = render(*page, options.measureDPI);
        if (!measured)
            continue;
        // Only a page without text may be flattened, since the image replacing it carries none. If
        // a step in here fails, the page goes on to the tilt estimate.
        if (options.deskew.outline && page->string().trimmed().isEmpty()) {
            if (const std::optional<PageOutline::Found> found = PageOutline::accept(*measured, segment(*measured), *options.deskew.outline)) {
                if (const std::optional<QImage> large = render(*page, options.flattenDPI)) {
                    // The corners were found at measureDPI but the cut is made at flattenDPI: 300
                    // / 120 = 2.5 takes (100, 200) to (250, 500).
                    const double factor = options.flattenDPI / options.measureDPI;
                    const PageOutline::Quad quad{found->quad.topLeft * factor, found->quad.topRight * factor,
                                                 found->quad.bottomRight * factor, found->quad.bottomLeft * factor};
                    if (const std::optional<QImage> flat = correct(*large, quad)) {
                        flattened[index] = *flat;
                        continue;
                    }
                }
            }
        }
        const std::optional<PageSkewEstimate> estimate = PageSkewEstimator::estimate(*measured, text);
        if (estimate && accepts(*estimate, options.deskew))
            angles[index] = estimate->angleDegrees;
    }

    QByteArray bytes = data;
    if (!angles.empty() || !flattened.empty()) {
        const std::optional<QByteArray> rebuilt = rebuild(data, angles, flattened);
        if (!rebuilt)
            return Failure::cannotWrite;
        bytes = *rebuilt;
    }
    std::set<int> trimmed;
    if (options.trim)
        std::tie(bytes, trimmed) = trim(bytes, *options.trim, options.measureDPI);

    Result result{bytes, {}};
    for (int index = 0; index < count; ++index) {
        PageOutcome outcome{index, std::nullopt, flattened.count(index) > 0, trimmed.count(index) > 0};
        if (angles.count(index))
            outcome.angleDegrees = angles.at(index);
        result.pages.push_back(outcome);
    }
    // A Result therefore has at least one changed page; input that needs no work comes back as a
    // Failure, and the caller keeps its own bytes.
    if (result.changedPageCount() == 0)
        return Failure::nothingToDo;
    return result;
}

} // namespace kelvara::SmartPDFDeskew
