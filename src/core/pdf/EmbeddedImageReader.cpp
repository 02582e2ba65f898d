/*
 * Lists the XObjects of a page and decodes the images among them, either to plain samples or to
 * the bytes of a JPEG or JPEG 2000 file. readEntry() looks an object up in the reader's cache and
 * on a miss lets EmbeddedImageDecoding pick the route by the stream's last filter. Stream data
 * passes through pipeData() into a BoundedSink whose capacity respects the shared budget; bytes
 * are charged on decoding, pixels on each handing out. Failures travel as exceptions, are cached
 * beside the results and end in readEntry() as a log line, while a page that cannot be read throws
 * to the caller.
 */
#include "core/pdf/EmbeddedImageReader.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/JpegDecoder.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>

#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

namespace kelvara {

namespace {

// How deep colour spaces may refer to further colour spaces (an indexed
// space's base, an ICC profile's alternate). Also breaks reference loops.
constexpr int kMaxColorSpaceDepth = 4;

using Case = RawDecodingError::Case;

// Thrown by BoundedSink into qpdf's pipeline to end a decode.
class SinkFull : public std::runtime_error
{
public:
    SinkFull() : std::runtime_error("bounded sink full") {}
};

// Keeps the first `capacity` bytes a stream decodes to and ends the decode
// when more comes (its exception unwinds qpdf's pipeline), so a stream that
// inflates to far more than is wanted costs neither memory nor time.
class BoundedSink : public Pipeline
{
public:
    // With `reserve` the capacity is taken at once: for data whose size is
    // known and already within the budget, so it is never copied to grow.
    explicit BoundedSink(qint64 capacity, bool reserve = false)
        : Pipeline("bounded sink", nullptr), m_capacity(std::max<qint64>(capacity, 0))
    {
        if (reserve)
            m_bytes.reserve(qsizetype(m_capacity));
    }

    // Data of exactly the capacity is complete; one byte more is an overflow. With a capacity of
    // 10 and 8 bytes held, a write of 2 fills the sink quietly, while a write of 5 keeps 2 and
    // throws.
    void write(unsigned char const *data, size_t length) override
    {
        // Cannot go below zero, since no write appends more than the room left; a negative value
        // would turn into a huge size_t here.
        const auto room = size_t(m_capacity - m_bytes.size());
        const size_t taken = std::min(room, length);
        if (taken > 0)
            m_bytes.append(reinterpret_cast<const char *>(data), qsizetype(taken));
        if (length > room) {
            // Set before the throw, because pipeData() goes by this flag: the exception itself may
            // be caught inside qpdf and come back as a plain failure.
            m_overflowed = true;
            throw SinkFull();
        }
    }
    void finish() override {}

    const QByteArray &bytes() const { return m_bytes; }
    qint64 size() const { return m_bytes.size(); }
    // More came than the capacity holds.
    bool overflowed() const { return m_overflowed; }

private:
    qint64 m_capacity;
    bool m_overflowed = false;
    QByteArray m_bytes;
};

QString nameText(QPDFObjectHandle name)
{
    // qpdf keeps the leading slash in a name, so "/FlateDecode" becomes "FlateDecode".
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
    // Asked about the last filter of a stream, the one still in place once the others are removed.
    // A match sends the object to encodedImage() instead of rawImage().
    return name == QLatin1String("DCTDecode") || name == QLatin1String("DCT") || name == QLatin1String("JPXDecode");
}

// The filters qpdf removes (at qpdf_dl_specialized).
bool isRemovableFilter(const QString &name)
{
    // A filter outside this list, such as CCITTFaxDecode, makes rawImage() give up with
    // cannotCopyData, as does a leading one in encodedBytes(). Both the full names and the short
    // forms are listed because names are compared as written.
    static const QStringList removable = {
        QStringLiteral("FlateDecode"),    QStringLiteral("Fl"),  QStringLiteral("LZWDecode"),
        QStringLiteral("LZW"),            QStringLiteral("ASCII85Decode"), QStringLiteral("A85"),
        QStringLiteral("ASCIIHexDecode"), QStringLiteral("AHx"), QStringLiteral("RunLengthDecode"),
        QStringLiteral("RL"),
    };
    return removable.contains(name);
}

enum class Piped {
    complete, // all of the data, filters removed
    stopped,  // the sink filled up and ended the decode
    failed,   // a filter cannot be removed, or the data is damaged
};

// Pipes the stream's data into the sink with its filters removed (none at
// qpdf_dl_none).
Piped pipeData(QPDFObjectHandle stream, BoundedSink &sink, qpdf_stream_decode_level_e level)
{
    try {
        if (level != qpdf_dl_none && !stream.getDict().getKey("/Filter").isNull()) {
            // Asked first: qpdf forgets that it filtered when a decode
            // fails, and a stream it cannot filter would come out still
            // encoded.
            bool filterable = false;
            // With no pipeline qpdf only reports whether it can remove the filters and writes
            // nothing. The two flags after the level silence its warnings and say that no retry
            // will follow.
            stream.pipeStreamData(nullptr, &filterable, 0, level, true, false);
            if (!filterable)
                return Piped::failed;
        }
    } catch (const std::exception &) {
        return Piped::failed;
    }
    bool ok = false;
    try {
        ok = stream.pipeStreamData(&sink, nullptr, 0, level, true, false);
    } catch (const std::exception &) {
        // qpdf passes on what a pipeline throws for data it holds in memory.
        ok = false;
    }
    // Checked before ok, because a full sink makes the decode look failed as well. Whatever
    // arrived before a stop or a failure stays in the sink, so the callers can still charge it to
    // the budget.
    if (sink.overflowed())
        return Piped::stopped;
    return ok ? Piped::complete : Piped::failed;
}

std::optional<qint64> integerValue(QPDFObjectHandle object)
{
    // A missing dictionary key arrives here as a null object and gives nothing, and so does a real
    // number such as 8.0.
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
        // Skipped elements close up: an array of 1, a name and 2 yields the two numbers 1 and 2.
        // The result can thus be shorter than the array, and callers have to check its size.
        if (element.getValueAsNumber(value) && std::isfinite(value))
            numbers.append(value);
    }
    return numbers;
}

// Takes the first N numbers and ignores the rest. An absent or too short list throws before target
// is touched, so a default in target is replaced whole or not at all.
template<std::size_t N>
void copyNumbers(const std::optional<QList<double>> &numbers, std::array<double, N> &target)
{
    if (!numbers || numbers->size() < qsizetype(N))
        throw RawDecodingError(Case::corruptColorSpace);
    for (std::size_t i = 0; i < N; ++i)
        target[i] = numbers->at(qsizetype(i));
}

// WhitePoint is required and its middle value must be above zero. BlackPoint and Range may be
// missing, which leaves the defaults of PdfColorSpace, but an entry that is present and too short
// is an error and does not fall back to them.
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

// Width × height, checked for sign and the pixel limit.
void checkPixels(qint64 width, qint64 height)
{
    // The height is compared with a quotient so that no product can overflow, and the test for
    // width <= 0 has to precede the division. With a limit of 100 and a width of 30 the quotient
    // is 3: height 3 passes with 90 pixels, height 4 would make 120 and is refused.
    if (width <= 0 || height <= 0 || width > EmbeddedImageReader::kMaxPixels
        || height > EmbeddedImageReader::kMaxPixels / width) {
        throw RawDecodingError(Case::cannotConstructImage);
    }
}

// The pixels a caller gets out of encoded image bytes: the size in a JPEG's
// header, else the size the dictionary gives; 0 when neither says.
qint64 encodedPixels(const QByteArray &bytes, const QStringList &filters, QPDFObjectHandle dictionary)
{
    // constLast() needs a list that is not empty; decode() takes this route only when there is a
    // last filter. JPEG 2000 bytes skip the header check and go straight to the dictionary's size.
    if (filters.constLast() != QLatin1String("JPXDecode")) {
        if (const std::optional<qint64> pixels = jpegPixels(bytes); pixels && *pixels > 0)
            return *pixels;
    }
    const std::optional<qint64> width = integerValue(dictionary.getKey("/Width"));
    const std::optional<qint64> height = integerValue(dictionary.getKey("/Height"));
    if (!width || !height || *width <= 0 || *height <= 0)
        return 0;
    // Beyond the per-image limit both are refused alike.
    if (*width > EmbeddedImageReader::kMaxPixels || *height > EmbeddedImageReader::kMaxPixels / *width)
        return EmbeddedImageReader::kMaxPixels + 1;
    // The division above has bounded this product by kMaxPixels, so it cannot overflow.
    return *width * *height;
}

} // namespace

// Decodes image objects for one reader, drawing on its budget and filling
// its stream cache. Lives for one object.
class EmbeddedImageDecoding
{
public:
    // Holds references, so bytes spent here reduce the reader's own budget at once, and the reader
    // must outlive this object.
    explicit EmbeddedImageDecoding(EmbeddedImageReader &reader) : m_reader(reader), m_budget(reader.m_budget) {}

    // The object's image, or why there is none; never throws.
    EmbeddedImageReader::DecodedImage decode(QPDFObjectHandle object);

private:
    PdfColorSpace colorSpace(QPDFObjectHandle object);
    PdfColorSpace colorSpaceAt(QPDFObjectHandle object, int depth);
    std::shared_ptr<const PdfColorSpace> nested(QPDFObjectHandle object, int depth);
    PdfColorSpace indexedSpace(QPDFObjectHandle array, int depth);
    PdfColorSpace iccSpace(QPDFObjectHandle array, int depth);
    QByteArray tableBytes(QPDFObjectHandle stream);
    QByteArray readTable(QPDFObjectHandle stream);

    EmbeddedRawImage rawImage(QPDFObjectHandle stream);
    QByteArray encodedBytes(QPDFObjectHandle stream, const QStringList &filters);
    std::optional<EmbeddedRawImage> taggedJpeg(const QByteArray &bytes, const PdfColorSpace &space, qint64 pixels);
    EmbeddedImageReader::DecodedImage encodedImage(QPDFObjectHandle stream, const QStringList &filters);

    EmbeddedImageReader &m_reader;
    EmbeddedImageBudget &m_budget;
};

PdfColorSpace EmbeddedImageDecoding::colorSpace(QPDFObjectHandle object)
{
    // The entry point for a colour space, at depth 0. Below it errors of qpdf may surface at any
    // nested object; they become corruptColorSpace here. RawDecodingError is a std::exception too,
    // so its handler has to stand first or its case would be lost.
    try {
        return colorSpaceAt(object, 0);
    } catch (const RawDecodingError &) {
        throw;
    } catch (const std::exception &) {
        // qpdf failed to read an object the description refers to.
        throw RawDecodingError(Case::corruptColorSpace);
    }
}

// Depth counts the references followed so far. A profile whose alternate leads back to itself gets
// through this check at depths 0, 1, 2 and 3 and is refused at 4, which ends the loop. Both kinds
// of nested space must come through here to keep that bound.
std::shared_ptr<const PdfColorSpace> EmbeddedImageDecoding::nested(QPDFObjectHandle object, int depth)
{
    if (depth >= kMaxColorSpaceDepth)
        throw RawDecodingError(Case::corruptColorSpace);
    return std::make_shared<const PdfColorSpace>(colorSpaceAt(object, depth + 1));
}

// Reads a lookup table or profile once per indirect object and answers later requests from the
// reader's cache. Images that share a profile therefore pay for its bytes once.
QByteArray EmbeddedImageDecoding::tableBytes(QPDFObjectHandle stream)
{
    const QPDFObjGen key = stream.getObjGen();
    auto found = m_reader.m_tables.find(key);
    // Direct objects all carry the same object number and generation, zero and zero. They would be
    // taken for one another in the cache, so they are read afresh and not stored.
    if (found == m_reader.m_tables.end() || !key.isIndirect()) {
        EmbeddedImageReader::DecodedTable table;
        try {
            table.bytes = readTable(stream);
        } catch (...) {
            // A failure is stored like a result, so a damaged table that several images name is
            // inflated and charged once and raises the same error for each of them.
            table.error = std::current_exception();
        }
        if (!key.isIndirect()) {
            if (table.error)
                std::rethrow_exception(table.error);
            return table.bytes;
        }
        found = m_reader.m_tables.emplace(key, std::move(table)).first;
    }
    if (found->second.error)
        std::rethrow_exception(found->second.error);
    return found->second.bytes;
}

QByteArray EmbeddedImageDecoding::readTable(QPDFObjectHandle stream)
{
    // The smaller limit wins, and a stop is blamed on whichever it was. If tables may take 100
    // bytes and the budget has 40 left, a stop at 40 is exceedsBudget; with 500 left, a stop at
    // 100 is corruptColorSpace.
    const qint64 capacity = std::min(EmbeddedImageReader::kMaxTableBytes, m_budget.remainingBytes());
    BoundedSink sink(capacity);
    const Piped piped = pipeData(stream, sink, qpdf_dl_specialized);
    // Charged before the outcome is looked at, since a stopped or failed decode has cost its bytes
    // too.
    m_budget.spendBytes(sink.size());
    switch (piped) {
    case Piped::complete:
        return sink.bytes();
    case Piped::stopped:
        throw RawDecodingError(capacity < EmbeddedImageReader::kMaxTableBytes ? Case::exceedsBudget : Case::corruptColorSpace);
    case Piped::failed:
        break;
    }
    throw RawDecodingError(Case::corruptColorSpace);
}

// The array holds the family name, the base space, the highest index and the table. The base is
// resolved first because its component count decides how long the table must be.
PdfColorSpace EmbeddedImageDecoding::indexedSpace(QPDFObjectHandle array, int depth)
{
    if (array.getArrayNItems() < 4)
        throw RawDecodingError(Case::corruptColorSpace);
    PdfColorSpace space;
    space.family = PdfColorSpace::Family::indexed;
    space.base = nested(array.getArrayItem(1), depth);
    if (space.base->family == PdfColorSpace::Family::indexed)
        throw RawDecodingError(Case::corruptColorSpace);
    const std::optional<qint64> highest = integerValue(array.getArrayItem(2));
    if (!highest || *highest < 0 || *highest > 255)
        throw RawDecodingError(Case::corruptColorSpace);
    // Fits an int after the range check. An index limit of 15 over a base of three components asks
    // for 16 × 3 = 48 table bytes below; a longer table is accepted.
    space.highestIndex = int(*highest);
    QPDFObjectHandle lookup = array.getArrayItem(3);
    if (lookup.isString())
        space.lookup = QByteArray::fromStdString(lookup.getStringValue());
    else if (lookup.isStream())
        space.lookup = tableBytes(lookup);
    else
        throw RawDecodingError(Case::noLookupTable);
    // The table must hold a colour for every index.
    if (space.lookup.size() < qsizetype(space.highestIndex + 1) * space.base->components())
        throw RawDecodingError(Case::corruptColorSpace);
    return space;
}

// The component count N is required and must be 1, 3 or 4. An alternate space is optional, but
// when given it has to have the same number of components, as the samples are laid out for N.
PdfColorSpace EmbeddedImageDecoding::iccSpace(QPDFObjectHandle array, int depth)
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
        space.alternate = nested(dictionary.getKey("/Alternate"), depth);
        if (space.alternate->components() != space.iccComponents)
            throw RawDecodingError(Case::corruptColorSpace);
    }
    // Read last, so that a description refused above spends none of the budget on inflating its
    // profile.
    space.iccProfile = tableBytes(stream);
    return space;
}

// A bare name has to be one of the three device spaces, and anything else has to be an array that
// starts with its family name. An unfamiliar name gives unknownColorSpace with that name, whereas
// an object of another shape gives corruptColorSpace. Depth is passed on to the families that can
// nest; Lab cannot.
PdfColorSpace EmbeddedImageDecoding::colorSpaceAt(QPDFObjectHandle object, int depth)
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

// Settles everything the dictionary can tell before any sample is inflated: colour space, size,
// depth, decode array, filters, then budget. The order also decides which error is reported when
// several apply. Pixels are merely checked here; readEntry() spends them.
EmbeddedRawImage EmbeddedImageDecoding::rawImage(QPDFObjectHandle stream)
{
    QPDFObjectHandle dictionary = stream.getDict();
    if (!dictionary.hasKey("/ColorSpace"))
        throw RawDecodingError::noColorSpace(filterNames(dictionary));
    EmbeddedRawImage image;
    image.colorSpace = colorSpace(dictionary.getKey("/ColorSpace"));
    const std::optional<qint64> width = integerValue(dictionary.getKey("/Width"));
    const std::optional<qint64> height = integerValue(dictionary.getKey("/Height"));
    if (!width || !height)
        throw RawDecodingError(Case::cannotReadSize);
    const std::optional<qint64> bits = integerValue(dictionary.getKey("/BitsPerComponent"));
    if (!bits)
        throw RawDecodingError(Case::cannotReadBitsPerComponent);
    // An entry that is no array becomes an empty list, which the size check further down refuses.
    // Without the entry the list is empty too, but that check is skipped and the colour space's
    // default ranges apply.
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
    // Rounded up to whole bytes: 5 samples of 2 bits are 10 bits, (10 + 7) / 8 = 2 bytes.
    image.bytesPerRow = qsizetype((*width * image.bitsPerPixel + 7) / 8);
    // Computed in 64 bits; the comparison below matters where qsizetype has 32 bits, because the
    // sink could not hold more than that.
    const qint64 needed = qint64(image.bytesPerRow) * *height;
    if (needed > std::numeric_limits<qsizetype>::max())
        throw RawDecodingError(Case::cannotConstructImage);

    const std::optional<QStringList> filters = filterNames(dictionary);
    for (const QString &filter : filters.value_or(QStringList())) {
        if (!isRemovableFilter(filter))
            throw PDFReadError(PDFReadError::Case::cannotCopyData);
    }
    // The dictionary's word is all there is before reading: an image the
    // budget cannot take is refused before any of its data is inflated.
    if (!m_budget.allowsPixels(*width * *height) || !m_budget.allowsBytes(needed))
        throw RawDecodingError(Case::exceedsBudget);
    // Bytes past the last row are never inflated.
    BoundedSink data(needed, true);
    const Piped piped = pipeData(stream, data, qpdf_dl_specialized);
    // Being stopped is a good outcome here: the stream had more than needed and the sink holds
    // exactly the rows. A stream that ends early is complete for pipeData() yet too short, which
    // the size check below catches.
    m_budget.spendBytes(data.size());
    if (piped == Piped::failed)
        throw PDFReadError(PDFReadError::Case::cannotCopyData);
    if (data.size() < needed)
        throw RawDecodingError(Case::cannotConstructImage);
    image.samples = data.bytes();
    return image;
}

// The JPEG or JPEG 2000 bytes: the stream's data with the filters before the
// last one removed.
QByteArray EmbeddedImageDecoding::encodedBytes(QPDFObjectHandle stream, const QStringList &filters)
{
    // As with tables, the smaller of the two limits applies, and the comparison after the decode
    // tells which one ended it.
    const qint64 capacity = std::min(EmbeddedImageReader::kMaxEncodedBytes, m_budget.remainingBytes());
    BoundedSink sink(capacity);
    Piped piped = Piped::failed;
    try {
        if (filters.size() == 1) {
            // Nothing precedes the image filter, so the stream's stored bytes already are the
            // file.
            piped = pipeData(stream, sink, qpdf_dl_none);
        } else {
            for (qsizetype i = 0; i + 1 < filters.size(); ++i) {
                if (!isRemovableFilter(filters.at(i)))
                    throw PDFReadError(PDFReadError::Case::cannotCopyData);
            }
            // A scratch stream with the same raw bytes and the leading
            // filters only; qpdf then removes those and leaves the JPEG
            // encoded.
            QPDF scratch;
            scratch.emptyPDF();
            // The raw data still carries all its filters. For FlateDecode followed by DCTDecode
            // the copy names FlateDecode alone, so decoding it stops at the JPEG.
            QPDFObjectHandle copy = QPDFObjectHandle::newStream(&scratch, stream.getRawStreamData());
            QPDFObjectHandle leading = QPDFObjectHandle::newArray();
            for (qsizetype i = 0; i + 1 < filters.size(); ++i)
                leading.appendItem(QPDFObjectHandle::newName(QString(QLatin1Char('/') + filters.at(i)).toStdString()));
            // Parameters belong to filters by position. A filter without a dictionary of its own
            // gets a null so that the ones after it keep their places; dropping it would pair a
            // predictor with the wrong filter.
            QPDFObjectHandle parameters = stream.getDict().getKey("/DecodeParms");
            QPDFObjectHandle leadingParameters = QPDFObjectHandle::newArray();
            for (qsizetype i = 0; i + 1 < filters.size(); ++i) {
                QPDFObjectHandle element = parameters.isArray() && i < parameters.getArrayNItems()
                                               ? parameters.getArrayItem(int(i))
                                               : QPDFObjectHandle::newNull();
                // Copied because the dictionary may be an indirect object of the source document,
                // while the new array goes into a stream of the scratch document.
                leadingParameters.appendItem(element.isDictionary() ? element.shallowCopy() : QPDFObjectHandle::newNull());
            }
            copy.getDict().replaceKey("/Filter", leading);
            copy.getDict().replaceKey("/DecodeParms", leadingParameters);
            // Has to run inside this block: the copy belongs to scratch, which is destroyed at its
            // end. The sink outlives it and keeps the result.
            piped = pipeData(copy, sink, qpdf_dl_specialized);
        }
    } catch (const PDFReadError &) {
        throw;
    } catch (const std::exception &) {
        // Reached when qpdf cannot deliver the raw data or build the copy; the common exit below
        // then reports cannotCopyData.
        piped = Piped::failed;
    }
    m_budget.spendBytes(sink.size());
    switch (piped) {
    case Piped::complete:
        return sink.bytes();
    case Piped::stopped:
        if (capacity < EmbeddedImageReader::kMaxEncodedBytes)
            throw RawDecodingError(Case::exceedsBudget);
        break;
    case Piped::failed:
        break;
    }
    throw PDFReadError(PDFReadError::Case::cannotCopyData);
}

// A JPEG decoded and tagged with the PDF's colour space, when the colour
// space can describe its samples. `pixels` is what its header says (0 when
// unknown).
std::optional<EmbeddedRawImage> EmbeddedImageDecoding::taggedJpeg(const QByteArray &bytes, const PdfColorSpace &space,
                                                                  qint64 pixels)
{
    // An empty result tells encodedImage() to hand out the JPEG bytes instead, while an exception
    // ends the object. Indexed spaces take the first way.
    if (space.family == PdfColorSpace::Family::indexed)
        return std::nullopt;
    const int components = space.components();
    // The caller has already held pixels against the pixel budget, which keeps this product small.
    // It refuses by the header's word before the decoder does any work.
    if (!m_budget.allowsBytes(pixels * components))
        throw RawDecodingError(Case::exceedsBudget);
    // Bounds the decoder itself, for a header that gave no usable size. With 300 bytes left and 3
    // components it may produce at most 100 pixels.
    const qint64 maxPixels = std::min({EmbeddedImageReader::kMaxPixels, m_budget.remainingPixels(),
                                       m_budget.remainingBytes() / components});
    std::optional<JpegSamples> jpeg = decodeJpeg(bytes, maxPixels);
    if (!jpeg)
        return std::nullopt;
    // Charged before the component check, since the decode has been paid for even if its samples
    // do not fit the colour space. A JPEG of four components under DeviceRGB, for instance, goes
    // out encoded.
    m_budget.spendBytes(jpeg->samples.size());
    if (jpeg->components != components)
        return std::nullopt;
    EmbeddedRawImage image;
    image.width = jpeg->width;
    image.height = jpeg->height;
    image.bitsPerComponent = 8;
    image.bitsPerPixel = 8 * jpeg->components;
    // At 8 bits a row has no padding bits: 5 pixels of 3 components take 15 bytes.
    image.bytesPerRow = qsizetype(jpeg->width) * jpeg->components;
    image.colorSpace = space;
    image.samples = std::move(jpeg->samples);
    return image;
}

EmbeddedImageReader::DecodedImage EmbeddedImageDecoding::encodedImage(QPDFObjectHandle stream, const QStringList &filters)
{
    const QByteArray bytes = encodedBytes(stream, filters);
    QPDFObjectHandle dictionary = stream.getDict();
    std::optional<PdfColorSpace> space;
    // A malformed or unfamiliar colour space does not cost the image, because its bytes can be
    // handed out without one. An exhausted budget is different and ends the decode.
    try {
        if (dictionary.hasKey("/ColorSpace"))
            space = colorSpace(dictionary.getKey("/ColorSpace"));
    } catch (const RawDecodingError &error) {
        if (error.kind() == Case::exceedsBudget)
            throw;
        space.reset(); // counts as no colour space
    }
    const qint64 pixels = encodedPixels(bytes, filters, dictionary);
    // Stands before taggedJpeg(), which multiplies this number and starts the decoder.
    if (!m_budget.allowsPixels(pixels))
        throw RawDecodingError(Case::exceedsBudget);
    EmbeddedImageReader::DecodedImage decoded;
    if (space && filters.constLast() != QLatin1String("JPXDecode")) {
        if (std::optional<EmbeddedRawImage> image = taggedJpeg(bytes, *space, pixels)) {
            // Counted from the decoded size, which may differ from what the header or dictionary
            // announced.
            decoded.pixels = qint64(image->width) * image->height;
            decoded.image = EmbeddedImage{std::move(*image)};
            return decoded;
        }
    }
    decoded.pixels = pixels;
    decoded.image = EmbeddedImage{bytes};
    return decoded;
}

// Has three outcomes: an image, a stored error, or neither. The last is for objects that are no
// images, such as form XObjects, and readEntry() passes over them without a log line.
EmbeddedImageReader::DecodedImage EmbeddedImageDecoding::decode(QPDFObjectHandle object)
{
    EmbeddedImageReader::DecodedImage decoded;
    try {
        if (!object.isStream())
            return decoded;
        QPDFObjectHandle dictionary = object.getDict();
        QPDFObjectHandle subtype = dictionary.getKey("/Subtype");
        if (!subtype.isName() || subtype.getName() != "/Image")
            return decoded;
        // Filters are listed in the order they are removed, so the last one says what the data is
        // once the others are gone. No usable Filter entry gives an empty list and the raw route.
        const QStringList filters = filterNames(dictionary).value_or(QStringList());
        if (!filters.isEmpty() && isEncodedFilter(filters.constLast()))
            return encodedImage(object, filters);
        EmbeddedRawImage image = rawImage(object);
        decoded.pixels = qint64(image.width) * image.height;
        decoded.image = EmbeddedImage{std::move(image)};
    } catch (...) {
        // Kept as a pointer to the exception, so that readEntry() can raise the same error each
        // time the cached object is asked for.
        decoded.error = std::current_exception();
    }
    return decoded;
}

// Returns all XObjects, forms included, since telling them apart is left to decode(). A page
// without an XObject dictionary simply has no entries, but missing resources are an error.
std::vector<EmbeddedImageEntry> EmbeddedImageReader::imageEntries(QPDFObjectHandle page)
{
    if (!page.isDictionary())
        throw PDFReadError(PDFReadError::Case::couldNotOpenPageDictionary);
    QPDFObjectHandle resources = page.getKey("/Resources");
    if (!resources.isDictionary())
        throw PDFReadError(PDFReadError::Case::couldNotReadResources);
    QPDFObjectHandle objects = resources.getKey("/XObject");
    std::vector<EmbeddedImageEntry> entries;
    if (!objects.isDictionary())
        return entries;
    for (const auto &[key, object] : objects.ditems())
        entries.push_back({QString::fromStdString(key).mid(1), object});
    return entries;
}

// Object numbers are unique within one document, so the caches must be emptied before an object of
// another one is looked up; 5 0 there is a different object. The unique id is compared because a
// new QPDF may reuse the address of an old one. What has been spent from the budget stays spent.
void EmbeddedImageReader::useDocumentOf(QPDFObjectHandle object)
{
    const QPDF *owner = object.getOwningQPDF();
    if (!owner || owner->getUniqueId() == m_documentId)
        return;
    m_documentId = owner->getUniqueId();
    m_images.clear();
    m_tables.clear();
}

std::optional<EmbeddedImage> EmbeddedImageReader::readEntry(const EmbeddedImageEntry &entry)
{
    try {
        useDocumentOf(entry.object);
        const QPDFObjGen key = entry.object.getObjGen();
        DecodedImage direct;
        const DecodedImage *decoded = &direct;
        if (key.isIndirect()) {
            auto found = m_images.find(key);
            // decode() does not throw, so a broken image gets a cache entry as well. It is decoded
            // once, and its error is logged at each request.
            if (found == m_images.end())
                found = m_images.emplace(key, EmbeddedImageDecoding(*this).decode(entry.object)).first;
            decoded = &found->second;
        } else {
            direct = EmbeddedImageDecoding(*this).decode(entry.object);
        }
        if (decoded->error)
            std::rethrow_exception(decoded->error);
        if (!decoded->image)
            return std::nullopt;
        // Every handing out counts: the caller makes a bitmap of each.
        if (!m_budget.allowsPixels(decoded->pixels))
            throw RawDecodingError(RawDecodingError::Case::exceedsBudget);
        m_budget.spendPixels(decoded->pixels);
        return decoded->image;
    } catch (const RawDecodingError &error) {
        // The two own types need handlers ahead of std::exception: their what() gives just the
        // class name, while description() names the case.
        log.warning(QStringLiteral("Error ") + error.description());
    } catch (const PDFReadError &error) {
        log.warning(QStringLiteral("Error ") + error.description());
    } catch (const std::exception &error) {
        // qpdf could not read the object at all.
        log.warning(QStringLiteral("Error ") + QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

// Errors about the page leave before the first call of the extractor. An entry that fails is
// logged and skipped, and the rest still follow. An object listed under two names is delivered and
// counted twice. The extractor runs outside the handlers of readEntry(), so what it throws ends
// the loop and reaches the caller.
void EmbeddedImageReader::extractImages(QPDFObjectHandle page, const EmbeddedImageExtractor &extractor)
{
    for (const EmbeddedImageEntry &entry : imageEntries(page)) {
        if (std::optional<EmbeddedImage> image = readEntry(entry))
            extractor(*image, entry.name);
    }
}

} // namespace kelvara
