/*
 * Walks the pages of a PDF and swaps the image streams they draw for smaller JPEG ones. For each
 * page, DrawnSizes reads the content operators and records how large each name is drawn; those
 * names are then matched with the entries EmbeddedImageReader lists for the page. A matching image
 * passes isCandidate and decoded, is resampled when its drawn resolution exceeds the limit, and is
 * encoded again. Streams and their dictionaries are changed in place inside one QPDF, which is
 * written to memory at the end. An exception that reaches the outer handler discards the whole
 * result.
 */
#include "core/pdf/PdfImageRecompressor.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/image/ImageHelpers.h"
#include "core/pdf/EmbeddedImageReader.h"
#include "core/pdf/PageImages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QImageReader>

#include <array>
#include <cmath>
#include <map>
#include <set>

namespace kelvara::PdfImageRecompressor {

namespace {

using Matrix = std::array<double, 6>;

// The product m times n for row vectors, so a point goes through m first and n second; the
// constant third column 0, 0, 1 is left out. The order matters: scaling by 2 and then moving by 10
// takes x = 3 to 16, the reverse takes it to 26.
Matrix multiply(const Matrix &m, const Matrix &n)
{
    return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
            m[2] * n[1] + m[3] * n[3],        m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// Follows q, Q and cm through a page's content and records, for every name
// drawn with Do, the largest size in points it is drawn at.
class DrawnSizes : public QPDFObjectHandle::ParserCallbacks
{
public:
    // Names without their slash.
    std::map<std::string, std::pair<double, double>> sizes;

    using QPDFObjectHandle::ParserCallbacks::handleObject;
    void handleObject(QPDFObjectHandle object, size_t, size_t) override
    {
        // Operands come before their operator in a content stream, so they are gathered until it
        // arrives. The cap bounds memory on malformed content and still tells six operands from
        // more.
        if (!object.isOperator()) {
            if (m_operands.size() < 16)
                m_operands.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "q" && m_stack.size() < 64) {
            m_stack.push_back(m_ctm);
        } else if (op == "Q" && !m_stack.empty()) {
            m_ctm = m_stack.back();
            m_stack.pop_back();
        } else if (op == "cm" && m_operands.size() == 6) {
            Matrix m{};
            // One operand that is no number voids the whole cm and leaves the current matrix as it
            // was.
            bool numeric = true;
            for (size_t i = 0; i < 6; ++i) {
                numeric = numeric && m_operands[i].isNumber();
                if (numeric)
                    m[i] = m_operands[i].getNumericValue();
            }
            // The new matrix goes on the left, because cm acts on coordinates before the
            // transformation already in force.
            if (numeric)
                m_ctm = multiply(m, m_ctm);
        } else if (op == "Do" && m_operands.size() == 1 && m_operands[0].isName()) {
            // An image fills the unit square, so its drawn sides are the lengths of the two axis
            // vectors, whatever the rotation. After "0 200 -100 0 50 50 cm" the width is hypot(0,
            // 200) = 200 and the height hypot(-100, 0) = 100.
            const double width = std::hypot(m_ctm[0], m_ctm[1]);
            const double height = std::hypot(m_ctm[2], m_ctm[3]);
            auto &size = sizes[m_operands[0].getName().substr(1)];
            // Width and height grow separately: drawings of 100 by 50 and 40 by 80 leave 100 by
            // 80.
            size.first = std::max(size.first, width);
            size.second = std::max(size.second, height);
        }
        m_operands.clear();
    }
    void handleEOF() override {}

private:
    Matrix m_ctm{1, 0, 0, 1, 0, 0};
    std::vector<Matrix> m_stack;
    std::vector<QPDFObjectHandle> m_operands;
};

bool isName(QPDFObjectHandle object, const char *name)
{
    return object.isName() && object.getName() == name;
}

// The filter of a stream when it is a single one (a name or a one-name
// array), else "".
std::string singleFilter(QPDFObjectHandle dictionary)
{
    QPDFObjectHandle filter = dictionary.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    return filter.isName() ? filter.getName() : std::string();
}

// Images kept as they are: masks, colour-key masks, 1-bit images, JPEG 2000
// and the fax and JBIG2 codecs, four-component JPEGs.
bool isCandidate(QPDFObjectHandle stream)
{
    QPDFObjectHandle dictionary = stream.getDict();
    if (!isName(dictionary.getKey("/Subtype"), "/Image"))
        return false;
    if (dictionary.getKey("/ImageMask").isBool() && dictionary.getKey("/ImageMask").getBoolValue())
        return false;
    // An array here lists ranges of exact sample values, which lossy JPEG coding would shift.
    if (dictionary.getKey("/Mask").isArray())
        return false;
    QPDFObjectHandle bits = dictionary.getKey("/BitsPerComponent");
    if (!bits.isInteger() || bits.getIntValue() < 2)
        return false;
    const std::string filter = singleFilter(dictionary);
    if (filter == "/JPXDecode" || filter == "/CCITTFaxDecode" || filter == "/JBIG2Decode")
        return false;
    if (filter == "/DCTDecode") {
        // The space must be one of two plain names. An array, such as an ICC-based space, fails
        // both tests, so that JPEG stays as it is.
        QPDFObjectHandle space = dictionary.getKey("/ColorSpace");
        const bool gray = isName(space, "/DeviceGray");
        const bool rgb = isName(space, "/DeviceRGB");
        return gray || rgb;
    }
    return true;
}

QImage decoded(const EmbeddedImage &image)
{
    if (image.isRaw())
        return image.raw().toImage();
    QByteArray bytes = image.jpg();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

} // namespace

std::optional<QByteArray> recompress(const QByteArray &pdf, int dpi, double quality)
{
    if (dpi <= 0)
        return std::nullopt;
    try {
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        qpdf.processMemoryFile("recompress", pdf.constData(), size_t(pdf.size()));
        EmbeddedImageReader reader;
        std::set<QPDFObjGen> done;
        qsizetype replaced = 0;
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
            DrawnSizes drawn;
            page.parseContents(&drawn);
            std::vector<EmbeddedImageEntry> entries;
            try {
                entries = EmbeddedImageReader::imageEntries(page.getObjectHandle());
            } catch (const PDFReadError &) {
                continue;
            }
            for (const EmbeddedImageEntry &entry : entries) {
                QPDFObjectHandle stream = entry.object;
                if (!stream.isStream() || !stream.isIndirect() || done.count(stream.getObjGen()))
                    continue;
                const auto size = drawn.sizes.find(entry.name.toStdString());
                if (size == drawn.sizes.end() || !isCandidate(stream))
                    continue;
                const std::optional<EmbeddedImage> image = reader.readEntry(entry);
                if (!image)
                    continue;
                QImage pixels = decoded(*image);
                if (pixels.isNull())
                    continue;
                done.insert(stream.getObjGen());
                // Shown at its drawn size, the image has this resolution;
                // resampled down to the dpi when it is finer.
                const QSizeF points(std::max(size->second.first, 1.0), std::max(size->second.second, 1.0));
                // At least one point per side keeps a degenerate matrix from giving a zero size.
                // An image 1200 pixels wide and drawn 288 points wide has 1200 * 72 / 288 = 300
                // dpi.
                setImageSize(pixels, points);
                if (smartDPI(pixels) > dpi)
                    pixels = PageImages::smartImageTransform(pixels, dpi);
                // Asked after resampling, so the answer describes the pixels being encoded; the
                // /ColorSpace written below has to agree with the components in the JPEG.
                const bool gray = pixels.isGrayscale();
                if (gray && pixels.format() != QImage::Format_Grayscale8)
                    pixels = pixels.convertToFormat(QImage::Format_Grayscale8);
                const QByteArray jpeg = smartDataForJPG(pixels, std::max(quality, 0.01));
                QPDFObjectHandle dictionary = stream.getDict();
                // The raw size is that of the data as stored, still encoded, so two compressed
                // sizes are compared.
                const size_t before = stream.getRawStreamData()->getSize();
                if (jpeg.isEmpty() || size_t(jpeg.size()) >= before)
                    continue;
                // The null drops the old /DecodeParms, which described the former filter. The keys
                // below must follow the new data, or a viewer would read the samples with wrong
                // dimensions or depth.
                stream.replaceStreamData(jpeg.toStdString(), QPDFObjectHandle::newName("/DCTDecode"),
                                         QPDFObjectHandle::newNull());
                dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(pixels.width()));
                dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(pixels.height()));
                dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
                dictionary.replaceKey("/ColorSpace", QPDFObjectHandle::newName(gray ? "/DeviceGray" : "/DeviceRGB"));
                dictionary.removeKey("/Decode");
                ++replaced;
            }
        }
        log.debug(QStringLiteral("#pdf recompressed %1 images").arg(replaced));
        QPDFWriter writer(qpdf);
        writer.setOutputMemory();
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setStreamDataMode(qpdf_s_compress);
        // The file ID is derived from the content rather than from the time, so it does not vary
        // between runs on equal input.
        writer.setDeterministicID(true);
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("#pdf image recompression failed: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

} // namespace kelvara::PdfImageRecompressor
