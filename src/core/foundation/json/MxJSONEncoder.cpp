/*
 * Turns QVariant trees into JSON text, and into simpler trees that are easier to write as JSON.
 * One recursive writer produces all the text; a style chooses member order, layout and whether a
 * value without a JSON form is replaced or fails the run. MxJSONEncoder runs it leniently and so
 * always yields text. toJsonData() and its pretty form run it strictly on a map or list as given,
 * while the toJSONData() family first converts the tree with vav_jsonObject() and then writes
 * strictly. A strict failure surfaces as an empty optional, never as partial text.
 */
#include "core/foundation/json/MxJSONEncoder.h"

#include "core/foundation/time/DateFormatting.h"
#include "core/foundation/time/DayNumber.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/decimal/TaxRate.h"
#include "core/foundation/text/StringHelpers.h"

#include <QSequentialIterable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kelvara {

namespace {

// How one writer run treats members, layout and values JSON cannot hold.
struct WriteStyle
{
    enum class Order {
        MemberText, // MxJSONEncoder: by the bytes of the whole `"key":value` text
        Key,        // the general serializer's sorted keys (code point order)
        AsGiven,    // the map's own order
    };
    Order order = Order::MemberText;
    bool pretty = false;
    // Drops only members and elements that are invalid variants; an explicit null is still
    // written.
    bool stripNil = false;
    // The general serializer: only JSON values, and a non-finite number fails
    // the whole text; otherwise anything is written (see MxJSONEncoder).
    bool strict = false;
};

// Appends the text as a quoted JSON string. Going byte by byte over UTF-8 is enough, because the
// characters escaped here are all ASCII and the bytes of a multi-byte character are all 0x80 or
// above; those are copied as they are.
void appendEscaped(QByteArray &out, const QString &text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const QByteArray utf8 = utf8Bytes(text); // an unpaired surrogate as U+FFFD
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Uses "-" and "_" in place of "+" and "/" and leaves out the padding: the bytes FB FF give "-_8"
// instead of "+/8=". Nothing in the result needs escaping in JSON.
QByteArray urlSafeBase64(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The elements of a list-kind value, in order.
QVariantList listElements(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantList:
        return value.toList();
    case QMetaType::QStringList: {
        QVariantList elements;
        const QStringList strings = value.toStringList();
        elements.reserve(strings.size());
        for (const QString &string : strings)
            elements.append(string);
        return elements;
    }
    // Other sequence types, such as a QList<int>, are read through Qt's iterable view, which hands
    // out each element as a QVariant.
    default: {
        QVariantList elements;
        const QSequentialIterable iterable = value.value<QSequentialIterable>();
        for (const QVariant &element : iterable)
            elements.append(element);
        return elements;
    }
    }
}

// The members of a map-kind value, in the map's own order.
std::vector<std::pair<QString, QVariant>> mapMembers(const QVariant &value)
{
    std::vector<std::pair<QString, QVariant>> members;
    // A QHash has no defined order, so its members come out in an arbitrary sequence unless the
    // style sorts them.
    if (value.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        members.reserve(size_t(hash.size()));
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            members.emplace_back(it.key(), it.value());
    } else {
        const QVariantMap map = value.toMap();
        members.reserve(size_t(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            members.emplace_back(it.key(), it.value());
    }
    return members;
}

// Writes one value tree by recursion: write() picks the form by kind, and the object and array
// functions call it again for what they hold. In the strict style the first refusal stores its
// reason, and the false return then passes up through every level. The output may hold a
// half-written text at that point, so a caller must drop it. The depth counts the enclosing
// containers and serves only the indentation.
class JsonWriter
{
public:
    explicit JsonWriter(WriteStyle style) : m_style(style) {}

    // False when the strict style refuses the value; reason() says why.
    bool write(QByteArray &out, const QVariant &value, int depth = 0)
    {
        switch (variantKind(value)) {
        case VariantKind::Absent:
        case VariantKind::Null:
            out += "null";
            return true;
        case VariantKind::Map:
            return writeObject(out, mapMembers(value), depth);
        case VariantKind::List:
            return writeArray(out, listElements(value), depth);
        case VariantKind::Bool:
            out += value.toBool() ? "true" : "false";
            return true;
        case VariantKind::Integer:
        case VariantKind::Unsigned:
            out += numberText(value).toLatin1();
            return true;
        case VariantKind::Double: {
            const double number = value.toDouble();
            if (!std::isfinite(number))
                return writeNonFinite(out, std::isnan(number) ? "NaN" : "infinite");
            out += numberText(value).toLatin1();
            return true;
        }
        case VariantKind::Decimal:
            if (value.value<Decimal>().isNaN())
                return writeNonFinite(out, "NaN");
            out += numberText(value).toLatin1();
            return true;
        case VariantKind::Text:
            appendEscaped(out, value.toString());
            return true;
        case VariantKind::Data:
            if (m_style.strict)
                return refuse(value);
            // Base64 text can go between the quotes directly, without appendEscaped().
            out += '"';
            out += urlSafeBase64(value.toByteArray());
            out += '"';
            return true;
        case VariantKind::Url:
            if (m_style.strict)
                return refuse(value);
            appendEscaped(out, value.toUrl().toString(QUrl::FullyEncoded));
            return true;
        case VariantKind::Encodable:
            if (m_style.strict)
                return refuse(value);
            // The tax rate's JSON object takes its place at the same depth, so its members follow
            // the same order and layout rules as any other object.
            return write(out, value.value<TaxRate>().toJsonObject(), depth);
        case VariantKind::Date:
        case VariantKind::Other:
            if (m_style.strict)
                return refuse(value);
            // A date gets no ISO 8601 form here, only its description as text. Callers that want
            // the ISO form convert with vav_jsonObject() before writing.
            appendEscaped(out, objectDescription(value));
            return true;
        }
        return true;
    }

    const QString &reason() const { return m_reason; }

private:
    // In the strict style one such number, however deeply nested, fails the whole text; otherwise
    // null stands in for it and writing goes on.
    bool writeNonFinite(QByteArray &out, const char *what)
    {
        if (m_style.strict) {
            m_reason = QStringLiteral("Invalid number value (%1) in JSON write").arg(QLatin1String(what));
            return false;
        }
        out += "null"; // JSON has no such number
        return true;
    }

    // Returns false in every case, so that write() can record the reason and stop in one
    // statement.
    bool refuse(const QVariant &value)
    {
        m_reason = QStringLiteral("Invalid type in JSON write (%1)").arg(QLatin1String(value.metaType().name()));
        return false;
    }

    // Indents by two spaces per level. Members are written at depth + 1 and the closing bracket at
    // depth, so in a top-level object they stand at two spaces and the brace at none.
    void newLine(QByteArray &out, int depth) const
    {
        out += '\n';
        out += QByteArray(2 * depth, ' ');
    }

    // Takes the members by value because it filters and reorders them before writing.
    bool writeObject(QByteArray &out, std::vector<std::pair<QString, QVariant>> members, int depth)
    {
        // Stripping comes before the choice of order, so it holds for both ways of writing below.
        // It tests for invalid variants only, which leaves a member holding an explicit null in
        // place.
        if (m_style.stripNil) {
            std::erase_if(members, [](const auto &member) { return !member.second.isValid(); });
        }
        if (m_style.order == WriteStyle::Order::Key) {
            // Code point order: the order of the UTF-8 bytes, each key
            // encoded once.
            std::vector<std::pair<QByteArray, size_t>> keys;
            keys.reserve(members.size());
            for (size_t i = 0; i < members.size(); ++i)
                keys.emplace_back(utf8Bytes(members[i].first), i);
            // Distinct keys can encode to the same bytes, since unpaired surrogates all become
            // U+FFFD; the stable sort keeps such keys in their given order.
            std::stable_sort(keys.begin(), keys.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            std::vector<std::pair<QString, QVariant>> sorted;
            sorted.reserve(members.size());
            // Each index occurs once in keys, so no member is moved from twice.
            for (const auto &key : keys)
                sorted.push_back(std::move(members[key.second]));
            members = std::move(sorted);
        }
        if (m_style.order != WriteStyle::Order::MemberText)
            return writeMembersInOrder(out, members, depth);
        // Ordering by member text needs every member's finished text, value included, before the
        // first can be written. So each goes into its own buffer, without commas, which are added
        // when the buffers are joined.
        std::vector<QByteArray> texts;
        texts.reserve(members.size());
        for (const auto &[key, memberValue] : members) {
            QByteArray text;
            // The line break and indentation become part of the sorted text, but they are the same
            // for all members of one object and so do not affect the order.
            if (m_style.pretty)
                newLine(text, depth + 1);
            appendEscaped(text, key);
            text += m_style.pretty ? " : " : ":";
            if (!write(text, memberValue, depth + 1))
                return false;
            texts.push_back(std::move(text));
        }
        // The closing quote of the key takes part in the comparison, so this can differ from
        // sorting by key. For the keys "a" and "a b", the texts differ first where one has a quote
        // (0x22) and the other a space (0x20), which puts "a b" first; Order::Key puts "a" first.
        if (m_style.order == WriteStyle::Order::MemberText)
            std::sort(texts.begin(), texts.end());
        out += '{';
        // With the line break before the closing brace this leaves one blank line inside an empty
        // object: at depth 0 the text is "{", two line breaks and "}".
        if (m_style.pretty && texts.empty())
            out += '\n';
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i > 0)
                out += ',';
            out += texts[i];
        }
        if (m_style.pretty)
            newLine(out, depth);
        out += '}';
        return true;
    }

    // The members as given, written straight into `out` (the same text as
    // writeObject() joins from one text per member).
    bool writeMembersInOrder(QByteArray &out, const std::vector<std::pair<QString, QVariant>> &members, int depth)
    {
        out += '{';
        if (m_style.pretty && members.empty())
            out += '\n';
        for (size_t i = 0; i < members.size(); ++i) {
            if (i > 0)
                out += ',';
            if (m_style.pretty)
                newLine(out, depth + 1);
            appendEscaped(out, members[i].first);
            out += m_style.pretty ? " : " : ":";
            if (!write(out, members[i].second, depth + 1))
                return false;
        }
        if (m_style.pretty)
            newLine(out, depth);
        out += '}';
        return true;
    }

    // Commas depend on whether an element has been written, not on its index, since stripped
    // elements must leave no comma behind. With stripNil a list of absent, 1, absent, 2 gives
    // [1,2]; without it, [null,1,null,2].
    bool writeArray(QByteArray &out, const QVariantList &elements, int depth)
    {
        out += '[';
        bool first = true;
        for (const QVariant &element : elements) {
            if (m_style.stripNil && !element.isValid())
                continue;
            if (!first)
                out += ',';
            first = false;
            if (m_style.pretty)
                newLine(out, depth + 1);
            if (!write(out, element, depth + 1))
                return false;
        }
        if (m_style.pretty) {
            // Still true when the list was empty or everything in it was stripped; both get the
            // blank line that an empty object has.
            if (first)
                out += '\n';
            newLine(out, depth);
        }
        out += ']';
        return true;
    }

    WriteStyle m_style;
    QString m_reason;
};

// The gate for toJsonData() and its pretty form, which accept no lone text, number or null at the
// top level.
bool isContainer(const QVariant &value)
{
    const VariantKind kind = variantKind(value);
    return kind == VariantKind::Map || kind == VariantKind::List;
}

// Turns strictness on whatever the style passed in says, and discards the partial text on failure.
// The reason is optional and is assigned only on failure.
std::optional<QByteArray> writeStrict(const QVariant &value, WriteStyle style, QString *reason = nullptr)
{
    style.strict = true;
    JsonWriter writer(style);
    QByteArray out;
    if (!writer.write(out, value)) {
        if (reason)
            *reason = writer.reason();
        return std::nullopt;
    }
    return out;
}

} // namespace

QString MxJSONEncoder::encodeToString(const QVariant &value) const
{
    return QString::fromUtf8(encodeToData(value));
}

// The result of write() can be ignored: without the strict style no path returns false, as
// non-finite numbers become null and kinds unknown to JSON are written as text.
QByteArray MxJSONEncoder::encodeToData(const QVariant &value) const
{
    JsonWriter writer(WriteStyle{WriteStyle::Order::MemberText, false, stripNil, false});
    QByteArray out;
    writer.write(out, value);
    return out;
}

std::optional<QString> mxJSONString(const QVariant &value)
{
    const std::optional<QByteArray> bytes = toJsonData(value);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

// Values are written without prior conversion, so a date, URL, byte array or tax rate anywhere in
// the tree makes the result empty. Keys are sorted, so equal content gives equal text whether it
// came from a map or a hash.
std::optional<QByteArray> toJsonData(const QVariant &value)
{
    if (!isContainer(value))
        return std::nullopt;
    return writeStrict(value, WriteStyle{WriteStyle::Order::Key, false, false, true});
}

std::optional<QByteArray> toJsonDataPretty(const QVariant &value)
{
    if (!isContainer(value))
        return std::nullopt;
    return writeStrict(value, WriteStyle{WriteStyle::Order::Key, true, false, true});
}

// Absent and null both come back as an invalid variant, and the enclosing container leaves those
// out. A list 1, null, 2 therefore becomes 1, 2 with its positions shifted, while a map that loses
// all its members stays as an empty map. Dates and decimals return unchanged, so a strict write
// still refuses a date left in the result.
QVariant mxJSONCompatible(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Absent:
    case VariantKind::Null:
        return {};
    case VariantKind::List: {
        QVariantList converted;
        for (const QVariant &element : listElements(value)) {
            QVariant compatible = mxJSONCompatible(element);
            if (compatible.isValid())
                converted.append(std::move(compatible));
        }
        return converted;
    }
    case VariantKind::Map: {
        QVariantMap converted;
        for (const auto &[key, memberValue] : mapMembers(value)) {
            QVariant compatible = mxJSONCompatible(memberValue);
            if (compatible.isValid())
                converted.insert(key, std::move(compatible));
        }
        return converted;
    }
    case VariantKind::Data:
        return QString::fromLatin1(urlSafeBase64(value.toByteArray()));
    case VariantKind::Url:
        return value.toUrl().toString(QUrl::FullyEncoded);
    case VariantKind::Encodable:
        return value.value<TaxRate>().toJsonObject();
    case VariantKind::Bool:
    case VariantKind::Integer:
    case VariantKind::Unsigned:
    case VariantKind::Double:
    case VariantKind::Decimal:
    case VariantKind::Text:
    case VariantKind::Date:
    case VariantKind::Other:
        break;
    }
    return value;
}

// Makes absence explicit, so that a container keeps an entry for it instead of an invalid variant.
QVariant mxUnwrapAny(const QVariant &value)
{
    return value.isValid() ? value : QVariant::fromValue(nullptr);
}

// Converts a tree for the strict writer. Unlike mxJSONCompatible() it keeps the place of missing
// values: an absent element becomes null inside a list or map, and only an absent top level comes
// back invalid. Kinds it has no rule for become a text starting with "ERROR:" instead of failing.
QVariant vav_jsonObject(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Absent:
        return {};
    case VariantKind::Map: {
        QVariantMap converted;
        for (const auto &[key, memberValue] : mapMembers(value))
            converted.insert(key, mxUnwrapAny(vav_jsonObject(memberValue)));
        return converted;
    }
    case VariantKind::List: {
        QVariantList converted;
        for (const QVariant &element : listElements(value))
            converted.append(mxUnwrapAny(vav_jsonObject(element)));
        return converted;
    }
    case VariantKind::Date:
        return ISO8601String(value.toDateTime());
    case VariantKind::Decimal:
        // Decimals leave as text, so they appear in quotes in the JSON and do not pass through a
        // double.
        return value.value<Decimal>().toString();
    // A bool takes this path too and leaves as a number, not as true or false. Integers beyond
    // 2^53 can be rounded: 9007199254740993 becomes 9007199254740992.
    case VariantKind::Bool:
    case VariantKind::Integer:
    case VariantKind::Unsigned:
    case VariantKind::Double:
        // Numbers are rebuilt from their double value.
        return toDouble(value);
    case VariantKind::Text:
    case VariantKind::Null:
        return value;
    case VariantKind::Data:
        // Standard base64 with padding, unlike the URL-safe form that the encoder and
        // mxJSONCompatible() use.
        return QString::fromLatin1(value.toByteArray().toBase64());
    case VariantKind::Url:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    // VavDays has no kind of its own in the switch, so it has to be recognised here, ahead of the
    // fallback that would turn it into an error text.
    if (value.metaType() == QMetaType::fromType<VavDays>())
        return value.value<VavDays>().days();
    const QString description = objectDescription(value);
    log.warning(QStringLiteral("vav_jsonObject not defined for %1: %2")
                    .arg(QLatin1String(value.metaType().name()), description));
    return QString(QStringLiteral("ERROR:") + description);
}

// Accepts any valid value at the top level, a lone text or null included. The conversion rebuilds
// every map as a QVariantMap, so "as given" means QString key order, by UTF-16 units. That differs
// from Order::Key beyond U+FFFF: U+1F600 comes before U+FF5E here and after it there.
std::optional<QByteArray> toJSONData(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    return writeStrict(vav_jsonObject(value), WriteStyle{WriteStyle::Order::AsGiven, false, false, true});
}

std::optional<QString> toJSONString(const QVariant &value)
{
    const std::optional<QByteArray> bytes = toJSONData(value);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

namespace {

// Both pretty functions go through here. The reason must not be null, since the check for an
// absent value assigns it directly.
std::optional<QByteArray> prettyData(const QVariant &value, QString *reason)
{
    if (!value.isValid()) {
        *reason = QStringLiteral("No value to write");
        return std::nullopt;
    }
    return writeStrict(vav_jsonObject(value), WriteStyle{WriteStyle::Order::Key, true, false, true}, reason);
}

} // namespace

// The reason is dropped here; toJSONPretty() logs it at debug level.
std::optional<QByteArray> toJSONDataPretty(const QVariant &value)
{
    QString reason;
    return prettyData(value, &reason);
}

std::optional<QString> toJSONPretty(const QVariant &value)
{
    QString reason;
    const std::optional<QByteArray> bytes = prettyData(value, &reason);
    if (!bytes) {
        log.debug(QStringLiteral("••• error = ") + reason);
        return std::nullopt;
    }
    return QString::fromUtf8(*bytes);
}

} // namespace kelvara
