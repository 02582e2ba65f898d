/*
 * Turns property lists into QVariant trees and back. Reading first asks whether the data is in the
 * binary form; otherwise a recursive descent runs over one XML stream reader, in which each value
 * consumes exactly its own end tag, so that its caller resumes right after it. Writing walks the
 * tree in the same recursive way and appends indented XML to one string. In the XML reader and the
 * writer a failure is stored in the object and an empty or false answer unwinds the recursion, so
 * no partial result gets out.
 */
#include "core/foundation/data/PropertyList.h"

#include "core/foundation/data/BinaryPropertyList.h"
#include "core/foundation/data/DataHelpers.h"
#include "core/foundation/text/TextEscaping.h"

#include <QDateTime>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace kelvara {

namespace {

using PlistCode = PropertyList::ErrorCode;

Error plistError(PlistCode code, const QString &message)
{
    return Error::make(QString::fromLatin1(PropertyList::kErrorDomain), code, message);
}

// The quoted T and Z are plain literals to Qt, so the format itself carries no time zone; the
// reading and the writing side each have to see to UTC themselves.
const QString kPlistDateFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");

// ---- reading -----------------------------------------------------------

std::optional<QVariant> integerFromText(QStringView text)
{
    // White space and one sign come off before the base is chosen, so "-0x10" gives -16.
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    int base = 10;
    // A bare "0x" is too short for this test, stays decimal and is then refused at the x.
    if (text.size() > 2 && text.front() == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text = text.mid(2);
    }
    if (text.isEmpty())
        return std::nullopt;
    constexpr quint64 limit = std::numeric_limits<quint64>::max();
    quint64 magnitude = 0;
    for (const QChar c : text) {
        // Only ASCII digits count; digitValue() alone would also accept the decimal digits of
        // other scripts.
        const int digit = c.unicode() < 0x80 ? QChar::fromLatin1(char(c.unicode())).digitValue() : -1;
        const int hex = base == 16 && digit < 0 ? QStringView(u"abcdef").indexOf(c.toLower()) : -1;
        const int value = digit >= 0 ? digit : (hex >= 0 ? 10 + hex : -1);
        // The bound is tested before multiplying, because unsigned arithmetic would wrap silently.
        // With 1844674407370955161 read so far, a further 5 just reaches the 64-bit maximum and
        // passes, while a 6 lowers the quotient to 1844674407370955160 and is refused.
        if (value < 0 || value >= base || magnitude > (limit - quint64(value)) / quint64(base))
            return std::nullopt;
        magnitude = magnitude * quint64(base) + quint64(value);
    }
    constexpr quint64 signedLimit = quint64(std::numeric_limits<qint64>::max());
    // The negative range reaches one further than the positive one: 9223372036854775808 is allowed
    // here, but it does not fit a qint64 before negation and so is answered as the minimum
    // directly.
    if (negative) {
        if (magnitude > signedLimit + 1)
            return std::nullopt;
        return QVariant(magnitude == signedLimit + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude));
    }
    // The result is a signed variant wherever the number fits; only values from
    // 9223372036854775808 up come back as quint64, so callers can meet either type.
    return magnitude <= signedLimit ? QVariant(qint64(magnitude)) : QVariant(magnitude);
}

std::optional<QVariant> realFromText(QStringView text)
{
    const QString word = text.trimmed().toString().toLower();
    if (word == u"nan")
        return QVariant(std::numeric_limits<double>::quiet_NaN());
    if (word == u"inf" || word == u"+inf" || word == u"infinity" || word == u"+infinity")
        return QVariant(std::numeric_limits<double>::infinity());
    if (word == u"-inf" || word == u"-infinity")
        return QVariant(-std::numeric_limits<double>::infinity());

    // Characters outside Latin-1 turn into question marks here, which the number parser then
    // refuses.
    const QByteArray latin = word.toLatin1();
    const char *begin = latin.constData();
    const char *const end = begin + latin.size();
    // std::from_chars takes a minus but no leading plus, so the plus is stepped over.
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0;
    // The conversion does not depend on the locale. It must use up the whole text: "1.5x" stops
    // early and is refused, and so is "1e999", which is out of range.
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (begin == end || error != std::errc() || stop != end)
        return std::nullopt;
    return QVariant(value);
}

// One pass over the document, by recursive descent.
class PropertyListParser
{
public:
    explicit PropertyListParser(const QByteArray &xml) : m_xml(xml) {}

    Result<QVariant> parse()
    {
        // An empty root always comes with a stored error, since each path that gives up has gone
        // through fail(). That is why the root can be dereferenced once the error has been ruled
        // out.
        std::optional<QVariant> root = document();
        if (m_error)
            return *m_error;
        return *root;
    }

private:
    std::optional<QVariant> document()
    {
        if (!nextStart())
            return std::nullopt;
        std::optional<QVariant> root;
        // The plist wrapper is optional: a value element standing as the root itself is read as
        // well, also at depth 1.
        if (m_xml.name() == u"plist") {
            if (!nextStart())
                return std::nullopt;
            root = value(1);
            if (!root)
                return std::nullopt;
            // value() has consumed its own end tag, so the next tag has to be the one that closes
            // the wrapper.
            const std::optional<QXmlStreamReader::TokenType> end = nextTag();
            if (!end)
                return std::nullopt;
            if (*end != QXmlStreamReader::EndElement)
                return fail(PlistCode::unexpectedElement, QStringLiteral("a second value in <plist>"));
        } else {
            root = value(1);
            if (!root)
                return std::nullopt;
        }
        // Reading goes on to the end of the input although the value is complete, so that damage
        // after it still makes the whole document fail.
        while (!m_xml.atEnd()) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            if (token == QXmlStreamReader::Invalid)
                return fail(PlistCode::malformed, m_xml.errorString());
            if (token == QXmlStreamReader::Characters && !m_xml.isWhitespace())
                return fail(PlistCode::malformed, QStringLiteral("text after the value"));
        }
        return root;
    }

    // Reads on to the next start or end tag; white space, comments,
    // processing instructions and the document type are passed over.
    std::optional<QXmlStreamReader::TokenType> nextTag()
    {
        while (true) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            switch (token) {
            case QXmlStreamReader::NoToken:
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                continue;
            case QXmlStreamReader::DTD:
                // Property lists declare no entities; one that does could
                // expand without bound or name outside files.
                if (m_xml.entityDeclarations().isEmpty())
                    continue;
                return fail(PlistCode::malformed, QStringLiteral("entity declarations"));
            case QXmlStreamReader::Characters:
                if (m_xml.isWhitespace())
                    continue;
                return fail(PlistCode::malformed, QStringLiteral("text where an element belongs"));
            case QXmlStreamReader::StartElement:
            case QXmlStreamReader::EndElement:
                return token;
            case QXmlStreamReader::EntityReference:
                return fail(PlistCode::malformed, QStringLiteral("unresolved entity &%1;").arg(m_xml.name()));
            case QXmlStreamReader::EndDocument:
                return fail(PlistCode::malformed, QStringLiteral("the document ends before its value"));
            case QXmlStreamReader::Invalid:
                return fail(PlistCode::malformed, m_xml.errorString());
            }
        }
    }

    // The next tag, which must be a start tag.
    bool nextStart()
    {
        const std::optional<QXmlStreamReader::TokenType> token = nextTag();
        if (token == QXmlStreamReader::StartElement)
            return true;
        // Without a token, nextTag() has already stored the reason. With one, it is an end tag, as
        // for an empty plist element or a key that is the last thing in its dictionary.
        if (token)
            fail(PlistCode::unexpectedElement, QStringLiteral("</%1> where a value belongs").arg(m_xml.name()));
        return false;
    }

    // The value whose start tag was just read; the reader stops at its end tag.
    std::optional<QVariant> value(int depth)
    {
        const QStringView name = m_xml.name();
        if (name == u"dict" || name == u"array") {
            // Only containers are tested, with the outermost at depth 1, so simple values may
            // still stand inside a container at the greatest depth. The limit also bounds the
            // recursion, and with it the use of the call stack.
            if (depth > PropertyList::kMaxDepth)
                return fail(PlistCode::tooDeep, QStringLiteral("nested deeper than %1").arg(PropertyList::kMaxDepth));
            return name == u"dict" ? dictionary(depth) : array(depth);
        }
        // The name is a view that holds only until the reader moves on, so it is copied before
        // elementText() reads further.
        const QString element = name.toString();
        // The text is read before the element name is judged. An unknown element with a child
        // element is therefore reported as malformed, and one with plain text as an unexpected
        // element.
        const std::optional<QString> text = elementText();
        if (!text)
            return std::nullopt;
        std::optional<QVariant> result;
        // Strings keep their white space as it stands; the integer, real and date readers trim
        // theirs.
        if (element == u"string")
            return QVariant(*text);
        if (element == u"true" || element == u"false") {
            if (!text->trimmed().isEmpty())
                return fail(PlistCode::badValue, QStringLiteral("<%1/> holds text").arg(element));
            return QVariant(element == u"true");
        }
        if (element == u"integer")
            result = integerFromText(*text);
        else if (element == u"real")
            result = realFromText(*text);
        else if (element == u"date")
            result = dateFromText(*text);
        else if (element == u"data")
            result = dataFromText(*text);
        else
            return fail(PlistCode::unexpectedElement, QStringLiteral("<%1> is no value").arg(element));
        // The quoted text is cut to 64 characters, which keeps a large damaged data element from
        // filling the message.
        if (!result)
            return fail(PlistCode::badValue, QStringLiteral("unreadable <%1>: \"%2\"").arg(element, text->left(64)));
        return result;
    }

    std::optional<QVariant> dictionary(int depth)
    {
        // The map orders entries by key, so the order in the document is not kept.
        QVariantMap map;
        while (true) {
            const std::optional<QXmlStreamReader::TokenType> token = nextTag();
            if (!token)
                return std::nullopt;
            // Every nested value has taken its own end tag, so this one closes the dictionary
            // itself. An empty element gives a start and an end tag too and ends here with an
            // empty map.
            if (*token == QXmlStreamReader::EndElement)
                return QVariant(map);
            if (m_xml.name() != u"key")
                return fail(PlistCode::unexpectedElement, QStringLiteral("<%1> where a <key> belongs").arg(m_xml.name()));
            const std::optional<QString> key = elementText();
            // The key text is checked first, because after a failure there the reader must not be
            // moved on. A key without a value fails in nextStart().
            if (!key || !nextStart())
                return std::nullopt;
            std::optional<QVariant> entry = value(depth + 1);
            if (!entry)
                return std::nullopt;
            // A repeated key replaces the earlier entry, so the last one wins.
            map.insert(*key, *entry);
        }
    }

    std::optional<QVariant> array(int depth)
    {
        QVariantList list;
        while (true) {
            const std::optional<QXmlStreamReader::TokenType> token = nextTag();
            if (!token)
                return std::nullopt;
            if (*token == QXmlStreamReader::EndElement)
                return QVariant(list);
            // The start tag is already read at this point, which is what value() expects; calling
            // nextStart() here would skip an element.
            std::optional<QVariant> entry = value(depth + 1);
            if (!entry)
                return std::nullopt;
            list.append(*entry);
        }
    }

    // The text of a simple element, up to its end tag; an element or an
    // unresolved entity inside it is an error.
    std::optional<QString> elementText()
    {
        QString text;
        while (true) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            switch (token) {
            case QXmlStreamReader::Characters:
                // One text can arrive in several pieces, for instance around a comment, so the
                // pieces are joined: "ab", a comment and "cd" give "abcd".
                text += m_xml.text();
                continue;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
            case QXmlStreamReader::NoToken:
                continue;
            case QXmlStreamReader::EndElement:
                return text;
            case QXmlStreamReader::StartElement:
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EndDocument:
                return fail(PlistCode::malformed, QStringLiteral("<%1> inside a text").arg(m_xml.name()));
            case QXmlStreamReader::EntityReference:
                return fail(PlistCode::malformed, QStringLiteral("unresolved entity &%1;").arg(m_xml.name()));
            case QXmlStreamReader::Invalid:
                return fail(PlistCode::malformed, m_xml.errorString());
            }
        }
    }

    static std::optional<QVariant> dateFromText(const QString &text)
    {
        // The text must fit the format exactly; fractions of a second or a numeric offset make the
        // date unreadable.
        QDateTime date = QDateTime::fromString(text.trimmed(), kPlistDateFormat);
        if (!date.isValid())
            return std::nullopt;
        // Parsing has left the date in local time. This replaces the zone and keeps the clock
        // reading, so 10:00:00 in the text becomes 10:00:00 UTC; a conversion with toUTC() would
        // shift it.
        date.setTimeZone(QTimeZone::utc());
        return QVariant(date);
    }

    static std::optional<QVariant> dataFromText(const QString &text)
    {
        QString compact = text;
        // Base64 in property lists is usually broken into indented lines, so white space anywhere
        // in it is dropped before decoding.
        compact.removeIf([](QChar c) { return c.isSpace(); });
        const std::optional<QByteArray> bytes = dataFromBase64(compact);
        return bytes ? std::optional<QVariant>(QVariant(*bytes)) : std::nullopt;
    }

    // Returns std::nullopt so that callers with different optional types can fail in a single
    // return statement.
    std::nullopt_t fail(PlistCode code, const QString &message)
    {
        // The first failure is kept, as the one nearest the cause. The line is where the reader
        // stands at that moment, which can be past the start of the element concerned.
        if (!m_error)
            m_error = plistError(code, QStringLiteral("%1 (line %2)").arg(message).arg(m_xml.lineNumber()));
        return std::nullopt;
    }

    QXmlStreamReader m_xml;
    std::optional<Error> m_error;
};

// ---- writing -----------------------------------------------------------

bool isWritableText(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // XML 1.0 has no way to carry the other control characters, not even as numeric
        // references, so such text has to be refused rather than escaped.
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
        // A surrogate is good only as half of a pair: U+1F600 is stored as D83D DE00, and both
        // units are passed in one step. A half on its own cannot be encoded in UTF-8.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// Element text: a raw carriage return would be read back as a line feed.
QString plistText(const QString &text)
{
    // The reference goes in after escape() has run, so that its own ampersand is not treated as
    // text to escape.
    return escape(text).replace(u'\r', QLatin1String("&#13;"));
}

QString realText(double value)
{
    // These spellings are among those realFromText() accepts, so the special values survive a
    // round trip.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
    // Gives the fewest digits that still read back as the same double, so 0.1 is written as "0.1".
    // A whole number such as 3.0 becomes "3", and the real element around it keeps the type.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

class PropertyListWriter
{
public:
    Result<QByteArray> document(const QVariant &value)
    {
        // Assigning starts the text afresh. What has been appended when a value fails stays in the
        // member and is never returned.
        m_text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                "<plist version=\"1.0\">\n");
        if (!write(value, 0))
            return *m_error;
        m_text += QLatin1String("</plist>\n");
        return m_text.toUtf8();
    }

private:
    bool write(const QVariant &value, int depth)
    {
        // The depth starts at 0 for the root and is also the number of tabs before the line.
        if (depth > PropertyList::kMaxDepth)
            return fail(PlistCode::tooDeep, QStringLiteral("nested deeper than %1").arg(PropertyList::kMaxDepth));
        const QString indent(depth, u'\t');
        switch (value.typeId()) {
        case QMetaType::QVariantMap:
            return writeDictionary(value.toMap(), depth);
        case QMetaType::QVariantList:
        // A string list has no case of its own further down: toList() turns it into a list of
        // string variants, which are then written one by one.
        case QMetaType::QStringList:
            return writeArray(value.toList(), depth);
        case QMetaType::QString:
            return writeText(value.toString(), indent);
        case QMetaType::Bool:
            m_text += indent + (value.toBool() ? QLatin1String("<true/>\n") : QLatin1String("<false/>\n"));
            return true;
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::SChar:
            m_text += indent + QLatin1String("<integer>") + QString::number(value.toLongLong()) + QLatin1String("</integer>\n");
            return true;
        // Unsigned types go through their own conversion, because toLongLong() would turn
        // 18446744073709551615 into -1.
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            m_text += indent + QLatin1String("<integer>") + QString::number(value.toULongLong()) + QLatin1String("</integer>\n");
            return true;
        // A float is widened first and shows its exact value at double precision: 0.1f is written
        // as 0.10000000149011612.
        case QMetaType::Double:
        case QMetaType::Float:
            m_text += indent + QLatin1String("<real>") + realText(value.toDouble()) + QLatin1String("</real>\n");
            return true;
        case QMetaType::QDateTime:
            return writeDate(value.toDateTime(), indent);
        case QMetaType::QByteArray:
            // The line breaks and tabs around the Base64 text do no harm, since dataFromText()
            // removes white space.
            m_text += indent + QLatin1String("<data>\n") + indent + toBase64String(value.toByteArray())
                + QLatin1Char('\n') + indent + QLatin1String("</data>\n");
            return true;
        // An invalid variant ends up here too. One such entry, however deep in the tree, makes the
        // whole document fail, as nothing is skipped.
        default:
            return fail(PlistCode::unsupportedType,
                        QStringLiteral("a %1 has no property-list form")
                            .arg(QString::fromLatin1(value.isValid() ? value.typeName() : "absent value")));
        }
    }

    bool writeDictionary(const QVariantMap &map, int depth)
    {
        const QString indent(depth, u'\t');
        if (map.isEmpty()) {
            m_text += indent + QLatin1String("<dict/>\n");
            return true;
        }
        m_text += indent + QLatin1String("<dict>\n");
        // QVariantMap iterates in key order, so equal maps give their keys in the same order
        // whatever the order of insertion.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!isWritableText(it.key()))
                return fail(PlistCode::unsupportedType, QStringLiteral("a key holds characters XML cannot carry"));
            m_text += indent + QLatin1String("\t<key>") + plistText(it.key()) + QLatin1String("</key>\n");
            // The key line has one tab more than the dictionary, the same indent its value gets
            // from the greater depth.
            if (!write(it.value(), depth + 1))
                return false;
        }
        m_text += indent + QLatin1String("</dict>\n");
        return true;
    }

    bool writeArray(const QVariantList &list, int depth)
    {
        const QString indent(depth, u'\t');
        if (list.isEmpty()) {
            m_text += indent + QLatin1String("<array/>\n");
            return true;
        }
        m_text += indent + QLatin1String("<array>\n");
        for (const QVariant &entry : list) {
            // The failure has been stored further down and is only passed on here.
            if (!write(entry, depth + 1))
                return false;
        }
        m_text += indent + QLatin1String("</array>\n");
        return true;
    }

    bool writeText(const QString &text, const QString &indent)
    {
        if (!isWritableText(text))
            return fail(PlistCode::unsupportedType, QStringLiteral("a text holds characters XML cannot carry"));
        m_text += indent + QLatin1String("<string>") + plistText(text) + QLatin1String("</string>\n");
        return true;
    }

    bool writeDate(const QDateTime &date, const QString &indent)
    {
        if (!date.isValid())
            return fail(PlistCode::unsupportedType, QStringLiteral("an invalid date has no property-list form"));
        // The conversion has to come first, because the Z is written whatever the zone: 12:00 at
        // two hours ahead of UTC becomes 10:00:00Z. Milliseconds are lost, as the format has no
        // place for them.
        m_text += indent + QLatin1String("<date>") + date.toUTC().toString(kPlistDateFormat) + QLatin1String("</date>\n");
        return true;
    }

    bool fail(PlistCode code, const QString &message)
    {
        // No check for an earlier failure is needed, since the first false answer ends the walk.
        m_error = plistError(code, message);
        return false;
    }

    QString m_text;
    std::optional<Error> m_error;
};

} // namespace

Result<QVariant> PropertyList::read(const QByteArray &xml)
{
    // This comes before the XML reader, which would only report binary data as malformed.
    if (detail::isBinaryPropertyList(xml))
        return detail::readBinaryPropertyList(xml);
    return PropertyListParser(xml).parse();
}

Result<QByteArray> PropertyList::write(const QVariant &value)
{
    // Each call has a writer of its own, so calls share no text or error.
    return PropertyListWriter().document(value);
}

} // namespace kelvara
