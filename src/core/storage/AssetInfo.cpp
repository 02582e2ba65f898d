/*
 * Turns the fields of a stored asset into an asset URL or a JSON map and reads both back. Writing
 * a URL is one concatenation whose free texts pass through percentEncoded. Reading goes in stages:
 * splitUrl checks characters and escapes and cuts the raw text into scheme, path and query,
 * assetInfoFromAssetUrl cuts path and query at their delimiters, and then percentDecoded turns
 * each piece into text. Decoding earlier would let an encoded "/", "&" or "=" act as a delimiter.
 * A stage that fails ends the parse with an empty result.
 */
#include "core/storage/AssetInfo.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/storage/PathComponent.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringList>

#include <limits>

namespace kelvara {

namespace {

QString octetStream()
{
    return QStringLiteral("application/octet-stream");
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(char16_t c)
{
    return isDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Expects a character that isHexDigit accepts and does not check it; splitUrl has made sure of
// that before a piece is decoded. "b" and "B" both give 11.
int hexValue(char16_t c)
{
    if (isDigit(c))
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return c - u'a' + 10;
}

// The 66 characters that pass the asset URL's percent-encoding unchanged.
bool isUnreserved(char16_t c)
{
    return isAsciiLetter(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

// E of the grammar: every UTF-8 byte outside the unreserved set as "%XX".
QString percentEncoded(const QString &text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString encoded;
    encoded.reserve(utf8.size());
    for (const char c : utf8) {
        // Plain char may be signed, and then a UTF-8 byte such as 0xC3 would be a negative index
        // into kHex; as unsigned it gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            encoded.append(QLatin1Char(c));
        } else {
            encoded.append(u'%');
            encoded.append(QLatin1Char(kHex[byte >> 4]));
            encoded.append(QLatin1Char(kHex[byte & 0xF]));
        }
    }
    return encoded;
}

// Percent-decoding of one piece whose escapes were checked already; nothing
// when the bytes are no UTF-8.
std::optional<QString> percentDecoded(QStringView raw)
{
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'%' && i + 2 < raw.size()) {
            // "%2F" gives 2 * 16 + 15 = 47, the byte of "/". Several escapes may form one
            // character together, so the bytes are collected first and read as UTF-8 at the end.
            bytes.append(char(hexValue(raw[i + 1].unicode()) * 16 + hexValue(raw[i + 2].unicode())));
            i += 2;
        } else {
            // splitUrl lets only ASCII through, so narrowing to one byte loses nothing.
            bytes.append(char(raw[i].unicode()));
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Must become a QString before hasError is asked: decode returns a lazy object, and the
    // conversion is what runs the decoder. Stateless makes a sequence cut off at the end, such as
    // a lone "%C3", an error too.
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

// An optional "+" or "-", then one or more digits, within the signed 64-bit
// range; nothing else.
std::optional<qint64> decimalInteger(QStringView text)
{
    qsizetype at = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        at = 1;
    }
    // Covers an empty text as well as a sign with no digit after it.
    if (at == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range is one larger.
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (!isDigit(c))
            return std::nullopt;
        const int digit = c - u'0';
        // Tested before the multiplication, since signed overflow is undefined. For digit 8 the
        // limit is -922337203685477580, so "9223372036854775808" still fits as a negative number;
        // for digit 9 the division truncates to -922337203685477579 and the same prefix is
        // refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The smallest value has no positive counterpart, so "9223372036854775808" ends here, while
    // the same digits after a "-" were returned above.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

// An RFC 3986 URI reference split into the parts the asset URL uses, its
// path and query still percent-encoded.
struct RawUrl
{
    QString scheme; // empty without scheme
    QString path;
    std::optional<QString> query;
};

// Splits `text` by RFC 3986 (appendix B) after checking that it holds only
// characters a URI may hold and only complete "%XX" escapes; nothing for a
// text that is no URI reference.
std::optional<RawUrl> splitUrl(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    static const QString kDelimiters = QStringLiteral(":/?#[]@!$&'()*+,;=");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1].unicode()) || !isHexDigit(text[i + 2].unicode()))
                return std::nullopt;
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && !kDelimiters.contains(QChar(c)))
            return std::nullopt;
    }

    RawUrl url;
    qsizetype at = 0;
    // Gives the text's length when none of the characters follows, so the result can serve as an
    // end position without a further test.
    const auto firstOf = [&](QStringView characters, qsizetype from) {
        for (qsizetype i = from; i < text.size(); ++i) {
            if (characters.contains(text[i]))
                return i;
        }
        return text.size();
    };
    // A colon ends a scheme only when no "/", "?" or "#" comes before it: "a/b:c" is all path,
    // while ":x" is refused for its empty scheme.
    if (const qsizetype colon = firstOf(u":/?#", 0); colon < text.size() && text[colon] == u':') {
        const QStringView scheme = QStringView(text).left(colon);
        if (scheme.isEmpty() || !isAsciiLetter(scheme[0].unicode()))
            return std::nullopt;
        for (const QChar c : scheme) {
            if (!isAsciiLetter(c.unicode()) && !isDigit(c.unicode()) && c != u'+' && c != u'-' && c != u'.')
                return std::nullopt;
        }
        url.scheme = scheme.toString();
        at = colon + 1;
    }
    if (QStringView(text).mid(at).startsWith(u"//"))
        at = firstOf(u"/?#", at + 2); // the authority: not looked at
    const qsizetype pathEnd = firstOf(u"?#", at);
    url.path = text.mid(at, pathEnd - at);
    at = pathEnd;
    if (at < text.size() && text[at] == u'?') {
        const qsizetype queryEnd = firstOf(u"#", at + 1);
        url.query = text.mid(at + 1, queryEnd - at - 1);
        at = queryEnd;
    }
    const QStringView fragment = at < text.size() ? QStringView(text).mid(at + 1) : QStringView();
    // The fragment is checked but not returned, so a "#" part at the end of an asset URL does not
    // change the parsed fields.
    if (fragment.contains(u'#'))
        return std::nullopt;
    // Brackets belong to an IP literal in the authority only.
    for (const QStringView part : {QStringView(url.path), QStringView(url.query.value_or(QString())), fragment}) {
        if (part.contains(u'[') || part.contains(u']'))
            return std::nullopt;
    }
    return url;
}

void warn(const QString &message)
{
    log.warning(message);
}

} // namespace

QString AssetInfo::assetUrl() const
{
    return QStringLiteral("asset:///") + percentEncoded(clientId) + u'/' + QString::number(index) + u'/'
           + percentEncoded(name) + QStringLiteral("?t=") + percentEncoded(type) + QStringLiteral("&s=")
           + QString::number(size) + QStringLiteral("&d=") + percentEncoded(checksum);
}

QVariantMap AssetInfo::toJsonObject() const
{
    return {
        {QStringLiteral("clientId"), clientId},
        {QStringLiteral("index"), index},
        {QStringLiteral("size"), size},
        {QStringLiteral("type"), type},
        {QStringLiteral("checksum"), checksum},
        {QStringLiteral("name"), name},
    };
}

// Pairs each key with the address of its field. Texts are read before numbers, and the first key
// that fails gives the returned error, so a half-filled value never leaves the function.
Result<AssetInfo> AssetInfo::fromJsonObject(const QVariant &value)
{
    const Result<QVariantMap> object = assetjson::object(value);
    if (!object)
        return object.error();
    AssetInfo info;
    for (const auto &[key, field] : {std::pair{QStringLiteral("clientId"), &info.clientId},
                                     std::pair{QStringLiteral("type"), &info.type},
                                     std::pair{QStringLiteral("checksum"), &info.checksum},
                                     std::pair{QStringLiteral("name"), &info.name}}) {
        Result<QString> text = assetjson::text(object.value(), key);
        if (!text)
            return text.error();
        *field = std::move(text).value();
    }
    for (const auto &[key, field] : {std::pair{QStringLiteral("index"), &info.index},
                                     std::pair{QStringLiteral("size"), &info.size}}) {
        const Result<qint64> number = assetjson::integer(object.value(), key);
        if (!number)
            return number.error();
        *field = number.value();
    }
    return info;
}

QString assetUrl(const QString &clientId, qint64 index, const AssetContent &content)
{
    // Filled by position in the member order of AssetInfo; type, checksum and name are all texts,
    // so a swap would still compile.
    return AssetInfo{clientId, index, content.size, content.type, content.checksum, content.name}.assetUrl();
}

std::optional<AssetInfo> assetInfoFromAssetUrl(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const std::optional<RawUrl> url = splitUrl(*text);
    if (!url) {
        // An empty text fails in splitUrl as well, but it means "no asset" and stays silent.
        if (!text->isEmpty())
            warn(QStringLiteral("Could not parse asset URL: ") + *text);
        return std::nullopt;
    }
    // The comparison is case-sensitive and splitUrl keeps the scheme as written, so "Asset:" is
    // refused, as is a text without a scheme.
    if (url->scheme != u"asset") {
        warn(QStringLiteral("Expected protocol 'asset', found '") + url->scheme + u'\'');
        return std::nullopt;
    }

    // The raw path is split first and each piece decoded on its own, so an
    // encoded "/" inside a name never splits it.
    QStringList rawPieces = url->path.split(u'/', Qt::SkipEmptyParts);
    // An empty client id makes the path start with "//": index 3 and name "7" give "//3/7", whose
    // pieces would read as client "3" and index 7. Dropping two pieces leaves none, and that text
    // is refused below.
    if (url->path.startsWith(u"//"))
        rawPieces = rawPieces.mid(2);
    QStringList pieces;
    for (const QString &raw : std::as_const(rawPieces)) {
        std::optional<QString> piece = percentDecoded(raw);
        if (!piece) {
            warn(QStringLiteral("Could not parse asset URL: ") + *text);
            return std::nullopt;
        }
        pieces.append(*piece);
    }
    // An empty name is allowed: "/c1/3/" still yields the two pieces needed.
    if (pieces.size() < 2) {
        warn(QStringLiteral("only %1 parts found").arg(pieces.size()));
        return std::nullopt;
    }

    AssetInfo info;
    // The client id names a folder of the package when the file is loaded.
    const Result<QString> clientId = checkedPathComponent(pieces[0], QStringLiteral("client id"));
    if (!clientId) {
        warn(clientId.error().message);
        return std::nullopt;
    }
    info.clientId = clientId.value();
    const std::optional<qint64> index = decimalInteger(pieces[1]);
    if (!index) {
        warn(QStringLiteral("index is missing or wrong type"));
        return std::nullopt;
    }
    info.index = *index;
    info.name = pieces.mid(2).join(u'/');

    QHash<QString, QString> parameters;
    if (url->query) {
        for (const QStringView item : QStringView(*url->query).split(u'&')) {
            // Cuts at the first "="; later ones stay in the value, so "d=ab=" gives "ab=".
            const qsizetype equals = item.indexOf(u'=');
            const std::optional<QString> name = percentDecoded(equals < 0 ? item : item.left(equals));
            const std::optional<QString> value =
                equals < 0 ? std::optional<QString>(QString()) : percentDecoded(item.mid(equals + 1));
            if (!name || !value) {
                warn(QStringLiteral("Could not parse asset URL: ") + *text);
                return std::nullopt;
            }
            if (equals < 0)
                parameters.remove(*name);
            else
                parameters.insert(*name, *value);
        }
    }
    const auto size = parameters.constFind(QStringLiteral("s"));
    // An end iterator may not be dereferenced, hence the test first. A size that is there but is
    // no number ends in the same warning as a missing one.
    const std::optional<qint64> sizeValue =
        size == parameters.cend() ? std::nullopt : decimalInteger(*size);
    if (!sizeValue) {
        warn(QStringLiteral("Size is missing!"));
        return std::nullopt;
    }
    info.size = *sizeValue;
    // The default stands in only for an absent "t"; "t=" was stored as an empty text and stays
    // empty.
    info.type = parameters.value(QStringLiteral("t"), octetStream());
    const auto checksum = parameters.constFind(QStringLiteral("d"));
    if (checksum == parameters.cend()) {
        warn(QStringLiteral("Checksum is missing!"));
        return std::nullopt;
    }
    info.checksum = *checksum;
    return info;
}

} // namespace kelvara
