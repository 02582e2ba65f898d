/*
 * Turns the unpacked samples of a PDF image into a QImage and gives the two error types their log
 * text. toImage() relies on isConsistent() having passed, because its loops index the sample rows
 * and the decode array without further checks. From there each row gets its own SampleReader, the
 * decode ranges scale the raw numbers, and the colour space makes RGB of them, through a table
 * worked out beforehand where few values are possible.
 */
#include "core/pdf/EmbeddedImage.h"

#include <QColorSpace>

#include <array>

namespace kelvara {

namespace {

// Reads the samples of one row, component by component.
class SampleReader
{
public:
    SampleReader(const uchar *row, int bits) : m_row(row), m_bits(bits) {}

    // Depths below 8 divide a byte evenly, so a sample does not straddle two bytes, and the first
    // one sits in the high bits. At 4 bits the second sample has m_bit 4: byte 0, shift 8 − 4 − 4
    // = 0, mask 15. There is no end check; the caller must stop at the row's last sample.
    quint32 next()
    {
        if (m_bits == 8)
            return m_row[m_index++];
        if (m_bits == 16) {
            const quint32 value = (quint32(m_row[m_index]) << 8) | m_row[m_index + 1];
            m_index += 2;
            return value;
        }
        const int byte = int(m_bit / 8);
        const int shift = 8 - m_bits - int(m_bit % 8);
        m_bit += m_bits;
        return (m_row[byte] >> shift) & ((1u << m_bits) - 1);
    }

private:
    const uchar *m_row;
    int m_bits;
    qsizetype m_bit = 0;
    qsizetype m_index = 0;
};

struct DecodeRanges
{
    std::array<double, 4> low{};
    std::array<double, 4> scale{};
};

// A raw sample s stands for low + s × scale. An 8-bit decode pair of 1 and 0 gives low 1 and scale
// −1/255, so sample 0 becomes 1 and sample 255 becomes 0, which inverts the component.
DecodeRanges decodeRanges(const EmbeddedRawImage &image, int components)
{
    DecodeRanges ranges;
    const double maxSample = double((1u << image.bitsPerComponent) - 1);
    for (int i = 0; i < components; ++i) {
        const auto [low, high] = image.decode.size() >= 2 * components
                                     ? std::pair{image.decode.at(2 * i), image.decode.at(2 * i + 1)}
                                     : image.colorSpace.defaultDecode(i, image.bitsPerComponent);
        ranges.low[i] = low;
        ranges.scale[i] = (high - low) / maxSample;
    }
    return ranges;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QImage EmbeddedRawImage::toImage() const
{
    if (!isConsistent())
        return {};
    const int components = colorSpace.components();
    const bool gray = colorSpace.isGray();
    QImage image(width, height, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const DecodeRanges ranges = decodeRanges(*this, components);
    // An image of one component in at most 8 bits (indexed, or a scan's
    // gray) has at most 256 colours: make them once.
    std::vector<QRgb> palette;
    if (colorSpace.family == PdfColorSpace::Family::indexed || (components == 1 && bitsPerComponent <= 8)) {
        // One entry for each value the depth can express, so a sample cannot index past the end: 4
        // bits give 16 entries and samples 0 to 15.
        for (quint32 sample = 0; sample < (1u << bitsPerComponent); ++sample) {
            std::array<double, 4> value{};
            value[0] = ranges.low[0] + sample * ranges.scale[0];
            const auto rgb = colorSpace.toRgb(value.data());
            palette.push_back(qRgb(rgb[0], rgb[1], rgb[2]));
        }
    }
    const auto *data = reinterpret_cast<const uchar *>(samples.constData());
    std::array<double, 4> values{};
    for (int y = 0; y < height; ++y) {
        // Rows start on a whole byte, so each gets a fresh reader and the unused bits at the end
        // of the row before are skipped. A row of 10 one-bit samples takes 2 bytes and leaves 6
        // bits unread.
        SampleReader reader(data + y * bytesPerRow, bitsPerComponent);
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            if (!palette.empty()) {
                const QRgb colour = palette[reader.next()];
                if (gray)
                    line[x] = uchar(qRed(colour));
                else
                    reinterpret_cast<QRgb *>(line)[x] = colour;
                continue;
            }
            for (int c = 0; c < components; ++c)
                values[c] = ranges.low[c] + reader.next() * ranges.scale[c];
            const auto rgb = colorSpace.toRgb(values.data());
            if (gray)
                line[x] = rgb[0];
            else
                reinterpret_cast<QRgb *>(line)[x] = qRgb(rgb[0], rgb[1], rgb[2]);
        }
    }
    // setColorSpace() labels the image and leaves its pixels as they are. A profile for one or
    // four components would not describe the RGB values written above, and an invalid one leaves
    // the image untagged.
    if (colorSpace.family == PdfColorSpace::Family::iccBased && components == 3) {
        const QColorSpace profile = QColorSpace::fromIccProfile(colorSpace.iccProfile);
        if (profile.isValid())
            image.setColorSpace(profile);
    }
    return image;
}

bool EmbeddedRawImage::isConsistent() const
{
    const int components = colorSpace.components();
    const bool indexed = colorSpace.family == PdfColorSpace::Family::indexed;
    const bool knownDepth = bitsPerComponent == 1 || bitsPerComponent == 2 || bitsPerComponent == 4
                            || bitsPerComponent == 8 || (bitsPerComponent == 16 && !indexed);
    // Must come first: with width and components at least 1, the row check below lets no
    // bytesPerRow under 1 through, so the division after it cannot be by zero.
    if (width <= 0 || height <= 0 || components < 1 || components > 4 || !knownDepth)
        return false;
    if (bytesPerRow < (qsizetype(width) * components * bitsPerComponent + 7) / 8)
        return false;
    // Divided instead of multiplied, so that a large height times bytesPerRow cannot overflow.
    if (samples.size() / bytesPerRow < height)
        return false;
    if (!decode.isEmpty() && decode.size() < 2 * components)
        return false;
    if (indexed && (!colorSpace.base || colorSpace.highestIndex < 0 || colorSpace.highestIndex > 255
                    || colorSpace.lookup.size() < (colorSpace.highestIndex + 1) * colorSpace.base->components()))
        return false;
    return true;
}

QString PDFReadError::description() const
{
    switch (m_case) {
    case Case::couldNotGetPageReference:
        return QStringLiteral("couldNotGetPageReference");
    case Case::couldNotOpenPageDictionary:
        return QStringLiteral("couldNotOpenPageDictionary");
    case Case::couldNotReadResources:
        return QStringLiteral("couldNotReadResources");
    case Case::cannotCopyData:
        return QStringLiteral("cannotCopyData");
    }
    return {};
}

RawDecodingError RawDecodingError::noColorSpace(std::optional<QStringList> filters)
{
    RawDecodingError error(Case::noColorSpace);
    error.m_filters = std::move(filters);
    return error;
}

RawDecodingError RawDecodingError::unknownColorSpace(QString name)
{
    RawDecodingError error(Case::unknownColorSpace);
    error.m_name = std::move(name);
    return error;
}

QString RawDecodingError::description() const
{
    switch (m_case) {
    case Case::noColorSpace: {
        // An absent list prints as nil and an empty one as [], so the log tells a missing or
        // unusable Filter entry from an array that names nothing.
        if (!m_filters)
            return QStringLiteral("noColorSpace(nil)");
        QStringList names;
        for (const QString &filter : *m_filters)
            names.append(quoted(filter));
        return QStringLiteral("noColorSpace([") + names.join(QStringLiteral(", ")) + QStringLiteral("])");
    }
    case Case::unknownColorSpace:
        return QStringLiteral("unknownColorSpace(") + quoted(m_name) + QLatin1Char(')');
    case Case::cannotConstructImage:
        return QStringLiteral("cannotConstructImage");
    case Case::cannotReadSize:
        return QStringLiteral("cannotReadSize");
    case Case::cannotReadBitsPerComponent:
        return QStringLiteral("cannotReadBitsPerComponent");
    case Case::corruptColorSpace:
        return QStringLiteral("corruptColorSpace");
    case Case::noLookupTable:
        return QStringLiteral("noLookupTable");
    case Case::exceedsBudget:
        return QStringLiteral("exceedsBudget");
    }
    return {};
}

} // namespace kelvara
