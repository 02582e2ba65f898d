/*
 * Turns found-content records into QVariantMap trees and back, the step between the typed structs
 * and the JSON text. Both directions walk the record from the top, one function per record type,
 * and end in small helpers that handle a single key: put... when encoding, take... when decoding.
 * In those helpers true means "written, read or simply absent", and false stops the whole walk
 * through the && chains. While descending, the helpers push keys and indexes on m_path and pop
 * them on every way out, so the one message left in m_error names the exact place of the failure.
 */
#include "core/pdf/FoundContentCoding.h"

#include "core/foundation/types/LenientConversions.h"

#include <cmath>

namespace kelvara {

namespace {

// The JSON kind of a value read by the JSON reader, for error texts.
QString foundContentKindName(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Absent:
    case VariantKind::Null:
        return QStringLiteral("null");
    case VariantKind::Bool:
        return QStringLiteral("a flag");
    case VariantKind::Integer:
    case VariantKind::Unsigned:
    case VariantKind::Double:
    case VariantKind::Decimal:
        return QStringLiteral("a number");
    case VariantKind::Text:
        return QStringLiteral("a string");
    case VariantKind::Map:
        return QStringLiteral("an object");
    case VariantKind::List:
        return QStringLiteral("an array");
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Encodable:
    case VariantKind::Other:
        break;
    }
    // Kinds with no JSON word above are named by their Qt type, so the error text still says what
    // was met.
    return QString::fromLatin1(value.metaType().name());
}

// A member that the reader gave as null counts as missing.
QVariant foundContentMember(const QVariantMap &map, const char *key)
{
    // The lookup is case-sensitive, so a member "DPI" does not fill "dpi"; it counts as a key
    // nobody asked for.
    const auto found = map.constFind(QString::fromLatin1(key));
    // Both cases end as an invalid QVariant, which is what lets every take... helper test for
    // absence with isValid() alone.
    if (found == map.cend() || variantKind(*found) == VariantKind::Null)
        return {};
    return *found;
}

} // namespace

// Joins the steps into a readable place. A dot goes only before a key that follows something,
// never before an index: the steps "items", 2, "box", "x" give "items[2].box.x". With no steps
// left the fault lies in the root value itself, which gets words instead of an empty string.
QString FoundContentPath::text() const
{
    QString text;
    for (const Step &step : m_steps) {
        if (step.key) {
            if (!text.isEmpty())
                text += u'.';
            text += QLatin1StringView(step.key);
        } else {
            text += u'[' + QString::number(step.index) + u']';
        }
    }
    return text.isEmpty() ? QStringLiteral("the top level") : text;
}

// ---------------------------------------------------------------------------
// Encoding

std::optional<QVariantMap> FoundContentEncoder::document(const SmartFoundDocument &document)
{
    QVariantMap out;
    if (document.author)
        out.insert(QStringLiteral("author"), *document.author);
    if (document.creator)
        out.insert(QStringLiteral("creator"), *document.creator);
    if (document.source)
        out.insert(QStringLiteral("source"), *document.source);
    if (document.text)
        out.insert(QStringLiteral("text"), *document.text);
    // Inserting pages after the texts has no effect on the output, since QVariantMap keeps its
    // keys sorted. The list comes last because it is the only part here that can fail.
    if (!putList(out, "pages", document.pages, [this](const SmartFoundPage &page, QVariantMap &pageOut) {
            return encodePage(page, pageOut);
        }))
        return std::nullopt;
    return out;
}

std::optional<QVariantMap> FoundContentEncoder::page(const SmartFoundPage &page)
{
    QVariantMap out;
    if (!encodePage(page, out))
        return std::nullopt;
    return out;
}

// Fills the caller's map and may leave it partly filled on false; page() and putList() then drop
// that map. The && chain stops at the first failure, so with both size.h and dpi infinite the
// error names size.h.
bool FoundContentEncoder::encodePage(const SmartFoundPage &page, QVariantMap &out)
{
    return putObject(out, "size", page.size,
                     [this](const SmartFoundSize &size, QVariantMap &sizeOut) { return encodeSize(size, sizeOut); })
        && putList(out, "items", page.items,
                   [this](const SmartFoundItem &item, QVariantMap &itemOut) { return encodeItem(item, itemOut); })
        && putList(out, "fonts", page.fonts,
                   [this](const SmartFoundFont &font, QVariantMap &fontOut) { return encodeFont(font, fontOut); })
        && putNumber(out, "dpi", page.dpi);
}

bool FoundContentEncoder::encodeItem(const SmartFoundItem &item, QVariantMap &out)
{
    // Strings are inserted directly, without a helper, because only numbers can make the encoding
    // fail.
    if (item.text)
        out.insert(QStringLiteral("text"), *item.text);
    return putObject(out, "box", item.box,
                     [this](const SmartFoundBox &box, QVariantMap &boxOut) { return encodeBox(box, boxOut); })
        && putObject(out, "font", item.font,
                     [this](const SmartFoundFont &font, QVariantMap &fontOut) { return encodeFont(font, fontOut); })
        && putNumber(out, "bl", item.bl) && putNumber(out, "cf", item.cf);
}

bool FoundContentEncoder::encodeBox(const SmartFoundBox &box, QVariantMap &out)
{
    return putNumber(out, "x", box.x) && putNumber(out, "y", box.y) && putNumber(out, "w", box.w)
        && putNumber(out, "h", box.h);
}

bool FoundContentEncoder::encodeSize(const SmartFoundSize &size, QVariantMap &out)
{
    return putNumber(out, "h", size.h) && putNumber(out, "w", size.w);
}

bool FoundContentEncoder::encodeFont(const SmartFoundFont &font, QVariantMap &out)
{
    if (font.name)
        out.insert(QStringLiteral("name"), *font.name);
    // Pointers to the optionals keep the three states apart: the loop's first dereference reaches
    // the optional, the second its value. A flag that is false is written as false, while an
    // absent one leaves no key.
    const std::pair<const char *, const std::optional<bool> *> flags[] = {
        {"bold", &font.bold},   {"caps", &font.caps},   {"italic", &font.italic},
        {"mono", &font.mono},   {"serif", &font.serif}, {"underline", &font.underline},
    };
    for (const auto &[key, flag] : flags) {
        if (*flag)
            out.insert(QString::fromLatin1(key), **flag);
    }
    return putNumber(out, "size", font.size);
}

bool FoundContentEncoder::putNumber(QVariantMap &out, const char *key, const std::optional<double> &number)
{
    if (!number)
        return true;
    // JSON has no form for infinity or NaN, so the number is refused here rather than left to the
    // writer. An infinite height in a page's size gives "size.h: the number inf cannot be written
    // in JSON".
    if (!std::isfinite(*number)) {
        m_path.push(key);
        m_error = m_path.text() + QStringLiteral(": the number ") + QString::number(*number)
            + QStringLiteral(" cannot be written in JSON");
        // Popped only after the text is built, since m_path.text() must still contain this key.
        m_path.pop();
        return false;
    }
    out.insert(QString::fromLatin1(key), *number);
    return true;
}

// Encodes a nested record into a map of its own and attaches it only when complete. A record that
// is present with all its fields absent still gets its key, with an empty object, so it stays
// distinct from an absent record.
template<typename T, typename Encode>
bool FoundContentEncoder::putObject(QVariantMap &out, const char *key, const std::optional<T> &value, Encode encode)
{
    if (!value)
        return true;
    // Pushed before encode runs, so that an error raised deeper down carries this key in its path.
    m_path.push(key);
    QVariantMap object;
    const bool ok = encode(*value, object);
    m_path.pop();
    if (ok)
        out.insert(QString::fromLatin1(key), object);
    return ok;
}

// Encodes a list element by element, with the index on the path below the key. An absent list
// writes nothing, while an empty one skips the loop and is written as an empty array.
template<typename T, typename Encode>
bool FoundContentEncoder::putList(QVariantMap &out, const char *key, const std::optional<QList<T>> &values,
                                  Encode encode)
{
    if (!values)
        return true;
    m_path.push(key);
    QVariantList list;
    list.reserve(values->size());
    for (qsizetype i = 0; i < values->size(); ++i) {
        m_path.pushIndex(i);
        QVariantMap object;
        const bool ok = encode(values->at(i), object);
        m_path.pop();
        // The index is already popped at this point; the second pop removes the key, which leaves
        // the path as the caller had it.
        if (!ok) {
            m_path.pop();
            return false;
        }
        list.append(object);
    }
    m_path.pop();
    out.insert(QString::fromLatin1(key), list);
    return true;
}

// ---------------------------------------------------------------------------
// Decoding

std::optional<SmartFoundDocument> FoundContentDecoder::document(const QVariant &root)
{
    QVariantMap map;
    SmartFoundDocument document;
    // asObject() must come first, as it fills the map that decodeDocument() reads. On failure the
    // partly filled local record is dropped, so the caller never sees half a document.
    if (!asObject(root, map) || !decodeDocument(map, document))
        return std::nullopt;
    return document;
}

std::optional<SmartFoundPage> FoundContentDecoder::page(const QVariant &root)
{
    QVariantMap map;
    SmartFoundPage page;
    if (!asObject(root, map) || !decodePage(map, page))
        return std::nullopt;
    return page;
}

// Fields decoded before a failure stay set in out, so out is meaningful only when this returns
// true.
bool FoundContentDecoder::decodeDocument(const QVariantMap &map, SmartFoundDocument &out)
{
    return takeText(map, "author", out.author) && takeText(map, "creator", out.creator)
        && takeText(map, "source", out.source) && takeText(map, "text", out.text)
        && takeList(map, "pages", out.pages,
                    [this](const QVariantMap &pageMap, SmartFoundPage &page) { return decodePage(pageMap, page); });
}

bool FoundContentDecoder::decodePage(const QVariantMap &map, SmartFoundPage &out)
{
    return takeObject(map, "size", out.size,
                      [this](const QVariantMap &sizeMap, SmartFoundSize &size) { return decodeSize(sizeMap, size); })
        && takeList(map, "items", out.items,
                    [this](const QVariantMap &itemMap, SmartFoundItem &item) { return decodeItem(itemMap, item); })
        && takeList(map, "fonts", out.fonts,
                    [this](const QVariantMap &fontMap, SmartFoundFont &font) { return decodeFont(fontMap, font); })
        && takeNumber(map, "dpi", out.dpi);
}

bool FoundContentDecoder::decodeItem(const QVariantMap &map, SmartFoundItem &out)
{
    return takeObject(map, "box", out.box,
                      [this](const QVariantMap &boxMap, SmartFoundBox &box) { return decodeBox(boxMap, box); })
        && takeObject(map, "font", out.font,
                      [this](const QVariantMap &fontMap, SmartFoundFont &font) { return decodeFont(fontMap, font); })
        && takeText(map, "text", out.text) && takeNumber(map, "bl", out.bl) && takeNumber(map, "cf", out.cf);
}

bool FoundContentDecoder::decodeBox(const QVariantMap &map, SmartFoundBox &out)
{
    return takeNumber(map, "x", out.x) && takeNumber(map, "y", out.y) && takeNumber(map, "w", out.w)
        && takeNumber(map, "h", out.h);
}

bool FoundContentDecoder::decodeSize(const QVariantMap &map, SmartFoundSize &out)
{
    return takeNumber(map, "h", out.h) && takeNumber(map, "w", out.w);
}

bool FoundContentDecoder::decodeFont(const QVariantMap &map, SmartFoundFont &out)
{
    return takeText(map, "name", out.name) && takeNumber(map, "size", out.size) && takeFlag(map, "bold", out.bold)
        && takeFlag(map, "caps", out.caps) && takeFlag(map, "italic", out.italic) && takeFlag(map, "mono", out.mono)
        && takeFlag(map, "serif", out.serif) && takeFlag(map, "underline", out.underline);
}

bool FoundContentDecoder::takeText(const QVariantMap &map, const char *key, std::optional<QString> &out)
{
    const QVariant value = foundContentMember(map, key);
    if (!value.isValid())
        return true;
    // The kind is checked before toString(), because QVariant would willingly turn the number 5
    // into the text "5".
    if (variantKind(value) != VariantKind::Text) {
        m_path.push(key);
        const bool ok = mismatch("a string", value);
        m_path.pop();
        return ok;
    }
    out = value.toString();
    return true;
}

bool FoundContentDecoder::takeNumber(const QVariantMap &map, const char *key, std::optional<double> &out)
{
    const QVariant value = foundContentMember(map, key);
    if (!value.isValid())
        return true;
    const VariantKind kind = variantKind(value);
    // Integers are accepted beside doubles, since a whole number such as 300 for dpi may arrive
    // from the reader as an integer.
    if (kind != VariantKind::Integer && kind != VariantKind::Unsigned && kind != VariantKind::Double) {
        m_path.push(key);
        const bool ok = mismatch("a number", value);
        m_path.pop();
        return ok;
    }
    if (!std::isfinite(value.toDouble())) {
        m_path.push(key);
        m_error = m_path.text() + QStringLiteral(": the number is too large for a double");
        m_path.pop();
        return false;
    }
    // Integers become doubles here, so beyond 2^53 the last digits may change: 9007199254740993 is
    // kept as 9007199254740992.
    out = value.toDouble();
    return true;
}

bool FoundContentDecoder::takeFlag(const QVariantMap &map, const char *key, std::optional<bool> &out)
{
    const QVariant value = foundContentMember(map, key);
    if (!value.isValid())
        return true;
    // Checked first because toBool() would also convert other kinds, for example the number 1 to
    // true.
    if (variantKind(value) != VariantKind::Bool) {
        m_path.push(key);
        const bool ok = mismatch("true or false", value);
        m_path.pop();
        return ok;
    }
    out = value.toBool();
    return true;
}

// Decodes a nested record into a local value and moves it to out only on success. A missing or
// null member leaves out untouched and counts as success; an empty object gives a present record
// with every field absent.
template<typename T, typename Decode>
bool FoundContentDecoder::takeObject(const QVariantMap &map, const char *key, std::optional<T> &out, Decode decode)
{
    const QVariant value = foundContentMember(map, key);
    if (!value.isValid())
        return true;
    m_path.push(key);
    QVariantMap object;
    T decoded;
    const bool ok = asObject(value, object) && decode(object, decoded);
    m_path.pop();
    if (ok)
        out = std::move(decoded);
    return ok;
}

// Decodes an array whose elements must all be objects. One bad element fails the entire list, and
// out is assigned only after the last element, so it never holds a shortened list.
template<typename T, typename Decode>
bool FoundContentDecoder::takeList(const QVariantMap &map, const char *key, std::optional<QList<T>> &out,
                                   Decode decode)
{
    const QVariant value = foundContentMember(map, key);
    if (!value.isValid())
        return true;
    m_path.push(key);
    if (variantKind(value) != VariantKind::List) {
        const bool ok = mismatch("an array", value);
        m_path.pop();
        return ok;
    }
    const QVariantList elements = value.toList();
    QList<T> decoded;
    decoded.reserve(elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i) {
        m_path.pushIndex(i);
        QVariantMap object;
        T element;
        // Elements do not pass through foundContentMember(), so null is no substitute for a
        // missing element: [null] under "items" fails with "items[0]: expected an object, found
        // null".
        const bool ok = asObject(elements.at(i), object) && decode(object, element);
        m_path.pop();
        if (!ok) {
            m_path.pop();
            return false;
        }
        decoded.append(std::move(element));
    }
    m_path.pop();
    out = std::move(decoded);
    return true;
}

// Used for the root, for members and for array elements alike; the path must already point at the
// value, as the message is built from it.
bool FoundContentDecoder::asObject(const QVariant &value, QVariantMap &out)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return mismatch("an object", value);
    out = value.toMap();
    return true;
}

// Always returns false, so a caller can pass the result straight on as its own. It has to run
// before the caller pops its key, otherwise the message would name the parent instead of the
// value.
bool FoundContentDecoder::mismatch(const char *expected, const QVariant &found)
{
    m_error = m_path.text() + QStringLiteral(": expected ") + QLatin1StringView(expected)
        + QStringLiteral(", found ") + foundContentKindName(found);
    return false;
}

} // namespace kelvara
