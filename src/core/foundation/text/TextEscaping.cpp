/*
 * Escapes text for markup, URLs and quoted strings, and takes query strings and URLs apart.
 * Percent-encoding works on UTF-8 bytes in both directions: urlEncode() serves addQuery(), while
 * removingPercentEncoding() serves parseQuery() and reports undecodable input as nullopt. URL() is
 * the strict parser behind humanizeURL(), which returns its input when no host can be found. The
 * functions share no state.
 */
#include "core/foundation/text/TextEscaping.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace kelvara {

namespace {

bool isUrlReserved(quint8 byte)
{
    // Each byte of a multi-byte UTF-8 sequence is encoded, so U+00E9 becomes "%C3%A9".
    if (byte >= 0x80)
        return true;
    switch (byte) {
    // "%" is in the set, so encoding a text twice changes it again: " " gives "%20", then "%2520".
    case ' ': case '"': case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '`': case '{': case '|': case '}': case '+':
    case '\n': case '\t': case '\r':
        return true;
    default:
        return false;
    }
}

// The text with every "%XX" turned back into its byte; nullopt when a "%" is
// not followed by two hex digits or the bytes are no valid UTF-8.
std::optional<QString> removingPercentEncoding(const QString &text)
{
    const QByteArray in = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) != '%') {
            bytes.append(in.at(i));
            continue;
        }
        // Both digits must lie inside the input; "%4" at the end yields -1 and fails the whole
        // text instead of reading past it.
        const int high = i + 2 < in.size() ? hexDigitValue(in.at(i + 1)) : -1;
        const int low = i + 2 < in.size() ? hexDigitValue(in.at(i + 2)) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        // Skips the two digits; the loop itself steps over the "%". "%41" thus adds the single
        // byte 0x41.
        i += 2;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a lazy object, and the conversion to QString does the work. With `auto`
    // here, hasError() would be asked before anything was decoded.
    QString decoded = utf8.decode(bytes);
    // A sequence cut short, such as "%C3" alone, also counts as an error because the decoder is
    // stateless.
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

bool needsRepr(char16_t c)
{
    return c < 0x20 || c == u'"' || c == u'\\';
}

} // namespace

QString escape(const QString &text)
{
    QString result = text;
    // "&" first, so the entities written below are not escaped again.
    result.replace(u'&', QStringLiteral("&amp;"));
    result.replace(u'<', QStringLiteral("&lt;"));
    result.replace(u'>', QStringLiteral("&gt;"));
    result.replace(u'"', QStringLiteral("&quot;"));
    return result;
}

QString escapeWithBreakLine(const QString &text)
{
    // The breaks go in after escaping; the other way round, their own angle brackets would be
    // escaped.
    return escape(text).replace(u'\n', QStringLiteral("<br/>"));
}

QString urlEncode(const QString &text)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        if (isUrlReserved(byte)) {
            encoded.append(u'%');
            // The high half of the byte comes first: 0x2F gives "2", then "F".
            encoded.append(QLatin1Char(hexDigits[byte >> 4]));
            encoded.append(QLatin1Char(hexDigits[byte & 0x0f]));
        } else {
            encoded.append(QLatin1Char(c));
        }
    }
    return encoded;
}

QString addQuery(const QString &url, const QList<std::pair<QString, QString>> &parameters)
{
    QStringList pairs;
    pairs.reserve(parameters.size());
    for (const auto &[key, value] : parameters)
        pairs.append(urlEncode(key) % u'=' % urlEncode(value));
    return url % (url.contains(u'?') ? u'&' : u'?') % pairs.join(u'&');
}

QMap<QString, QString> parseQuery(const QString &query)
{
    QMap<QString, QString> parameters;
    const QStringList parts = query.split(u'&');
    for (const QString &part : parts) {
        const QStringList pieces = part.split(u'=');
        // A part without "=" is skipped, which also covers the one empty part that an empty query
        // splits into.
        if (pieces.size() < 2)
            continue;
        // Just the value is decoded; the key is stored as written.
        const std::optional<QString> value = removingPercentEncoding(pieces.at(1));
        // The last part with a given key decides: "a=1&a=2" gives 2, and "a=1&a=%zz" leaves no
        // "a", because a value that cannot be decoded removes the earlier one.
        if (value)
            parameters.insert(pieces.at(0), *value);
        else
            parameters.remove(pieces.at(0));
    }
    return parameters;
}

QString repr(const QString &text)
{
    // Text with nothing that needsRepr() flags is quoted in one step, without the loop below.
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar c) { return needsRepr(c.unicode()); });
    if (plain)
        return u'"' % text % u'"';

    QString out;
    out.reserve(text.size() + 8);
    out.append(u'"');
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'\b': out.append(u"\\b"); break;
        case u'\t': out.append(u"\\t"); break;
        case u'\n': out.append(u"\\n"); break;
        case u'\f': out.append(u"\\f"); break;
        case u'\r': out.append(u"\\r"); break;
        case u'"': case u'\'': case u'\\':
            out.append(u'\\');
            out.append(qc);
            break;
        default:
            if (c < 0x20)
                out.append(QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0')));
            else
                out.append(qc);
        }
    }
    out.append(u'"');
    return out;
}

QString humanizeURL(const QString &text)
{
    const std::optional<QUrl> url = URL(text);
    if (!url)
        return text;
    QString host = url->host();
    // Text such as "abc" parses as a relative URL without a host, so it comes back unchanged.
    if (host.isEmpty())
        return text;
    return host.remove(QStringLiteral("www."));
}

std::optional<QUrl> URL(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Strict mode rejects malformed text, where QUrl's default tolerant mode would try to repair
    // it.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Takes both letter cases; -1 marks any other character, so callers must test the sign before
// combining digits.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace kelvara
