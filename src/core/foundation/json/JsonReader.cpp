/*
 * Turns JSON or JSON5 text into QVariant values, or into an ordered list of members for a
 * top-level object. For JSON5, Json5Translator first rewrites the input as plain JSON; nlohmann's
 * event parser then reads that text, or the input itself for plain JSON, and drives
 * VariantBuilder, which nests the values on a stack of frames. The two sides share the
 * Json5Translation: its anchors lead error positions back to the input, and its specials restore
 * infinities and NaN by counting scalars. Both must therefore count scalars alike. build() runs
 * these steps in order, and the public readers differ in what they take from the builder.
 */
#include "core/foundation/json/JsonReader.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/text/StringHelpers.h"
#include "core/foundation/text/TextEscaping.h"

#include <QChar>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kelvara {

namespace {

using NlohmannJson = nlohmann::json;

Error jsonError(JsonError code, QString message)
{
    return Error::make(QString::fromLatin1(kJsonErrorDomain), code, std::move(message));
}

// "line 3, column 7" of a byte offset: lines counted by line feeds, columns
// in code points, both from 1.
QString positionText(QByteArrayView input, qsizetype offset)
{
    // Clamped because a parser's position can lie at the end of the text; the result then points
    // just behind the last character.
    offset = std::clamp<qsizetype>(offset, 0, input.size());
    qsizetype line = 1;
    qsizetype column = 1;
    for (qsizetype i = 0; i < offset; ++i) {
        const auto byte = static_cast<unsigned char>(input[i]);
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xc0) != 0x80) {
            ++column;
        }
    }
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// ---------------------------------------------------------------------------
// JSON5 -> JSON
//
// JSON5 is translated token by token into plain JSON, which nlohmann's strict
// parser then reads, so the grammar is checked in one place. The translation
// keeps every token in its order:
//  1. comments and the further JSON5 white space become blanks;
//  2. names without quotes and single-quoted strings become double-quoted
//     strings, JSON5-only escapes become JSON escapes;
//  3. a comma directly before "}" or "]" is dropped;
//  4. numbers lose a leading "+", gain the "0" of ".5" and "5.", and
//     hexadecimal integers are written in decimal;
//  5. Infinity and NaN, which JSON cannot spell, are written as null and
//     listed by their position among the scalar values, so the reader puts
//     the double back in their place.
// Anchors map positions in the translation back to the input for messages.

struct Json5Translation
{
    // The plain JSON built so far. Anchors and specials refer to it by offset and by count, so
    // text must be appended in input order.
    std::string text;
    std::vector<std::pair<size_t, size_t>> anchors;   // (translation offset, input offset)
    std::vector<std::pair<size_t, double>> specials;  // (scalar ordinal, value), ascending

    size_t inputOffset(size_t translated) const
    {
        auto it = std::upper_bound(anchors.begin(), anchors.end(), translated,
                                   [](size_t offset, const auto &anchor) { return offset < anchor.first; });
        if (it == anchors.begin())
            return translated;
        --it;
        return it->second + (translated - it->first);
    }
};

// A decoded code point and its length in bytes; -1 for a broken sequence.
struct CodePoint
{
    char32_t value;
    int length;
    bool valid;
};

// Needs i < in.size(). A broken or cut-off sequence gives length 1 and valid = false, so a caller
// that advances by the length still moves on by one byte and cannot loop forever.
CodePoint decodeAt(QByteArrayView in, qsizetype i)
{
    const auto lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80)
        return {lead, 1, true};
    int length = 0;
    char32_t value = 0;
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        value = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        value = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return {0, 1, false};
    }
    if (i + length > in.size())
        return {0, 1, false};
    for (int k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(in[i + k]);
        if ((byte & 0xc0) != 0x80)
            return {0, 1, false};
        // Each continuation byte adds six bits: e2 80 a8 starts with 2, becomes 0x80 and then
        // 0x2028.
        value = (value << 6) | (byte & 0x3f);
    }
    return {value, length, true};
}

// Covers the white space JSON5 has beyond JSON's own four characters, which step() handles before
// it asks here. A byte order mark (U+FEFF) counts as white space too.
bool isJson5Space(char32_t c)
{
    return c == 0x0b || c == 0x0c || c == 0xa0 || c == 0xfeff || c == 0x2028 || c == 0x2029
        || QChar::category(c) == QChar::Separator_Space;
}

bool isIdentifierStart(char32_t c)
{
    // ASCII is settled without a category lookup; "$" and "_" are allowed although Unicode does
    // not class them as letters.
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_Letter:
        return true;
    default:
        return false;
    }
}

bool isIdentifierPart(char32_t c)
{
    // U+200C and U+200D, the zero-width non-joiner and joiner, may appear inside a name but not
    // start one.
    if (isIdentifierStart(c) || (c >= '0' && c <= '9') || c == 0x200c || c == 0x200d)
        return true;
    // The ASCII characters a name may hold were all accepted above, so the rest end the name here.
    if (c < 0x80)
        return false;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return false;
    }
}

// Picks the shortest UTF-8 form by range: U+00E9 lies below 0x800 and becomes c3 a9.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

void appendControlEscape(std::string &out, unsigned char c)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u00";
    out += hex[c >> 4];
    out += hex[c & 0xf];
}

std::string unsignedText(unsigned __int128 value)
{
    std::string digits;
    // Digits come out lowest first and are put in front. The loop body runs once before the test,
    // so 0 gives "0" and not an empty text.
    do {
        digits.insert(digits.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// A single pass over the input with m_i as the read position. It tracks just enough context to
// tell keys from values and trailing commas from separating ones; most grammar errors are passed
// through for the parser to report, while errors the translation would hide or cannot express are
// returned as an Error.
class Json5Translator
{
public:
    explicit Json5Translator(QByteArrayView in) : m_in(in) {}

    // Each step() consumes at least one byte or fails, so the loop ends. The translation is moved
    // out at the end, so an object serves for one run.
    Result<Json5Translation> run()
    {
        while (m_i < m_in.size()) {
            if (std::optional<Error> error = step())
                return *std::move(error);
        }
        // A comma still held back at the end of the input must be written: otherwise "1," would
        // become "1" and be accepted.
        if (m_pendingComma)
            emitPendingComma();
        return std::move(m_out);
    }

private:
    // The kind of the last significant token; white space and comments leave it alone. It decides
    // whether a string or name is a key and whether a comma may be a trailing one.
    enum class Previous { None, Open, Comma, Colon, Key, Value, Other };

    // Gives NUL past the end, so callers can look ahead without a bounds check. A NUL byte in the
    // input looks the same; where the difference matters, the caller compares m_i with the size.
    char peek(qsizetype ahead = 0) const
    {
        return m_i + ahead < m_in.size() ? m_in[m_i + ahead] : '\0';
    }

    Error failure(qsizetype at, const QString &reason) const
    {
        return jsonError(JsonError::syntax, QStringLiteral("JSON text is not valid at %1: %2")
                                                .arg(positionText(m_in, at), reason));
    }

    // Must run before the token's first character is appended, since it pairs the current end of
    // the text with the token's place in the input.
    void anchor(qsizetype inputOffset)
    {
        m_out.anchors.emplace_back(m_out.text.size(), size_t(inputOffset));
    }

    void emitPendingComma()
    {
        anchor(m_pendingCommaAt);
        m_out.text += ',';
        m_pendingComma = false;
    }

    // Called before every significant token; `closing` for "}" and "]".
    void beginToken(bool closing)
    {
        // The next token decides about a held-back comma: in "[1,]" the "]" drops it, in "[1,2]"
        // the "2" writes it first.
        if (m_pendingComma) {
            if (closing)
                m_pendingComma = false; // a trailing comma
            else
                emitPendingComma();
        }
        // Records m_i as the token's start, so callers must call this before they advance m_i or
        // write their text.
        anchor(m_i);
    }

    // True in an object directly after "{" or a comma. In {a:1} this makes "a" a key, while
    // whatever follows the colon is a value.
    bool expectsKey() const
    {
        return !m_containers.empty() && m_containers.back() == '{'
            && (m_previous == Previous::Open || m_previous == Previous::Comma);
    }

    // Counts values that are neither objects nor arrays. Keys are left out because VariantBuilder
    // counts in its own scalar(), which its key() does not call; a mismatch would put an infinity
    // in the wrong place.
    void scalar(Previous previous = Previous::Value)
    {
        ++m_scalars;
        m_previous = previous;
    }

    // Handles one token, white space character or comment at m_i, chosen by its first byte. An
    // error comes back as a value; nullopt means carry on.
    std::optional<Error> step()
    {
        const char c = peek();
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            m_out.text += c;
            ++m_i;
            return std::nullopt;
        case '/':
            return comment();
        case '{':
        case '[':
            beginToken(false);
            m_out.text += c;
            m_containers.push_back(c);
            m_previous = Previous::Open;
            ++m_i;
            return std::nullopt;
        case '}':
        case ']':
            beginToken(true);
            m_out.text += c;
            // Pops without comparing the brackets: "[}" is copied as it stands and the parser
            // reports the mismatch. The check for empty guards against a stray closing bracket.
            if (!m_containers.empty())
                m_containers.pop_back();
            m_previous = Previous::Value;
            ++m_i;
            return std::nullopt;
        case ':':
            beginToken(false);
            m_out.text += c;
            m_previous = Previous::Colon;
            ++m_i;
            return std::nullopt;
        case ',':
            // Held back only after a value. In "[,]" or after a key the comma is written at once,
            // and in "[1,,]" the second comma first writes out the held one, so the parser still
            // sees and refuses these.
            if (m_previous == Previous::Value) {
                m_pendingComma = true;
                m_pendingCommaAt = m_i;
            } else {
                beginToken(false);
                m_out.text += c;
            }
            m_previous = Previous::Comma;
            ++m_i;
            return std::nullopt;
        case '"':
        case '\'':
            return string(c);
        default:
            break;
        }
        if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-')
            return number();
        const CodePoint point = decodeAt(m_in, m_i);
        if (point.valid && isJson5Space(point.value)) {
            m_out.text += ' ';
            m_i += point.length;
            return std::nullopt;
        }
        if (c == '\\' || (point.valid && isIdentifierStart(point.value)))
            return identifier();
        // Anything else is no JSON5 either; the parser names it.
        beginToken(false);
        m_out.text.append(m_in.data() + m_i, size_t(point.length));
        m_i += point.length;
        m_previous = Previous::Other;
        return std::nullopt;
    }

    // A "//" comment stops before its line break, which step() then reads as white space. A "/"
    // that starts neither kind of comment is passed on to the parser.
    std::optional<Error> comment()
    {
        const qsizetype start = m_i;
        if (peek(1) == '/') {
            m_i += 2;
            while (m_i < m_in.size()) {
                const CodePoint point = decodeAt(m_in, m_i);
                if (point.value == '\n' || point.value == '\r' || point.value == 0x2028 || point.value == 0x2029)
                    break;
                m_i += point.length;
            }
            m_out.text += ' ';
            return std::nullopt;
        }
        if (peek(1) == '*') {
            m_i += 2;
            while (m_i < m_in.size() && !(peek() == '*' && peek(1) == '/'))
                ++m_i;
            // Reported here because the comment is not copied: the parser would have no trace of
            // the missing end.
            if (m_i >= m_in.size())
                return failure(start, QStringLiteral("unterminated comment"));
            m_i += 2;
            m_out.text += ' ';
            return std::nullopt;
        }
        beginToken(false);
        m_out.text += '/';
        ++m_i;
        m_previous = Previous::Other;
        return std::nullopt;
    }

    // Copies the string byte by byte between double quotes, so multi-byte characters pass through
    // unchanged. The other kind of quote may appear unescaped: 'say "a"' becomes "say \"a\"".
    std::optional<Error> string(char quote)
    {
        const qsizetype start = m_i;
        const bool key = expectsKey();
        beginToken(false);
        std::string &out = m_out.text;
        out += '"';
        ++m_i;
        while (true) {
            if (m_i >= m_in.size())
                return failure(start, QStringLiteral("unterminated string"));
            const char c = peek();
            if (c == quote) {
                ++m_i;
                break;
            }
            if (c == '"') { // inside a single-quoted string
                out += "\\\"";
                ++m_i;
                continue;
            }
            if (c == '\n' || c == '\r') {
                out += c; // a line break ends no JSON5 string: the parser names it
                ++m_i;
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20) { // such as a tab: JSON5 takes it as it is
                appendControlEscape(out, static_cast<unsigned char>(c));
                ++m_i;
                continue;
            }
            if (c != '\\') {
                out += c;
                ++m_i;
                continue;
            }
            // escape() consumes the backslash and what belongs to it, and so the loop goes on
            // behind the sequence.
            if (std::optional<Error> error = escape(out))
                return error;
        }
        out += '"';
        // A key must not raise the scalar count, or every later special value would be off by one.
        if (key)
            m_previous = Previous::Key;
        else
            scalar();
        return std::nullopt;
    }

    // One escape sequence inside a string, at the backslash.
    std::optional<Error> escape(std::string &out)
    {
        const qsizetype at = m_i;
        const char e = peek(1);
        // Steps past the backslash and the character after it; if the input ends at the backslash,
        // m_i lies one past the end until the NUL case reports it.
        m_i += 2;
        switch (e) {
        case '"':
            out += "\\\"";
            return std::nullopt;
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
        // The backslash and letter are copied as they are. For "u" the parser checks the digits
        // and joins surrogate pairs.
        case 'u': // the four hex digits follow as plain characters
            out += '\\';
            out += e;
            return std::nullopt;
        case '\'':
            out += '\'';
            return std::nullopt;
        case 'v':
            appendControlEscape(out, 0x0b);
            return std::nullopt;
        case '0':
            // \0 stands for NUL only when no digit follows, so \01 is refused rather than read as
            // an octal escape.
            if (peek() >= '0' && peek() <= '9')
                return failure(at, QStringLiteral("invalid escape sequence in string"));
            appendControlEscape(out, 0);
            return std::nullopt;
        case 'x': {
            const int high = hexDigitValue(peek());
            const int low = hexDigitValue(peek(1));
            if (high < 0 || low < 0)
                return failure(at, QStringLiteral("invalid \\x escape in string"));
            m_i += 2;
            // The two digits name a code point, not a raw byte: \xe9 becomes the UTF-8 bytes c3
            // a9, and \x22 becomes an escaped quote so that it does not end the string.
            const unsigned char value = static_cast<unsigned char>(high * 16 + low);
            if (value < 0x20)
                appendControlEscape(out, value);
            else if (value == '"' || value == '\\')
                (out += '\\') += char(value);
            else
                appendUtf8(out, value);
            return std::nullopt;
        }
        // CR LF counts as one line break, so both bytes are skipped. Otherwise the line feed would
        // stay in the string as a raw line break and be refused.
        case '\r': // an escaped line break continues the string
            if (peek() == '\n')
                ++m_i;
            return std::nullopt;
        case '\n':
            return std::nullopt;
        case '\0':
            // peek() gives NUL both at the end of the input and for a real NUL byte. The
            // comparison with the size tells them apart: the first is an error, the second is
            // written as an escape.
            if (at + 1 >= m_in.size())
                return failure(at, QStringLiteral("unterminated string"));
            appendControlEscape(out, 0);
            return std::nullopt;
        default:
            break;
        }
        if (e >= '1' && e <= '9')
            return failure(at, QStringLiteral("invalid escape sequence in string"));
        // Any other character stands for itself.
        m_i = at + 1;
        const CodePoint point = decodeAt(m_in, m_i);
        // The Unicode line and paragraph separators are line breaks as well, so a backslash before
        // one continues the string.
        if (point.valid && (point.value == 0x2028 || point.value == 0x2029)) {
            m_i += point.length;
            return std::nullopt;
        }
        if (point.length == 1 && static_cast<unsigned char>(e) < 0x20)
            appendControlEscape(out, static_cast<unsigned char>(e));
        else
            out.append(m_in.data() + m_i, size_t(point.length));
        m_i += point.length;
        return std::nullopt;
    }

    // Reads an optional sign, then a special name, a hexadecimal integer or a decimal number, in
    // that order. Decimal spellings keep their digits, so no precision is lost before the parser
    // sees them: "+.5" becomes "0.5" and "5." becomes "5.0".
    std::optional<Error> number()
    {
        const qsizetype start = m_i;
        beginToken(false);
        std::string &out = m_out.text;
        // Taken after beginToken(), so the reset below keeps a comma that was just written.
        const size_t outStart = out.size();
        bool negative = false;
        if (peek() == '+' || peek() == '-') {
            negative = peek() == '-';
            ++m_i;
        }
        const auto special = [&](const char *word, double value) {
            const QByteArrayView spelling(word);
            if (!m_in.sliced(m_i).startsWith(spelling))
                return false;
            m_i += spelling.size();
            // The ordinal is stored before scalar() raises the count. In [1, NaN, "a", Infinity]
            // the entries are 1 and 3, counted from 0.
            m_out.specials.emplace_back(m_scalars, negative ? -value : value);
            out += "null";
            scalar();
            return true;
        };
        if (special("Infinity", std::numeric_limits<double>::infinity())
            || special("NaN", std::numeric_limits<double>::quiet_NaN()))
            return std::nullopt;

        // Written after the special names are ruled out, because "-null" would not be JSON; their
        // sign is kept in the stored double.
        if (negative)
            out += '-';
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            m_i += 2;
            // 128 bits hold up to 32 significant hexadecimal digits exactly: 0x10 gives 16 and is
            // written as "16". The double is built alongside for longer numbers.
            unsigned __int128 value = 0;
            double approximate = 0;
            bool wide = false;
            int digits = 0;
            for (int h; (h = hexDigitValue(peek())) >= 0; ++m_i, ++digits) {
                approximate = approximate * 16 + h;
                // If any of the top four bits is set, the next multiplication by 16 would lose it.
                // From then on the integer is unusable and the double counts instead.
                if (value >> 124)
                    wide = true;
                value = value * 16 + unsigned(h);
            }
            if (digits == 0)
                return failure(start, QStringLiteral("invalid hexadecimal number"));
            if (!wide) {
                out += unsignedText(value);
            } else {
                char buffer[32];
                // Without a format argument std::to_chars writes the shortest text that reads back
                // as the same double, which fits into the buffer.
                const auto result = std::to_chars(buffer, buffer + sizeof buffer, approximate);
                out.append(buffer, result.ptr);
            }
            scalar();
            return std::nullopt;
        }

        const auto digitsRun = [&] {
            const qsizetype from = m_i;
            while (peek() >= '0' && peek() <= '9')
                ++m_i;
            return m_in.sliced(from, m_i - from);
        };
        const QByteArrayView integer = digitsRun();
        // Stays empty both for "5" and for "5."; `point` tells the two apart, and only the second
        // gets ".0".
        QByteArrayView fraction;
        const bool point = peek() == '.';
        if (point) {
            ++m_i;
            fraction = digitsRun();
        }
        if (integer.isEmpty() && fraction.isEmpty()) {
            // No digits: hand the characters on for the parser to name.
            out.resize(outStart);
            out.append(m_in.data() + start, size_t(m_i - start));
            m_previous = Previous::Other;
            return std::nullopt;
        }
        const auto append = [&out](QByteArrayView digits) {
            if (digits.isEmpty())
                out += '0';
            else
                out.append(digits.data(), size_t(digits.size()));
        };
        append(integer);
        if (point) {
            out += '.';
            append(fraction);
        }
        if (peek() == 'e' || peek() == 'E') {
            out += peek();
            ++m_i;
            if (peek() == '+' || peek() == '-')
                out += m_in[m_i++];
            // May be empty, as in "1e"; the text is passed on like that and the parser refuses it.
            const QByteArrayView exponent = digitsRun();
            out.append(exponent.data(), size_t(exponent.size()));
        }
        scalar();
        return std::nullopt;
    }

    // Reads a whole name first and then decides what it is. In key position any name is a key,
    // even true or NaN; elsewhere only the JSON literals, Infinity and NaN are accepted.
    std::optional<Error> identifier()
    {
        const qsizetype start = m_i;
        const bool key = expectsKey();
        beginToken(false);
        std::string name;
        bool escaped = false;
        bool first = true;
        while (m_i < m_in.size()) {
            char32_t c = 0;
            qsizetype length = 0;
            if (peek() == '\\') {
                if (peek(1) != 'u')
                    return failure(m_i, QStringLiteral("invalid escape in name"));
                int value = 0;
                for (int k = 2; k < 6; ++k) {
                    const int h = hexDigitValue(peek(k));
                    if (h < 0)
                        return failure(m_i, QStringLiteral("invalid escape in name"));
                    value = value * 16 + h;
                }
                c = char32_t(value);
                length = 6;
                escaped = true;
            } else {
                const CodePoint point = decodeAt(m_in, m_i);
                if (!point.valid)
                    break;
                c = point.value;
                length = point.length;
            }
            if (first ? !isIdentifierStart(c) : !isIdentifierPart(c)) {
                // A name needs a valid first character. Later on an unfit character just ends the
                // name and is left for the next step().
                if (first)
                    return failure(m_i, QStringLiteral("invalid character in name"));
                break;
            }
            appendUtf8(name, c);
            m_i += length;
            first = false;
        }
        std::string &out = m_out.text;
        if (key) {
            out += '"';
            out += name; // identifier characters never need escaping
            out += '"';
            m_previous = Previous::Key;
            return std::nullopt;
        }
        if (!escaped && (name == "true" || name == "false" || name == "null")) {
            out += name;
            scalar();
            return std::nullopt;
        }
        if (!escaped && (name == "Infinity" || name == "NaN")) {
            m_out.specials.emplace_back(m_scalars, name == "NaN" ? std::numeric_limits<double>::quiet_NaN()
                                                                   : std::numeric_limits<double>::infinity());
            out += "null";
            scalar();
            return std::nullopt;
        }
        return failure(start, QStringLiteral("unexpected name '%1'").arg(QString::fromStdString(name)));
    }

    QByteArrayView m_in;
    qsizetype m_i = 0;
    Json5Translation m_out;
    // The open brackets, innermost last; the top entry tells expectsKey() whether the position is
    // inside an object.
    std::vector<char> m_containers;
    Previous m_previous = Previous::None;
    bool m_pendingComma = false;
    // Kept so that the anchor of a delayed comma points at the comma and not at the token that
    // follows it.
    qsizetype m_pendingCommaAt = 0;
    // The number of scalars so far, and so the ordinal of the next one.
    size_t m_scalars = 0;
};

// ---------------------------------------------------------------------------
// nlohmann's events -> QVariant

class VariantBuilder final : public nlohmann::json_sax<NlohmannJson>
{
public:
    // With `topMembers`, a top-level object's members go there in order
    // instead of into a map.
    VariantBuilder(const JsonReader::Options &options, QByteArrayView input, const Json5Translation *translation,
                   JsonReader::Members *topMembers = nullptr)
        : m_options(options), m_input(input), m_translation(translation), m_topMembers(topMembers)
    {
    }

    // Set by the handler that stops the parse; build() prefers it to its general message.
    std::optional<Error> error;
    // Stays an invalid QVariant when the top-level object went to topMembers.
    QVariant root;
    bool topWasObject = false; // the members of the top-level object went to topMembers

    // A valid QVariant holding nullptr, so a JSON null differs from the invalid QVariant that
    // fromJSON() gives on failure.
    bool null() override { return scalar(QVariant::fromValue(nullptr)); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(qint64(value)); }
    bool number_unsigned(number_unsigned_t value) override
    {
        // nlohmann reports non-negative integers as unsigned. Those that fit become qint64 like
        // the negative ones, so 5 and -5 have the same type; quint64 starts at
        // 9223372036854775808.
        if (value <= number_unsigned_t(std::numeric_limits<qint64>::max()))
            return scalar(qint64(value));
        return scalar(quint64(value));
    }
    bool number_float(number_float_t value, const string_t &lexeme) override
    {
        // Built from the digits as written, not from the double, so 0.1 keeps its exact decimal
        // value. Integers too large for 64 bits arrive here too. If no Decimal comes of the text,
        // the double is used.
        if (m_options.decimals) {
            const std::optional<Decimal> decimal = Decimal::fromString(QString::fromLatin1(lexeme));
            if (decimal && !decimal->isNaN())
                return scalar(QVariant::fromValue(*decimal));
        }
        return scalar(double(value));
    }
    bool string(string_t &value) override
    {
        // Decoded as is: a U+FEFF that starts a string is part of it.
        return scalar(stringFromUtf8(QByteArrayView(value.data(), qsizetype(value.size()))));
    }
    bool binary(binary_t &) override { return scalar(QVariant()); } // never in JSON text

    bool start_object(std::size_t) override
    {
        // Read before the frame is pushed, because afterwards the stack is no longer empty.
        const bool top = m_stack.empty();
        if (!open())
            return false;
        m_stack.push_back(Frame{true, {}, {}, {}, top && m_topMembers});
        return true;
    }
    bool key(string_t &value) override
    {
        // Kept in the frame until the member's value is complete; a nested object has a frame of
        // its own and so cannot overwrite it.
        m_stack.back().key = stringFromUtf8(QByteArrayView(value.data(), qsizetype(value.size())));
        return true;
    }
    bool end_object() override
    {
        // The members were appended as they came, so there is no map to store. The flag lets
        // readObjectMembers() tell "{}" from a text that is no object.
        if (m_stack.back().toMembers) {
            m_stack.pop_back();
            topWasObject = true;
            return true;
        }
        // The map is moved out before the pop destroys its frame, and put() then sees the
        // enclosing frame.
        QVariantMap map = std::move(m_stack.back().map);
        m_stack.pop_back();
        return put(std::move(map));
    }
    bool start_array(std::size_t) override
    {
        if (!open())
            return false;
        m_stack.push_back(Frame{false, {}, {}, {}, false});
        return true;
    }
    bool end_array() override
    {
        QVariantList list = std::move(m_stack.back().list);
        m_stack.pop_back();
        return put(std::move(list));
    }

    // Keeps nlohmann's reason but replaces its position, which for JSON5 would refer to the
    // translated text.
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &exception) override
    {
        // "[json.exception.parse_error.101] parse error at line 1, column 5: <reason>"
        // or "[json.exception.out_of_range.406] <reason>": the place is ours.
        std::string reason = exception.what();
        if (reason.starts_with('[')) {
            const size_t end = reason.find("] ");
            if (end != std::string::npos)
                reason.erase(0, end + 2);
        }
        if (reason.starts_with("parse error")) {
            const size_t colon = reason.find(": ");
            if (colon != std::string::npos)
                reason.erase(0, colon + 2);
        }
        // The position counts the bytes read, so the last one read lies one before it; 0 stays 0
        // rather than wrapping round.
        const size_t translated = position > 0 ? position - 1 : 0;
        const size_t offset = m_translation ? m_translation->inputOffset(translated) : translated;
        error = jsonError(JsonError::syntax, QStringLiteral("JSON text is not valid at %1: %2")
                                                 .arg(positionText(m_input, qsizetype(offset)),
                                                      QString::fromStdString(reason)));
        return false;
    }

private:
    struct Frame
    {
        bool object;
        QVariantMap map;
        QVariantList list;
        QString key;
        bool toMembers; // the top-level object read into m_topMembers
    };

    // Acts on the first value alone: with fragments not allowed, a scalar at the top level is
    // refused before it is stored.
    bool topLevel(bool container)
    {
        if (!m_stack.empty() || m_seenTop)
            return true;
        m_seenTop = true;
        if (container || m_options.allowFragments)
            return true;
        error = jsonError(JsonError::notAContainer,
                          QStringLiteral("JSON text must hold an object or an array at the top level"));
        return false;
    }

    bool open()
    {
        if (!topLevel(true))
            return false;
        // Tested before the push, so exactly kMaxDepth frames may be open. The limit also bounds
        // the nesting of the resulting QVariant.
        if (m_stack.size() >= size_t(JsonReader::kMaxDepth)) {
            error = jsonError(JsonError::tooDeep, QStringLiteral("JSON text nests objects and arrays deeper than %1 levels")
                                                      .arg(JsonReader::kMaxDepth));
            return false;
        }
        return true;
    }

    // All scalar events end here, so the count matches the translator's. For [1, NaN] the second
    // scalar arrives as null with ordinal 1, matches the stored entry and becomes NaN again.
    bool scalar(QVariant value)
    {
        if (m_translation) {
            const auto &specials = m_translation->specials;
            // The specials are in ascending order, so looking at the next unused one is enough.
            if (m_nextSpecial < specials.size() && specials[m_nextSpecial].first == m_scalars)
                value = specials[m_nextSpecial++].second;
        }
        ++m_scalars;
        if (!topLevel(false))
            return false;
        return put(std::move(value));
    }

    bool put(QVariant value)
    {
        if (m_stack.empty()) {
            root = std::move(value);
            return true;
        }
        Frame &top = m_stack.back();
        // Repeated keys depend on the target: the member list keeps each of them in order, while
        // in a map the last value replaces the earlier one.
        if (top.toMembers)
            m_topMembers->append({std::move(top.key), std::move(value)});
        else if (top.object)
            top.map.insert(top.key, std::move(value));
        else
            top.list.append(std::move(value));
        return true;
    }

    const JsonReader::Options &m_options;
    QByteArrayView m_input;
    const Json5Translation *m_translation;
    JsonReader::Members *m_topMembers;
    std::vector<Frame> m_stack;
    size_t m_scalars = 0;
    size_t m_nextSpecial = 0;
    bool m_seenTop = false;
};

} // namespace

namespace {

// Runs the builder over the text (translated from JSON5 when asked for);
// the builder's error, or the general syntax error, when it fails.
Result<void> build(const JsonReader::Options &options, QByteArrayView utf8, JsonReader::Members *topMembers,
                   std::optional<VariantBuilder> &builder)
{
    // Must stay alive while the parser runs, as the builder holds a pointer to it. It is gone once
    // this function returns, so callers may read the builder's results but feed it no further
    // events.
    std::optional<Json5Translation> translation;
    if (options.json5) {
        // An error here ends the read before the parser starts; its position already refers to the
        // input.
        Result<Json5Translation> translated = Json5Translator(utf8).run();
        if (!translated)
            return translated.error();
        translation = std::move(translated).value();
    }
    // Gets the original text even for JSON5, because error positions are counted there.
    builder.emplace(options, utf8, translation ? &*translation : nullptr, topMembers);
    bool ok = false;
    if (translation) {
        const std::string &text = translation->text;
        ok = NlohmannJson::sax_parse(text.data(), text.data() + text.size(), &*builder);
    } else {
        ok = NlohmannJson::sax_parse(utf8.data(), utf8.data() + utf8.size(), &*builder);
    }
    if (!ok || builder->error) {
        // The specific error first; the general one covers a parser that stopped without any
        // handler having set one.
        if (builder->error)
            return *builder->error;
        return jsonError(JsonError::syntax, QStringLiteral("JSON text is not valid"));
    }
    return {};
}

} // namespace

Result<QVariant> JsonReader::read(QByteArrayView utf8) const
{
    std::optional<VariantBuilder> builder;
    if (Result<void> built = build(m_options, utf8, nullptr, builder); !built)
        return built.error();
    return builder->root;
}

Result<std::optional<JsonReader::Members>> JsonReader::readObjectMembers(QByteArrayView utf8) const
{
    // Filled through a pointer during build(); on an error it is dropped with whatever was read so
    // far.
    Members members;
    std::optional<VariantBuilder> builder;
    if (Result<void> built = build(m_options, utf8, &members, builder); !built)
        return built.error();
    // Valid JSON that is no object is not an error: the caller gets a result holding nullopt,
    // whereas "{}" gives an empty list.
    if (!builder->topWasObject)
        return std::optional<Members>();
    return std::optional<Members>(std::move(members));
}

Result<QVariant> JsonReader::read(const QString &text) const
{
    // The conversion stays inside the call because the view needs its bytes until the read is
    // done.
    return read(QByteArrayView(utf8Bytes(text)));
}

const JsonReader &mxJSONDecoder()
{
    // Built on the first call and shared from then on. read() is const and keeps its working state
    // in a local builder, so calls do not disturb each other.
    static const JsonReader decoder(JsonReader::Options{true, false, true});
    return decoder;
}

QVariant fromJSON(const QByteArray &utf8)
{
    static const JsonReader reader(JsonReader::Options{false, false, false});
    const Result<QVariant> value = reader.read(QByteArrayView(utf8));
    // The error is dropped: a failed read gives an invalid QVariant, so callers that need the
    // reason use JsonReader directly.
    return value ? value.value() : QVariant();
}

QVariant fromJSON(const QString &text)
{
    return fromJSON(utf8Bytes(text));
}

} // namespace kelvara
