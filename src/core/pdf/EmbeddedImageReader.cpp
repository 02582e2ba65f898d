#include "core/pdf/EmbeddedImageReader.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/JpegDecoder.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>

#include <cmath>
#include <exception>
#include <limits>

namespace kelvara {

namespace {

// How deep colour spaces may refer to further colour spaces (an indexed
// space's base, an ICC profile's alternate). Also breaks reference loops.
constexpr int kMaxColorSpaceDepth = 4;

using Case = RawDecodingError::Case;

// Keeps the first `limit` bytes written to it and counts the rest, so a
// stream that inflates to far more than its image needs costs time but no
// memory.
class BoundedSink : public Pipeline
{
public:
    explicit BoundedSink(qint64 limit) : Pipeline("bounded sink", nullptr), m_limit(limit) {}

    void write(unsigned char const *data, size_t length) override
    {
        const qint64 room = m_limit - m_bytes.size();
        if (room > 0)
            m_bytes.append(reinterpret_cast<const char *>(data), qsizetype(std::min<qint64>(room, qint64(length))));
        m_total += qint64(length);
    }
    void finish() override {}

    const QByteArray &bytes() const { return m_bytes; }
    qint64 total() const { return m_total; }

private:
    qint64 m_limit;
    qint64 m_total = 0;
    QByteArray m_bytes;
};

QString nameText(QPDFObjectHandle name)
{
    return QString::fromStdString(name.getName()).mid(1);
}

// The "Filter" entry as names: one name gives a list of one, an array its
// names (other elements skipped), anything else nothing.
std::optional<QStringList> filterNames(QPDFObjectHandle dictionary)
{
    QPDFObjectHandle filter = dictionary.getKey("/Filter");
    if (filter.isName())
        return QStringList{nameText(filter)};
    if (!filter.isArray())
        return std::nullopt;
    QStringList names;
    for (QPDFObjectHandle element : filter.aitems()) {
        if (element.isName())
            names.append(nameText(element));
    }
    return names;
}

bool isEncodedFilter(const QString &name)
{
    return name == QLatin1String("DCTDecode") || name == QLatin1String("DCT") || name == QLatin1String("JPXDecode");
}

// The filters qpdf removes (at qpdf_dl_specialized).
bool isRemovableFilter(const QString &name)
{
    static const QStringList removable = {
        QStringLiteral("FlateDecode"),    QStringLiteral("Fl"),  QStringLiteral("LZWDecode"),
        QStringLiteral("LZW"),            QStringLiteral("ASCII85Decode"), QStringLiteral("A85"),
        QStringLiteral("ASCIIHexDecode"), QStringLiteral("AHx"), QStringLiteral("RunLengthDecode"),
        QStringLiteral("RL"),
    };
    return removable.contains(name);
}

// Pipes the stream's data with its filters removed into the sink; false
// when a filter cannot be removed or the data is damaged.
bool filteredData(QPDFObjectHandle stream, BoundedSink &sink)
{
    try {
        bool attempted = false;
        const bool ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true, false);
        const bool hasFilters = !stream.getDict().getKey("/Filter").isNull();
        return ok && (attempted || !hasFilters);
    } catch (const std::exception &) {
        return false;
    }
}

// A whole stream's filtered data, refused above `limit` bytes.
std::optional<QByteArray> wholeData(QPDFObjectHandle stream, qint64 limit)
{
    BoundedSink sink(limit);
    if (!filteredData(stream, sink) || sink.total() > limit)
        return std::nullopt;
    return sink.bytes();
}

std::optional<qint64> integerValue(QPDFObjectHandle object)
{
    if (!object.isInteger())
        return std::nullopt;
    return object.getIntValue();
}

// The numbers of an array (reals and integers; other elements skipped);
// nothing when the object is no array.
std::optional<QList<double>> numberArray(QPDFObjectHandle object)
{
    if (!object.isArray())
        return std::nullopt;
    QList<double> numbers;
    for (QPDFObjectHandle element : object.aitems()) {
        double value = 0;
        if (element.getValueAsNumber(value) && std::isfinite(value))
            numbers.append(value);
    }
    return numbers;
}

PdfColorSpace parseColorSpaceAt(QPDFObjectHandle object, int depth);

std::shared_ptr<const PdfColorSpace> parseNested(QPDFObjectHandle object, int depth)
{
    if (depth >= kMaxColorSpaceDepth)
        throw RawDecodingError(Case::corruptColorSpace);
    return std::make_shared<const PdfColorSpace>(parseColorSpaceAt(object, depth + 1));
}

PdfColorSpace indexedSpace(QPDFObjectHandle array, int depth)
{
    if (array.getArrayNItems() < 4)
        throw RawDecodingError(Case::corruptColorSpace);
    PdfColorSpace space;
    space.family = PdfColorSpace::Family::indexed;
    space.base = parseNested(array.getArrayItem(1), depth);
    if (space.base->family == PdfColorSpace::Family::indexed)
        throw RawDecodingError(Case::corruptColorSpace);
    const std::optional<qint64> highest = integerValue(array.getArrayItem(2));
    if (!highest || *highest < 0 || *highest > 255)
        throw RawDecodingError(Case::corruptColorSpace);
    space.highestIndex = int(*highest);
    QPDFObjectHandle lookup = array.getArrayItem(3);
    if (lookup.isString()) {
        space.lookup = QByteArray::fromStdString(lookup.getStringValue());
    } else if (lookup.isStream()) {
        std::optional<QByteArray> data = wholeData(lookup, EmbeddedImageReader::kMaxTableBytes);
        if (!data)
            throw RawDecodingError(Case::corruptColorSpace);
        space.lookup = *data;
    } else {
        throw RawDecodingError(Case::noLookupTable);
    }
    // The table must hold a colour for every index.
    if (space.lookup.size() < qsizetype(space.highestIndex + 1) * space.base->components())
        throw RawDecodingError(Case::corruptColorSpace);
    return space;
}

PdfColorSpace iccSpace(QPDFObjectHandle array, int depth)
{
    QPDFObjectHandle stream = array.getArrayNItems() >= 2 ? array.getArrayItem(1) : QPDFObjectHandle::newNull();
    if (!stream.isStream())
        throw RawDecodingError(Case::corruptColorSpace);
    QPDFObjectHandle dictionary = stream.getDict();
    const std::optional<qint64> components = integerValue(dictionary.getKey("/N"));
    if (!components || (*components != 1 && *components != 3 && *components != 4))
        throw RawDecodingError(Case::corruptColorSpace);
    PdfColorSpace space;
    space.family = PdfColorSpace::Family::iccBased;
    space.iccComponents = int(*components);
    if (dictionary.hasKey("/Alternate")) {
        space.alternate = parseNested(dictionary.getKey("/Alternate"), depth);
        if (space.alternate->components() != space.iccComponents)
            throw RawDecodingError(Case::corruptColorSpace);
    }
    std::optional<QByteArray> profile = wholeData(stream, EmbeddedImageReader::kMaxTableBytes);
    if (!profile)
        throw RawDecodingError(Case::corruptColorSpace);
    space.iccProfile = *profile;
    return space;
}

template<std::size_t N>
void copyNumbers(const std::optional<QList<double>> &numbers, std::array<double, N> &target)
{
    if (!numbers || numbers->size() < qsizetype(N))
        throw RawDecodingError(Case::corruptColorSpace);
    for (std::size_t i = 0; i < N; ++i)
        target[i] = numbers->at(qsizetype(i));
}

PdfColorSpace labSpace(QPDFObjectHandle array)
{
    QPDFObjectHandle dictionary = array.getArrayNItems() >= 2 ? array.getArrayItem(1) : QPDFObjectHandle::newNull();
    if (!dictionary.isDictionary() || !dictionary.hasKey("/WhitePoint"))
        throw RawDecodingError(Case::corruptColorSpace);
    PdfColorSpace space;
    space.family = PdfColorSpace::Family::lab;
    copyNumbers(numberArray(dictionary.getKey("/WhitePoint")), space.whitePoint);
    if (!(space.whitePoint[1] > 0))
        throw RawDecodingError(Case::corruptColorSpace);
    if (dictionary.hasKey("/BlackPoint"))
        copyNumbers(numberArray(dictionary.getKey("/BlackPoint")), space.blackPoint);
    if (dictionary.hasKey("/Range"))
        copyNumbers(numberArray(dictionary.getKey("/Range")), space.range);
    return space;
}

PdfColorSpace parseColorSpaceAt(QPDFObjectHandle object, int depth)
{
    if (object.isName()) {
        const std::string name = object.getName();
        PdfColorSpace space;
        if (name == "/DeviceGray")
            space.family = PdfColorSpace::Family::deviceGray;
        else if (name == "/DeviceRGB")
            space.family = PdfColorSpace::Family::deviceRGB;
        else if (name == "/DeviceCMYK")
            space.family = PdfColorSpace::Family::deviceCMYK;
        else
            throw RawDecodingError::unknownColorSpace(nameText(object));
        return space;
    }
    if (!object.isArray() || object.getArrayNItems() < 1 || !object.getArrayItem(0).isName())
        throw RawDecodingError(Case::corruptColorSpace);
    QPDFObjectHandle family = object.getArrayItem(0);
    const std::string name = family.getName();
    if (name == "/Indexed")
        return indexedSpace(object, depth);
    if (name == "/ICCBased")
        return iccSpace(object, depth);
    if (name == "/Lab")
        return labSpace(object);
    throw RawDecodingError::unknownColorSpace(nameText(family));
}

// Width × height, checked for sign and the pixel limit.
void checkPixels(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0 || width > EmbeddedImageReader::kMaxPixels
        || height > EmbeddedImageReader::kMaxPixels / width) {
        throw RawDecodingError(Case::cannotConstructImage);
    }
}

EmbeddedRawImage rawImage(QPDFObjectHandle stream)
{
    QPDFObjectHandle dictionary = stream.getDict();
    if (!dictionary.hasKey("/ColorSpace"))
        throw RawDecodingError::noColorSpace(filterNames(dictionary));
    EmbeddedRawImage image;
    image.colorSpace = EmbeddedImageReader::parseColorSpace(dictionary.getKey("/ColorSpace"));
    const std::optional<qint64> width = integerValue(dictionary.getKey("/Width"));
    const std::optional<qint64> height = integerValue(dictionary.getKey("/Height"));
    if (!width || !height)
        throw RawDecodingError(Case::cannotReadSize);
    const std::optional<qint64> bits = integerValue(dictionary.getKey("/BitsPerComponent"));
    if (!bits)
        throw RawDecodingError(Case::cannotReadBitsPerComponent);
    if (dictionary.hasKey("/Decode"))
        image.decode = numberArray(dictionary.getKey("/Decode")).value_or(QList<double>());

    checkPixels(*width, *height);
    const bool indexed = image.colorSpace.family == PdfColorSpace::Family::indexed;
    if (*bits != 1 && *bits != 2 && *bits != 4 && *bits != 8 && (*bits != 16 || indexed))
        throw RawDecodingError(Case::cannotConstructImage);
    const int components = image.colorSpace.components();
    if (dictionary.hasKey("/Decode") && image.decode.size() < 2 * components)
        throw RawDecodingError(Case::cannotConstructImage);
    // With the limits above these products stay far inside 64 bits.
    image.width = int(*width);
    image.height = int(*height);
    image.bitsPerComponent = int(*bits);
    image.bitsPerPixel = components * image.bitsPerComponent;
    image.bytesPerRow = qsizetype((*width * image.bitsPerPixel + 7) / 8);
    const qint64 needed = qint64(image.bytesPerRow) * *height;
    if (needed > std::numeric_limits<qsizetype>::max())
        throw RawDecodingError(Case::cannotConstructImage);

    const std::optional<QStringList> filters = filterNames(dictionary);
    for (const QString &filter : filters.value_or(QStringList())) {
        if (!isRemovableFilter(filter))
            throw PDFReadError(PDFReadError::Case::cannotCopyData);
    }
    BoundedSink data(needed);
    if (!filteredData(stream, data))
        throw PDFReadError(PDFReadError::Case::cannotCopyData);
    if (data.bytes().size() < needed)
        throw RawDecodingError(Case::cannotConstructImage);
    image.samples = data.bytes();
    return image;
}

// The JPEG or JPEG 2000 bytes: the stream's data with the filters before the
// last one removed.
QByteArray encodedBytes(QPDFObjectHandle stream, const QStringList &filters)
{
    try {
        if (filters.size() == 1) {
            std::shared_ptr<Buffer> raw = stream.getRawStreamData();
            return QByteArray(reinterpret_cast<const char *>(raw->getBuffer()), qsizetype(raw->getSize()));
        }
        for (qsizetype i = 0; i + 1 < filters.size(); ++i) {
            if (!isRemovableFilter(filters.at(i)))
                throw PDFReadError(PDFReadError::Case::cannotCopyData);
        }
        // A scratch stream with the same raw bytes and the leading filters
        // only; qpdf then removes those and leaves the JPEG encoded.
        QPDF scratch;
        scratch.emptyPDF();
        QPDFObjectHandle copy = QPDFObjectHandle::newStream(&scratch, stream.getRawStreamData());
        QPDFObjectHandle leading = QPDFObjectHandle::newArray();
        for (qsizetype i = 0; i + 1 < filters.size(); ++i)
            leading.appendItem(QPDFObjectHandle::newName(QString(QLatin1Char('/') + filters.at(i)).toStdString()));
        QPDFObjectHandle parameters = stream.getDict().getKey("/DecodeParms");
        QPDFObjectHandle leadingParameters = QPDFObjectHandle::newArray();
        for (qsizetype i = 0; i + 1 < filters.size(); ++i) {
            QPDFObjectHandle element =
                parameters.isArray() && i < parameters.getArrayNItems() ? parameters.getArrayItem(int(i)) : QPDFObjectHandle::newNull();
            leadingParameters.appendItem(element.isDictionary() ? element.shallowCopy() : QPDFObjectHandle::newNull());
        }
        copy.getDict().replaceKey("/Filter", leading);
        copy.getDict().replaceKey("/DecodeParms", leadingParameters);
        std::optional<QByteArray> bytes = wholeData(copy, EmbeddedImageReader::kMaxEncodedBytes);
        if (!bytes)
            throw PDFReadError(PDFReadError::Case::cannotCopyData);
        return *bytes;
    } catch (const PDFReadError &) {
        throw;
    } catch (const std::exception &) {
        throw PDFReadError(PDFReadError::Case::cannotCopyData);
    }
}

// A JPEG decoded and tagged with the PDF's colour space, when the colour
// space can describe its samples.
std::optional<EmbeddedRawImage> taggedJpeg(const QByteArray &bytes, const PdfColorSpace &space)
{
    if (space.family == PdfColorSpace::Family::indexed)
        return std::nullopt;
    std::optional<JpegSamples> jpeg = decodeJpeg(bytes, EmbeddedImageReader::kMaxPixels);
    if (!jpeg || jpeg->components != space.components())
        return std::nullopt;
    EmbeddedRawImage image;
    image.width = jpeg->width;
    image.height = jpeg->height;
    image.bitsPerComponent = 8;
    image.bitsPerPixel = 8 * jpeg->components;
    image.bytesPerRow = qsizetype(jpeg->width) * jpeg->components;
    image.colorSpace = space;
    image.samples = std::move(jpeg->samples);
    return image;
}

EmbeddedImage encodedImage(QPDFObjectHandle stream, const QStringList &filters)
{
    const QByteArray bytes = encodedBytes(stream, filters);
    std::optional<PdfColorSpace> space;
    try {
        QPDFObjectHandle dictionary = stream.getDict();
        if (dictionary.hasKey("/ColorSpace"))
            space = EmbeddedImageReader::parseColorSpace(dictionary.getKey("/ColorSpace"));
    } catch (const RawDecodingError &) {
        space.reset(); // counts as no colour space
    }
    if (space && filters.constLast() != QLatin1String("JPXDecode")) {
        if (std::optional<EmbeddedRawImage> image = taggedJpeg(bytes, *space))
            return EmbeddedImage{std::move(*image)};
    }
    return EmbeddedImage{bytes};
}

} // namespace

PdfColorSpace EmbeddedImageReader::parseColorSpace(QPDFObjectHandle object)
{
    try {
        return parseColorSpaceAt(object, 0);
    } catch (const RawDecodingError &) {
        throw;
    } catch (const std::exception &) {
        // qpdf failed to read an object the description refers to.
        throw RawDecodingError(Case::corruptColorSpace);
    }
}

std::optional<EmbeddedImage> EmbeddedImageReader::decodeImage(QPDFObjectHandle object)
{
    if (!object.isStream())
        return std::nullopt;
    QPDFObjectHandle dictionary = object.getDict();
    QPDFObjectHandle subtype = dictionary.getKey("/Subtype");
    if (!subtype.isName() || subtype.getName() != "/Image")
        return std::nullopt;
    const QStringList filters = filterNames(dictionary).value_or(QStringList());
    if (!filters.isEmpty() && isEncodedFilter(filters.constLast()))
        return encodedImage(object, filters);
    return EmbeddedImage{rawImage(object)};
}

void EmbeddedImageReader::extractImages(QPDFObjectHandle page, const EmbeddedImageExtractor &extractor)
{
    if (!page.isDictionary())
        throw PDFReadError(PDFReadError::Case::couldNotOpenPageDictionary);
    QPDFObjectHandle resources = page.getKey("/Resources");
    if (!resources.isDictionary())
        throw PDFReadError(PDFReadError::Case::couldNotReadResources);
    QPDFObjectHandle objects = resources.getKey("/XObject");
    if (!objects.isDictionary())
        return;
    for (const auto &[key, object] : objects.ditems()) {
        std::optional<EmbeddedImage> image;
        try {
            image = decodeImage(object);
        } catch (const RawDecodingError &error) {
            log.warning(QStringLiteral("Error ") + error.description());
        } catch (const PDFReadError &error) {
            log.warning(QStringLiteral("Error ") + error.description());
        } catch (const std::exception &error) {
            // qpdf could not read the object at all.
            log.warning(QStringLiteral("Error ") + QString::fromUtf8(error.what()));
        }
        if (image)
            extractor(*image, QString::fromStdString(key).mid(1));
    }
}

} // namespace kelvara
