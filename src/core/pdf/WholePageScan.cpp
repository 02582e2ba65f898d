/*
 * Recognises a page that consists of one upright image filling its media box, and returns that
 * image as a bitmap with the page's size and rotation. The page content is parsed first, then the
 * image's dictionary is checked, and the pixels are decoded last, so most refusals cost little.
 * The qpdf objects are read under the source's lock, while decoding happens after it is released.
 * A page that fails a check gives nothing, so callers need another way to handle it.
 */
#include "core/pdf/WholePageScan.h"

#include "core/image/ImageHelpers.h"
#include "core/pdf/ContentOperators.h"
#include "core/pdf/EmbeddedImageReader.h"
#include "core/pdf/JpegDecoder.h"
#include "core/pdf/PdfSource.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kelvara::WholePageScan {

namespace {

using ScanMatrix = std::array<double, 6>;

// Follows a page's content and notes its one image drawing; any operator
// other than q, Q, cm and Do, or a second Do, makes it no scan.
class SoleDrawing : public ContentOperators
{
public:
    std::string name; // with its slash
    // The matrix in force at the drawing. It maps the unit square, which an image fills in PDF,
    // onto the page.
    ScanMatrix placement{};
    int draws = 0;

private:
    void handleOperator(const std::string &op, std::vector<QPDFObjectHandle> &operands) override
    {
        // Saving deeper than 64 levels falls through to the last branch and makes the page no
        // scan, which bounds the stack.
        if (op == "q" && operands.empty() && m_stack.size() < 64) {
            m_stack.push_back(m_ctm);
        } else if (op == "Q" && operands.empty() && !m_stack.empty()) {
            m_ctm = m_stack.back();
            m_stack.pop_back();
        } else if (op == "cm" && operands.size() == 6) {
            // Read completely before m_ctm changes; an operand that is no number rejects the page
            // and leaves the matrix alone.
            ScanMatrix m{};
            for (size_t i = 0; i < 6; ++i) {
                if (!operands[i].isNumber()) {
                    other = true;
                    return;
                }
                m[i] = operands[i].getNumericValue();
            }
            // The new matrix applies first and the earlier one after it. With a scale of 2 in
            // force, a move by 10, 20 ends as a move by 20, 40. The products are computed from the
            // old m_ctm before the assignment.
            m_ctm = {m[0] * m_ctm[0] + m[1] * m_ctm[2],
                     m[0] * m_ctm[1] + m[1] * m_ctm[3],
                     m[2] * m_ctm[0] + m[3] * m_ctm[2],
                     m[2] * m_ctm[1] + m[3] * m_ctm[3],
                     m[4] * m_ctm[0] + m[5] * m_ctm[2] + m_ctm[4],
                     m[4] * m_ctm[1] + m[5] * m_ctm[3] + m_ctm[5]};
        } else if (op == "Do" && operands.size() == 1 && operands[0].isName()) {
            ++draws;
            name = operands[0].getName();
            placement = m_ctm;
        } else {
            // Text, paths, clipping or a graphics state could change what is seen, so the image
            // alone would no longer stand for the page.
            other = true;
        }
    }

    ScanMatrix m_ctm{1, 0, 0, 1, 0, 0};
    std::vector<ScanMatrix> m_stack;
};

// The image runs from (m[4], m[5]) to that point plus (m[0], m[3]); positive scales exclude
// mirroring. top() is the smaller y, which is the lower edge in PDF coordinates. On a box of 595
// by 842, a width of 594.6 passes and 594.4 does not.
bool coversUpright(const ScanMatrix &m, const QRectF &box)
{
    constexpr double slack = 0.5; // points
    return m[1] == 0 && m[2] == 0 && m[0] > 0 && m[3] > 0 && std::abs(m[4] - box.left()) <= slack
           && std::abs(m[5] - box.top()) <= slack && std::abs(m[4] + m[0] - box.right()) <= slack
           && std::abs(m[5] + m[3] - box.bottom()) <= slack;
}

// The type is tested first, so a missing key, which qpdf returns as a null object, counts as
// false.
bool isTrue(QPDFObjectHandle object)
{
    return object.isBool() && object.getBoolValue();
}

// A plain image: no mask of any kind, no decode array on JPEG bytes, JPEG
// only in gray or RGB.
bool isPlainImage(QPDFObjectHandle stream)
{
    if (!stream.isStream())
        return false;
    QPDFObjectHandle dictionary = stream.getDict();
    QPDFObjectHandle subtype = dictionary.getKey("/Subtype");
    // For the soft mask and mask keys, presence alone refuses the image, whatever their value.
    if (!subtype.isName() || subtype.getName() != "/Image" || isTrue(dictionary.getKey("/ImageMask"))
        || dictionary.hasKey("/SMask") || dictionary.hasKey("/Mask") || dictionary.hasKey("/SMaskInData"))
        return false;
    return true;
}

// The JPEG bytes as an image, when their components fit gray or RGB.
QImage jpegImage(const QByteArray &bytes, qint64 maxPixels)
{
    const std::optional<JpegSamples> samples = decodeJpeg(bytes, maxPixels);
    // One component is gray and three are RGB; four, as in CMYK, are refused.
    if (!samples || (samples->components != 1 && samples->components != 3))
        return {};
    QImage image(samples->width, samples->height,
                 samples->components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull())
        return {};
    // The samples are packed, while QImage pads each line to 4 bytes, so rows are copied one by
    // one. Five RGB pixels take 15 bytes in the samples and 16 in the image.
    const qsizetype rowBytes = qsizetype(samples->width) * samples->components;
    for (int y = 0; y < samples->height; ++y)
        std::memcpy(image.scanLine(y), samples->samples.constData() + y * rowBytes, size_t(rowBytes));
    return image;
}

} // namespace

std::optional<QImage> image(const SmartPDFPage &page, qint64 maxPixels)
{
    const QRectF box = page.mediaBox().normalized();
    std::optional<EmbeddedImage> embedded;
    bool jpegGray = false;
    {
        auto lock = page.source()->lock();
        try {
            QPDFObjectHandle object = page.source()->qpdf().getObject(page.pageObject());
            SoleDrawing drawing;
            QPDFPageObjectHelper(object).parseContents(&drawing);
            if (drawing.other || drawing.draws != 1 || !coversUpright(drawing.placement, box))
                return std::nullopt;
            QPDFObjectHandle objects = object.getKey("/Resources").getKey("/XObject");
            if (!objects.isDictionary() || !objects.hasKey(drawing.name))
                return std::nullopt;
            QPDFObjectHandle stream = objects.getKey(drawing.name);
            if (!isPlainImage(stream))
                return std::nullopt;
            QPDFObjectHandle dictionary = stream.getDict();
            QPDFObjectHandle width = dictionary.getKey("/Width");
            QPDFObjectHandle height = dictionary.getKey("/Height");
            // Checked against the declared size, before the reader is asked for the image.
            if (!width.isInteger() || !height.isInteger() || width.getIntValue() <= 0 || height.getIntValue() <= 0
                || width.getIntValue() * height.getIntValue() > maxPixels)
                return std::nullopt;
            EmbeddedImageReader reader;
            // The resource dictionary uses the name with its slash; the reader is given it
            // without.
            embedded = reader.readEntry({QString::fromStdString(drawing.name.substr(1)), stream});
            if (embedded && !embedded->isRaw()) {
                QPDFObjectHandle space = dictionary.getKey("/ColorSpace");
                const bool gray = space.isName() && space.getName() == "/DeviceGray";
                const bool rgb = space.isName() && space.getName() == "/DeviceRGB";
                // The JPEG bytes are decoded here without the dictionary, so a colour space other
                // than plain gray or RGB, or a decode array, would be lost and give wrong colours.
                if ((!gray && !rgb) || dictionary.hasKey("/Decode"))
                    return std::nullopt;
                jpegGray = gray;
            }
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    if (!embedded)
        return std::nullopt;
    QImage image = embedded->isRaw() ? embedded->raw().toImage() : jpegImage(embedded->jpg(), maxPixels);
    // The JPEG must agree with its dictionary: one component declared as DeviceRGB, or three as
    // DeviceGray, is refused. Raw images skip this comparison.
    if (image.isNull() || (!embedded->isRaw() && jpegGray != (image.format() == QImage::Format_Grayscale8)))
        return std::nullopt;
    // The box is the unrotated one, so the size is set before the page rotation is applied.
    setImageSize(image, box.size());
    return smartImageWithRotation(image, page.rotation());
}

} // namespace kelvara::WholePageScan
