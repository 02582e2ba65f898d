#include "core/pdf/FoundContent.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/json/JsonStringTracker.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/FoundContentCoding.h"

namespace kelvara {

namespace {

void logFoundContentError(const QString &description)
{
    log.warning(QStringLiteral("Thrown error: ") + description);
}

// The pretty form laid out from the compact text: one member or element per
// line, two blanks of indentation per level, " : " after a key, and an empty
// object or array as its opening, an empty line and its closing (the layout
// of the project's other pretty JSON). Keys stay in the compact text's
// order, which is sorted.
QByteArray prettyFoundContentLayout(const QByteArray &compact)
{
    QByteArray out;
    out.reserve(compact.size() * 2);
    int depth = 0;
    JsonStringTracker strings;
    const auto newLine = [&out](int level) {
        out += '\n';
        out.append(2 * level, ' ');
    };
    for (qsizetype i = 0; i < compact.size(); ++i) {
        const char c = compact.at(i);
        if (strings.withinString(c)) {
            out += c;
            continue;
        }
        switch (c) {
        case '{':
        case '[': {
            out += c;
            ++depth;
            const char next = i + 1 < compact.size() ? compact.at(i + 1) : '\0';
            if (next == '}' || next == ']')
                out += '\n';
            else
                newLine(depth);
            break;
        }
        case '}':
        case ']':
            --depth;
            newLine(depth);
            out += c;
            break;
        case ',':
            out += c;
            newLine(depth);
            break;
        case ':':
            out += " : ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The bytes of an encoded record. The shared writer gives the compact text
// with sorted keys and "/" as it is; the compact form escapes "/" as "\/".
// "/" occurs in JSON text only inside strings (never in numbers, keys here
// or structure), and no byte of a longer UTF-8 sequence is 0x2F, so every
// "/" byte is one in a string.
std::optional<QByteArray> foundContentBytes(const std::optional<QVariantMap> &encoded, const QString &error,
                                            bool pretty)
{
    if (!encoded) {
        logFoundContentError(error);
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = toJsonData(*encoded);
    if (!bytes) {
        logFoundContentError(QStringLiteral("the found content could not be written as JSON"));
        return std::nullopt;
    }
    if (pretty)
        return prettyFoundContentLayout(*bytes);
    bytes->replace("/", "\\/");
    return bytes;
}

QString foundContentText(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return QStringLiteral("{}");
    return QString::fromUtf8(*bytes); // the writer gives valid UTF-8
}

template<typename Record>
std::optional<QByteArray> foundContentData(const Record &record, bool pretty)
{
    FoundContentEncoder encoder;
    return foundContentBytes(encoder.encode(record), encoder.error(), pretty);
}

// The strict reading of the bytes (plain JSON), then the record; nothing
// (and the warning) on any fault.
template<typename Record>
std::optional<Record> foundContentFrom(QByteArrayView jsonData)
{
    static const JsonReader reader(JsonReader::Options{false, false, false});
    const Result<QVariant> root = reader.read(jsonData);
    if (!root) {
        logFoundContentError(root.error().message);
        return std::nullopt;
    }
    FoundContentDecoder decoder;
    Record record;
    if (!decoder.decode(root.value(), record)) {
        logFoundContentError(decoder.error());
        return std::nullopt;
    }
    return record;
}

} // namespace

std::optional<QRectF> SmartFoundBox::rect() const
{
    if (!x || !y || !w || !h)
        return std::nullopt;
    return QRectF(*x, *y, *w, *h);
}

std::optional<QSizeF> SmartFoundSize::extent() const
{
    if (!w || !h)
        return std::nullopt;
    return QSizeF(*w, *h);
}

std::optional<QByteArray> SmartFoundPage::toData(bool pretty) const { return foundContentData(*this, pretty); }

QString SmartFoundPage::toJSONString(bool pretty) const { return foundContentText(toData(pretty)); }

std::optional<SmartFoundPage> SmartFoundPage::from(QByteArrayView jsonData)
{
    return foundContentFrom<SmartFoundPage>(jsonData);
}

std::optional<QByteArray> SmartFoundDocument::toData(bool pretty) const { return foundContentData(*this, pretty); }

QString SmartFoundDocument::toJSONString(bool pretty) const { return foundContentText(toData(pretty)); }

std::optional<SmartFoundDocument> SmartFoundDocument::from(QByteArrayView jsonData)
{
    return foundContentFrom<SmartFoundDocument>(jsonData);
}

} // namespace kelvara
