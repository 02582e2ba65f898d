/*
 * Ties one page object of a shared PdfSource to the state kept beside it: rotation, watermark,
 * found text. The boxes and rotation are read once at construction, and setRotation() afterwards
 * changes the member, not the PDF object. Text extraction and rendering work on bytes: PdfWriter
 * writes the page as a PDF of its own, and PdfTextExtractor or QtPdf reads that back. Images and
 * annotations are taken from the qpdf objects directly, so each such access holds the source's
 * lock. Of the methods on an existing page, only addAnnotations() edits the page object.
 */
#include "core/pdf/SmartPDFPage.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/image/ImageHelpers.h"
#include "core/pdf/DrawInvisibleText.h"
#include "core/pdf/DrawWatermark.h"
#include "core/pdf/PdfCanvas.h"
#include "core/pdf/PdfEngine.h"
#include "core/pdf/PdfTextExtractor.h"
#include "core/pdf/PdfWriter.h"
#include "core/pdf/SmartPDFDocument.h"
#include "core/pdf/WrittenTextLayer.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>
#include <QScreen>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace kelvara {

namespace {

constexpr double kExtractedImageDpi = 300;

// Nothing for a missing key, a value that is no rectangle, or a box without a finite, positive
// area; callers supply the fallback.
std::optional<QRectF> boxOf(QPDFObjectHandle page, const char *key)
{
    QPDFObjectHandle array = page.getKey(key);
    if (!array.isRectangle())
        return std::nullopt;
    const QPDFObjectHandle::Rectangle r = array.getArrayAsRectangle();
    // User space has y growing upwards, so top() of this rectangle is the lower edge of the box
    // and bottom() the upper one.
    const QRectF rect = QRectF(QPointF(r.llx, r.lly), QPointF(r.urx, r.ury)).normalized();
    // The negated comparisons also reject NaN, which a plain `<= 0` test would let through.
    if (!(rect.width() > 0) || !(rect.height() > 0) || !std::isfinite(rect.width()) || !std::isfinite(rect.height()))
        return std::nullopt;
    return rect;
}

// Maps any angle into 0 ... 359. The remainder keeps the sign in C++, hence the added 360: -90
// gives -90, then 270, and 450 gives 90.
int normalizedRotation(qint64 degrees)
{
    return int(((degrees % 360) + 360) % 360);
}

// A page of `source` showing `image` (an XObject stream) as its content.
QPDFObjGen addImagePage(QPDF &qpdf, QPDFObjectHandle image, const QRectF &mediaBox, const QRectF &drawn)
{
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    // top() goes in as the lower y, matching how boxOf() reads a box.
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                     mediaBox.left(), mediaBox.top(), mediaBox.right(), mediaBox.bottom())));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle objects = QPDFObjectHandle::newDictionary();
    objects.replaceKey("/Im0", image);
    resources.replaceKey("/XObject", objects);
    page.replaceKey("/Resources", resources);
    // An image XObject is painted into the unit square, so the matrix carries its whole size and
    // position. An image of 300 × 200 points centred on a 612 × 792 page gives "q 300 0 0 200 156
    // 296 cm /Im0 Do Q".
    const QByteArray content = "q " + PdfCanvas::number(drawn.width()) + " 0 0 " + PdfCanvas::number(drawn.height())
                               + ' ' + PdfCanvas::number(drawn.x()) + ' ' + PdfCanvas::number(drawn.y())
                               + " cm /Im0 Do Q\n";
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&qpdf, content.toStdString()));
    // Only an indirect object has the id by which SmartPDFPage finds its page again in the source.
    QPDFObjectHandle indirect = qpdf.makeIndirectObject(page);
    QPDFPageDocumentHelper(qpdf).addPage(QPDFPageObjectHelper(indirect), false);
    return indirect.getObjGen();
}

// The image as an image XObject: JPEG bytes at the quality, or its samples
// (gray or RGB, transparency over white) compressed without loss.
QPDFObjectHandle imageDictionary(QPDFObjectHandle stream, int width, int height, int bits, const char *colorSpace)
{
    // The handle refers to the stream's own dictionary, so the keys set below land in the stream
    // that is returned.
    QPDFObjectHandle dictionary = stream.getDict();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bits));
    dictionary.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colorSpace));
    return stream;
}

// A 1-bit image (Format_Mono, index 1 white) as packed DeviceGray rows.
QPDFObjectHandle monoImageObject(QPDF &qpdf, const QImage &image)
{
    // PDF packs samples with the highest bit first, as Format_Mono does; Format_MonoLSB has to be
    // reordered.
    const QImage mono = image.convertToFormat(QImage::Format_Mono);
    // In DeviceGray a 1 bit is white. If the colour table has the lighter colour at index 0, the
    // bits must be inverted; a table with fewer than two colours counts as 1 = white.
    const bool oneIsWhite = mono.colorCount() < 2 || qGray(mono.color(1)) >= qGray(mono.color(0));
    // PDF rows end on a whole byte, QImage scan lines on a multiple of four: a row 10 pixels wide
    // has 2 bytes of data in a 4-byte line. Copying the full line would shear the picture.
    const qsizetype rowBytes = (qsizetype(mono.width()) + 7) / 8;
    QByteArray data;
    data.reserve(rowBytes * mono.height());
    for (int y = 0; y < mono.height(); ++y) {
        const char *row = reinterpret_cast<const char *>(mono.constScanLine(y));
        if (oneIsWhite) {
            data.append(row, rowBytes);
        } else {
            for (qsizetype i = 0; i < rowBytes; ++i)
                data.append(char(~row[i]));
        }
    }
    return imageDictionary(QPDFObjectHandle::newStream(&qpdf, data.toStdString()), mono.width(), mono.height(), 1,
                           "/DeviceGray");
}

// Picks the encoding in order: 1-bit images are packed as bits even when JPEG bytes are given,
// then given JPEG bytes are used unchanged, then a quality selects a new JPEG, and otherwise the
// plain samples are stored.
QPDFObjectHandle imageObject(QPDF &qpdf, const QImage &image, std::optional<double> quality,
                             const QByteArray &encodedJpeg = {})
{
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB)
        return monoImageObject(qpdf, image);
    if (!encodedJpeg.isEmpty()) {
        // The image decoded from these very bytes: gray JPEGs decode to 8-bit gray.
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf, encodedJpeg.toStdString());
        stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
        return imageDictionary(stream, image.width(), image.height(), 8,
                               image.format() == QImage::Format_Grayscale8 ? "/DeviceGray" : "/DeviceRGB");
    }
    // Judged by the pixels and not only by the format, so a colour-format image holding nothing
    // but grays takes one byte per pixel instead of three.
    const bool gray = image.isGrayscale();
    QImage flat(image.size(), gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // No soft mask is written, so transparency must be resolved here: half-transparent black over
    // white ends up as a mid gray.
    flat.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels of `flat` are read.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    QByteArray data;
    std::string filter;
    if (quality) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        // Maps 0 ... 1 to the writer's 0 ... 100: 0.85 becomes 85, and 1.4 is clamped to 100.
        writer.setQuality(int(std::lround(std::clamp(*quality, 0.0, 1.0) * 100)));
        writer.write(flat);
        filter = "/DCTDecode";
    } else {
        // Rows are copied without QImage's padding: 5 RGB pixels are 15 bytes in a 16-byte scan
        // line.
        const qsizetype rowBytes = qsizetype(flat.width()) * (gray ? 1 : 3);
        for (int y = 0; y < flat.height(); ++y)
            data.append(reinterpret_cast<const char *>(flat.constScanLine(y)), rowBytes);
    }
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf, data.toStdString());
    QPDFObjectHandle dictionary = stream.getDict();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(flat.width()));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(flat.height()));
    dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dictionary.replaceKey("/ColorSpace", QPDFObjectHandle::newName(gray ? "/DeviceGray" : "/DeviceRGB"));
    // Plain samples get no filter; naming one would make readers try to decode raw bytes.
    if (!filter.empty())
        dictionary.replaceKey("/Filter", QPDFObjectHandle::newName(filter));
    return stream;
}

// Sets the image's size in points so that its pixels count as 300 per inch, leaving the pixels
// alone: 2550 pixels become 2550 × 72 / 300 = 612 points.
QImage at300Dpi(QImage image)
{
    setImageSize(image, QSizeF(image.width() * 72.0 / kExtractedImageDpi, image.height() * 72.0 / kExtractedImageDpi));
    return image;
}

QString sizeText(QSizeF size)
{
    return QStringLiteral("(%1, %2)").arg(size.width()).arg(size.height());
}

} // namespace

// Copies the geometry out under the lock, so that the box and rotation getters need no lock later.
// An unusable media box becomes 612 × 792 points.
SmartPDFPage::SmartPDFPage(Key, std::shared_ptr<PdfSource> source, QPDFObjGen object)
    : m_source(std::move(source)), m_object(object)
{
    auto lock = m_source->lock();
    QPDFObjectHandle page = m_source->qpdf().getObject(m_object);
    m_mediaBox = boxOf(page, "/MediaBox").value_or(QRectF(0, 0, 612, 792));
    // The crop box is cut to the media box. One lying wholly outside it would leave nothing, and
    // the media box is taken instead.
    m_cropBox = boxOf(page, "/CropBox").value_or(m_mediaBox).intersected(m_mediaBox);
    if (m_cropBox.isEmpty())
        m_cropBox = m_mediaBox;
    QPDFObjectHandle rotate = page.getKey("/Rotate");
    // An angle that is no multiple of 90 is ignored and the rotation stays 0.
    if (rotate.isInteger() && rotate.getIntValue() % 90 == 0)
        m_rotation = normalizedRotation(rotate.getIntValue());
}

// Pages must be owned by a shared_ptr, because the writing methods call shared_from_this(). The
// private Key keeps outside code from constructing one any other way, while make_shared can still
// reach the constructor.
std::shared_ptr<SmartPDFPage> SmartPDFPage::fromSource(std::shared_ptr<PdfSource> source, QPDFObjGen object)
{
    return std::make_shared<SmartPDFPage>(Key(), std::move(source), object);
}

std::shared_ptr<SmartPDFPage> SmartPDFPage::make()
{
    std::shared_ptr<PdfSource> source = PdfSource::empty();
    QPDFObjGen object;
    {
        // Released at the end of this block, before fromSource(), whose constructor locks the
        // source itself.
        auto lock = source->lock();
        QPDF &qpdf = source->qpdf();
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>");
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&qpdf, std::string()));
        QPDFObjectHandle indirect = qpdf.makeIndirectObject(page);
        QPDFPageDocumentHelper(qpdf).addPage(QPDFPageObjectHelper(indirect), false);
        object = indirect.getObjGen();
    }
    return fromSource(std::move(source), object);
}

std::shared_ptr<SmartPDFPage> SmartPDFPage::fromImage(const QImage &image, const SmartPDFPageImageOptions &options,
                                                     const QByteArray &encodedJpeg)
{
    if (image.isNull())
        return nullptr;
    // Measured in points, so the image's resolution and not just its pixel count decides how large
    // it is drawn.
    const QSizeF imagePoints = imageSize(image);
    const QRectF mediaBox = options.mediaBox.value_or(QRectF(QPointF(0, 0), imagePoints)).normalized();
    // An empty box would give a scale of 0 and a page without area.
    if (!(mediaBox.width() > 0) || !(mediaBox.height() > 0))
        return nullptr;
    // The smaller ratio makes the whole image fit. An image of 1224 × 792 points in a 612 × 792
    // box has ratios 0.5 and 1, so it is drawn 612 × 396, with (792 - 396) / 2 = 198 points free
    // above and below.
    double scale = std::min(mediaBox.width() / imagePoints.width(), mediaBox.height() / imagePoints.height());
    // An image of 306 × 396 points in the same box would get scale 2; the cap keeps it at its own
    // size.
    if (!options.upscaleIfSmaller)
        scale = std::min(scale, 1.0);
    const QSizeF drawnSize = imagePoints * scale;
    const QRectF drawn(mediaBox.x() + (mediaBox.width() - drawnSize.width()) / 2,
                       mediaBox.y() + (mediaBox.height() - drawnSize.height()) / 2, drawnSize.width(),
                       drawnSize.height());
    std::shared_ptr<PdfSource> source = PdfSource::empty();
    QPDFObjGen object;
    {
        auto lock = source->lock();
        QPDF &qpdf = source->qpdf();
        object = addImagePage(qpdf, imageObject(qpdf, image, options.compressionQuality, encodedJpeg),
                              mediaBox, drawn);
    }
    std::shared_ptr<SmartPDFPage> page = fromSource(std::move(source), object);
    page->setRotation(options.rotation);
    return page;
}

// Other angles are ignored and the former rotation stays. Negative ones are wrapped, so -90 is
// stored as 270.
void SmartPDFPage::setRotation(int degrees)
{
    if (degrees % 90 == 0)
        m_rotation = normalizedRotation(degrees);
}

std::vector<SmartPDFAnnotation> SmartPDFPage::annotations() const
{
    std::vector<SmartPDFAnnotation> result;
    auto lock = m_source->lock();
    QPDFObjectHandle annotations = m_source->qpdf().getObject(m_object).getKey("/Annots");
    if (!annotations.isArray())
        return result;
    for (QPDFObjectHandle annotation : annotations.aitems()) {
        // An annotation is remembered by its object id, which a dictionary written directly into
        // the array does not have; such entries are skipped.
        if (annotation.isIndirect() && annotation.isDictionary())
            result.push_back({m_source, annotation.getObjGen()});
    }
    return result;
}

void SmartPDFPage::addAnnotations(const std::vector<SmartPDFAnnotation> &annotations, const QTransform &transform)
{
    if (annotations.empty())
        return;
    // Both types list the six numbers in the PDF order a b c d e f, so they carry over without
    // transposing.
    const QPDFMatrix matrix(transform.m11(), transform.m12(), transform.m21(), transform.m22(), transform.dx(),
                            transform.dy());
    auto lock = m_source->lock();
    QPDF &qpdf = m_source->qpdf();
    QPDFObjectHandle page = qpdf.getObject(m_object);
    QPDFObjectHandle list = page.getKey("/Annots");
    if (!list.isArray())
        list = QPDFObjectHandle::newArray();
    QPDFAcroFormDocumentHelper form(qpdf);
    // The annotations of one source are copied together, so that a popup
    // and its parent stay linked.
    std::vector<std::shared_ptr<PdfSource>> sources;
    // Lists each foreign source once, in order of first appearance. Annotations without a source,
    // or from this page's own, are not copied; the latter also avoids locking the same source
    // twice below.
    for (const SmartPDFAnnotation &annotation : annotations) {
        if (annotation.source && annotation.source != m_source
            && std::find(sources.cbegin(), sources.cend(), annotation.source) == sources.cend())
            sources.push_back(annotation.source);
    }
    for (const std::shared_ptr<PdfSource> &source : sources) {
        try {
            auto sourceLock = source->lock();
            QPDF &from = source->qpdf();
            QPDFObjectHandle old = QPDFObjectHandle::newArray();
            for (const SmartPDFAnnotation &annotation : annotations) {
                if (annotation.source != source)
                    continue;
                QPDFObjectHandle object = from.getObject(annotation.object);
                // An id that no longer leads to a dictionary is passed over.
                if (object.isDictionary())
                    old.appendItem(object);
            }
            QPDFAcroFormDocumentHelper fromForm(from);
            std::vector<QPDFObjectHandle> copies;
            std::vector<QPDFObjectHandle> fields;
            std::set<QPDFObjGen> oldFields;
            // Given the other document and its form, qpdf copies the annotations across, applies
            // the matrix, and returns the copies and their new form fields separately. `oldFields`
            // is needed only for the call.
            form.transformAnnotations(old, copies, fields, oldFields, matrix, &from, &fromForm);
            for (QPDFObjectHandle copy : copies) {
                // /P names the page an annotation belongs to, so it must point to the new one.
                copy.replaceKey("/P", page);
                list.appendItem(copy);
            }
            // Two sources may use the same field name; renaming keeps equally named fields from
            // merging into one.
            form.addAndRenameFormFields(fields);
        } catch (const std::exception &error) {
            // A failure costs only this source's annotations; the loop goes on with the next.
            log.warning(QStringLiteral("#pdf Could not copy the annotations of a page: ") + QString::fromUtf8(error.what()));
        }
    }
    // Avoids giving the page an empty /Annots when nothing was copied.
    if (list.getArrayNItems() > 0)
        page.replaceKey("/Annots", list);
}

// Written without layers, so that neither the watermark nor the invisible text is read back as
// page content. An empty string when the page cannot be written.
QString SmartPDFPage::string() const
{
    const std::optional<QByteArray> bytes =
        PdfWriter::write({std::const_pointer_cast<SmartPDFPage>(shared_from_this())}, std::nullopt, {.drawLayers = false});
    if (!bytes)
        return {};
    return PdfTextExtractor(*bytes).text(0);
}

std::shared_ptr<SmartPDFDocument> SmartPDFPage::singlePageDocument()
{
    std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::make();
    document->insertPage(shared_from_this(), 0);
    return document;
}

// Leaves out the id and the rotation: clone() sets the rotation itself, and withoutTextLayer()
// gets it from the written page.
void SmartPDFPage::copyOverlaysTo(SmartPDFPage &copy) const
{
    copy.watermarkText = watermarkText;
    copy.watermarkForegroundColor = watermarkForegroundColor;
    copy.watermarkBackgroundColor = watermarkBackgroundColor;
    copy.textRotation = textRotation;
    copy.foundPage = foundPage;
}

std::shared_ptr<SmartPDFPage> SmartPDFPage::clone() const
{
    auto copy = std::make_shared<SmartPDFPage>(Key(), m_source, m_object);
    // The constructor has read the rotation stored in the PDF, which setRotation() may have
    // replaced since.
    copy->m_rotation = m_rotation;
    copyOverlaysTo(*copy);
    return copy;
}

std::shared_ptr<SmartPDFPage> SmartPDFPage::withoutTextLayer() const
{
    {
        // Looks for a layer first, which spares pages without one the write and reload. The lock
        // ends with the block, before the writer runs.
        auto lock = m_source->lock();
        if (!WrittenTextLayer::find(m_source->qpdf().getObject(m_object)))
            return nullptr;
    }
    // Streams as stored: the page may come from anywhere.
    const std::optional<QByteArray> bytes =
        PdfWriter::write({std::const_pointer_cast<SmartPDFPage>(shared_from_this())}, std::nullopt,
                         {.drawLayers = false, .decodeStreams = false, .removeTextLayers = true});
    // A failed write, load or page lookup each lead to a null copy and so to a null result.
    const std::shared_ptr<SmartPDFDocument> document = bytes ? SmartPDFDocument::fromData(*bytes) : nullptr;
    std::shared_ptr<SmartPDFPage> copy = document ? document->smartPage(0) : nullptr;
    if (!copy)
        return nullptr;
    copyOverlaysTo(*copy);
    return copy;
}

QImage SmartPDFPage::thumbnail72DPI(QSizeF size) const
{
    // Without a GUI application or a screen, as in a command-line tool, the scale stays 1.
    double scale = 1;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    const QSize pixels = size.toSize();
    if (pixels.isEmpty())
        return {};
    // A crafted page size must not make us allocate gigabytes.
    if (qint64(pixels.width()) * pixels.height() > kMaxRenderPixels) {
        log.warning(QStringLiteral("#pdf Page rendering of %1 x %2 pixels refused").arg(pixels.width()).arg(pixels.height()));
        return {};
    }
    QImage thumbnail(pixels, QImage::Format_RGB32);
    // The background stays visible beside a page of other proportions, and is all there is to see
    // if the page cannot be written or loaded.
    thumbnail.fill(Qt::white);
    const std::optional<QByteArray> bytes =
        PdfWriter::write({std::const_pointer_cast<SmartPDFPage>(shared_from_this())}, std::nullopt,
                         {.drawLayers = true, .debugLayers = mxIsDebug(), .mediaBoxAsCropBox = true});
    if (bytes) {
        // Declared before the document, so that it is destroyed after it: QPdfDocument reads from
        // the buffer without owning it.
        QBuffer buffer;
        buffer.setData(*bytes);
        buffer.open(QIODevice::ReadOnly);
        keepPdfEngineStarted();
        QPdfDocument document;
        document.load(&buffer);
        if (document.status() == QPdfDocument::Status::Ready && document.pageCount() > 0) {
            // The page keeps its proportions: 612 × 792 points in 200 × 200 pixels becomes 155 ×
            // 200, drawn 22 pixels from the left.
            const QSize fitted = document.pagePointSize(0).scaled(QSizeF(pixels), Qt::KeepAspectRatio).toSize();
            QPdfDocumentRenderOptions renderOptions;
            renderOptions.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
            QImage rendered = document.render(0, fitted, renderOptions);
            // Rendered for a screen of this scale, the pixels are 72 × scale dpi.
            setImageSize(rendered, QSizeF(rendered.size()) / scale);
            const double dpi = smartDPI(rendered);
            if (dpi != 72 * scale)
                log.warning(QStringLiteral("Thumbnail with unexpected DPI: %1 scale=%2").arg(dpi).arg(scale));
            QPainter painter(&thumbnail);
            painter.drawImage((pixels.width() - rendered.width()) / 2, (pixels.height() - rendered.height()) / 2,
                              rendered);
        }
    }
    // One point per pixel, that is 72 dpi, whatever the screen's scale.
    setImageSize(thumbnail, QSizeF(pixels));
    return thumbnail;
}

// Uses the same conditions as drawLayers(), so the two must change together. An empty watermark
// counts as none, a found page without items as a layer.
bool SmartPDFPage::hasLayers() const
{
    return foundPage || (watermarkText && !watermarkText->isEmpty());
}

// QTransform applies the call made last to a point first, so read it upwards: centre to the
// origin, stretch, turn, move back. With a 600 × 800 box and 90 degrees, the layer is stretched to
// 800 × 600, and the turn makes it 600 × 800 again. The box needs a positive width and height, as
// both are divisors.
QTransform SmartPDFPage::textLayerTransform(const QRectF &box, qint64 textRotation)
{
    QTransform transform;
    const qint64 r = textRotation % 360;
    if (r == 0)
        return transform;
    transform.translate(box.center().x(), box.center().y());
    transform.rotateRadians(double(r) * std::numbers::pi / 180);
    // A half turn already fits the box and needs no stretching.
    if (r % 180 != 0)
        transform.scale(box.height() / box.width(), box.width() / box.height());
    transform.translate(-box.center().x(), -box.center().y());
    return transform;
}

void SmartPDFPage::drawLayers(PdfCanvas &context, bool debug) const
{
    const QRectF box = m_mediaBox;
    // Saving and restoring confines the text layer's turn to the found text; the watermark is
    // drawn unturned.
    context.saveGraphicsState();
    if (textRotation % 360 != 0)
        context.concat(textLayerTransform(box, textRotation));
    if (foundPage)
        mxDrawInvisibleText(*foundPage, box, context, false, debug);
    context.restoreGraphicsState();

    if (watermarkText && !watermarkText->isEmpty()) {
        context.saveGraphicsState();
        mxDrawWatermark(*watermarkText, box, context, false);
        context.restoreGraphicsState();
    }
}

SmartFoundPage SmartPDFPage::extractFoundWords() const
{
    const std::optional<QByteArray> bytes =
        PdfWriter::write({std::const_pointer_cast<SmartPDFPage>(shared_from_this())}, std::nullopt, {.drawLayers = false});
    if (!bytes) {
        SmartFoundPage empty = kelvara::foundPage(foundSize(m_mediaBox.width(), m_mediaBox.height()));
        // An empty list rather than an absent one lets callers go through the items without a
        // check.
        empty.items = QList<SmartFoundItem>();
        return empty;
    }
    return PdfTextExtractor(*bytes).words(0, m_mediaBox);
}

SmartFoundPage SmartPDFPage::extractFoundPage() const
{
    const std::optional<QByteArray> bytes =
        PdfWriter::write({std::const_pointer_cast<SmartPDFPage>(shared_from_this())}, std::nullopt, {.drawLayers = false});
    std::optional<SmartFoundPage> lines;
    if (bytes)
        lines = PdfTextExtractor(*bytes).lines(0, m_mediaBox);
    // Chooses only the wording of the debug messages; it does not stop the extraction.
    const bool protectedDocument = m_source->isEncrypted() || !m_source->allowsCopying();
    // Reached when the page could not be written or the extractor returned no lines; the caller
    // still gets a page of the media box's size.
    if (!lines) {
        if (mxIsDebug()) {
            log.debug(protectedDocument
                          ? QStringLiteral("#pdf extractFoundPage: selection returned nil - PDF is protected or does not allow copying")
                          : QStringLiteral("#pdf extractFoundPage: selection(for: pageBox) returned nil - this may indicate "
                                           "PDF compatibility issues on ")
                                + QSysInfo::prettyProductName());
        }
        SmartFoundPage empty = kelvara::foundPage(foundSize(m_mediaBox.width(), m_mediaBox.height()));
        empty.items = QList<SmartFoundItem>();
        return empty;
    }
    if (mxIsDebug() && lines->items->isEmpty()) {
        log.debug(protectedDocument
                      ? QStringLiteral("#pdf extractFoundPage: No words extracted - PDF is protected or does not allow copying text")
                      : QStringLiteral("#pdf extractFoundPage: No words extracted - page may be image-based or have encoding issues"));
    }
    return *lines;
}

void SmartPDFPage::extractImages(const EmbeddedImageExtractor &extractor) const
{
    EmbeddedImageReader reader;
    extractImages(reader, extractor);
}

// Lists the entries without decoding them. The lock is released on return, so callers take it
// again for each readEntry(). Exceptions from qpdf and a null page object both surface as
// couldNotGetPageReference.
std::vector<EmbeddedImageEntry> SmartPDFPage::imageEntries() const
{
    auto lock = m_source->lock();
    QPDFObjectHandle page;
    try {
        page = m_source->qpdf().getObject(m_object);
    } catch (const std::exception &) {
        throw PDFReadError(PDFReadError::Case::couldNotGetPageReference);
    }
    if (!page.isInitialized() || page.isNull())
        throw PDFReadError(PDFReadError::Case::couldNotGetPageReference);
    return EmbeddedImageReader::imageEntries(page);
}

void SmartPDFPage::extractImages(EmbeddedImageReader &reader, const EmbeddedImageExtractor &extractor) const
{
    // Each image is decoded under the source's lock and handed out after
    // it, so that the extractor may use the page again, and one at a time,
    // so that no more than one of them is held here.
    for (const EmbeddedImageEntry &entry : imageEntries()) {
        std::optional<EmbeddedImage> image;
        {
            auto lock = m_source->lock();
            image = reader.readEntry(entry);
        }
        // An entry the reader gives no image for is skipped, not reported.
        if (image)
            extractor(*image, entry.name);
    }
}

// Goes backwards and stops at the first entry that can be read, so with three entries and an
// unreadable last one, the second is returned and the first never decoded.
std::optional<EmbeddedImage> SmartPDFPage::lastImage(EmbeddedImageReader &reader) const
{
    const std::vector<EmbeddedImageEntry> entries = imageEntries();
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        auto lock = m_source->lock();
        if (std::optional<EmbeddedImage> image = reader.readEntry(*entry))
            return image;
    }
    return std::nullopt;
}

QList<QImage> SmartPDFPage::extractEmbeddedImages() const
{
    QList<QImage> images;
    try {
        extractImages([&images](const EmbeddedImage &embedded, const QString &) {
            if (embedded.isRaw()) {
                QImage image = at300Dpi(embedded.raw().toImage());
                if (image.isNull())
                    return;
                log.debug(QStringLiteral("extractEmbeddedImages raw pixels=") + sizeText(image.size())
                          + QStringLiteral(" size=") + sizeText(imageSize(image)) + QStringLiteral(" dpi=")
                          + QString::number(smartDPI(image)));
                images.append(image);
                return;
            }
            QImage decoded = QImage::fromData(embedded.jpg());
            if (decoded.isNull())
                return;
            // Replaces whatever density the JPEG declares, so raw and JPEG images come out at the
            // same 300 dpi.
            QImage image = at300Dpi(decoded);
            log.debug(QStringLiteral("extractEmbeddedImages jpg pixels=") + sizeText(decoded.size())
                      + QStringLiteral(" size=") + sizeText(imageSize(image)) + QStringLiteral(" dpi=")
                      + QString::number(smartDPI(image)));
            images.append(image);
        });
    } catch (const PDFReadError &error) {
        // Images gathered before the error are still returned.
        log.warning(QStringLiteral("Error ") + error.description());
    }
    return images;
}

} // namespace kelvara
