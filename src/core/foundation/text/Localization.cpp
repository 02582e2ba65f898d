/*
 * Chooses and loads a translation table, answers key lookups from it and fills printf-style
 * formats with arguments. The constructor runs tableLanguage() to pick a language and readTable()
 * to load its file; lc() and translation() try that table first and turn to englishTable() on a
 * miss. lcc() hands the text it finds to formatPrintf(), where readConversion() parses each
 * conversion and formatInteger(), formatFloatingPoint() or formatText() renders the argument.
 * Those three leave the field width to padded().
 */
#include "core/foundation/text/Localization.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/logging/MxLogger.h"

#include <QFile>
#include <QLocale>

#include <cmath>

namespace kelvara {

namespace {

const QString englishLanguage = QStringLiteral("en");

QString tablePath(const QString &folder, const QString &language)
{
    return folder + u'/' + language + QLatin1String(".json");
}

// A language tag that can name a table file: letters, digits and "-" only, so
// that a tag taken from the environment never leaves the folder.
bool isPlainTag(const QString &tag)
{
    if (tag.isEmpty())
        return false;
    for (const QChar c : tag) {
        // isLetterOrNumber() accepts letters of other scripts too, so the bound of 0x80 narrows it
        // to ASCII. Dots and slashes fail both tests.
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-')
            return false;
    }
    return true;
}

// Tries each preference in full, regional tag and then bare language, before going on to the next.
// With only "de.json" and "en.json" present, the list "de_AT", "en" gives "de": "de_AT" becomes
// "de-AT", which has no file, and its first section does. The final "en" is returned without
// checking that its file exists.
QString tableLanguage(const QString &folder, const QStringList &preferredLanguages)
{
    for (QString tag : preferredLanguages) {
        tag.replace(u'_', u'-');
        if (!isPlainTag(tag))
            continue;
        if (QFile::exists(tablePath(folder, tag)))
            return tag;
        const QString plain = tag.section(u'-', 0, 0);
        if (plain != tag && QFile::exists(tablePath(folder, plain)))
            return plain;
    }
    return englishLanguage;
}

// The table in `path`; nothing when there is no such file. A file that is not
// a JSON object gives an empty table, members that are not strings are left
// out; both are logged.
std::optional<QHash<QString, QString>> readTable(const QString &path)
{
    QFile file(path);
    // A file that can't be opened gives nothing, whereas a broken one gives an empty table below;
    // englishTable() keeps the two apart, the constructor treats them alike.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;

    QHash<QString, QString> table;
    static const JsonReader reader(JsonReader::Options{.allowFragments = false, .json5 = false, .decimals = false});
    const Result<QVariant> document = reader.read(file.readAll());
    if (!document.ok() || document.value().typeId() != QMetaType::QVariantMap) {
        // A document that was read but has the wrong type carries no error, so the reason is
        // supplied here.
        const QString reason = document.ok() ? QStringLiteral("not a JSON object") : document.error().message;
        log.warning(QLatin1String("#localization Unreadable translation table ") + path + QLatin1String(": ") + reason);
        return table;
    }

    const QVariantMap object = document.value().toMap();
    int ignored = 0;
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        if (variantKind(*it) == VariantKind::Text)
            table.insert(it.key(), it->toString());
        else
            ++ignored;
    }
    if (ignored > 0) {
        log.warning(QLatin1String("#localization ") + QString::number(ignored)
                    + QLatin1String(" entries of ") + path + QLatin1String(" are not texts and were ignored"));
    }
    return table;
}

// ---- printf-style formatting -------------------------------------------

struct Conversion
{
    int position = 0; // 1-based argument of "%n$", 0 for the next one
    // The next five are the flags "-", "+", " ", "0" and "#", in that order.
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool alternate = false;
    // For width and precision, -1 means not given, which differs from a precision of 0.
    int width = -1;
    int precision = -1;
    char16_t kind = 0;
};

// Reads digits at `i`; -1 when there are none.
int readNumber(const QString &format, qsizetype &i)
{
    int value = -1;
    while (i < format.size() && format[i].isDigit() && format[i].unicode() < 0x80) {
        const int digit = format[i].unicode() - u'0';
        // The cap keeps the product within int however many digits follow: from 1,000,000 the next
        // step reaches at most 10,000,009 before it is cut back.
        value = value < 0 ? digit : qMin(value * 10 + digit, 1'000'000);
        ++i;
    }
    return value;
}

// Parses the conversion that starts after the "%" at `i`; on success `i` is
// just past it.
std::optional<Conversion> readConversion(const QString &format, qsizetype &i)
{
    Conversion c;
    // Work on a copy of the index, so that a failed parse leaves `i` just past the "%", as
    // formatPrintf() relies on.
    qsizetype at = i;

    const qsizetype numberStart = at;
    const int number = readNumber(format, at);
    if (number > 0 && at < format.size() && format[at] == u'$') {
        c.position = number;
        ++at;
    } else {
        // The digits were not a position, so read them again as flags and width. In "%08d" the
        // first pass takes "08", finds no "$" and goes back; then "0" is a flag and 8 the width.
        at = numberStart;
    }

    for (; at < format.size(); ++at) {
        const char16_t f = format[at].unicode();
        if (f == u'-')
            c.left = true;
        else if (f == u'+')
            c.plus = true;
        else if (f == u' ')
            c.space = true;
        else if (f == u'0')
            c.zero = true;
        else if (f == u'#')
            c.alternate = true;
        else
            break;
    }
    c.width = readNumber(format, at);
    if (at < format.size() && format[at] == u'.') {
        ++at;
        // A "." without digits means precision 0, so the -1 of readNumber() is raised to 0.
        c.precision = qMax(readNumber(format, at), 0);
    }
    while (at < format.size() && QStringView(u"hlqLzjt").contains(format[at]))
        ++at;
    if (at >= format.size())
        return std::nullopt;

    c.kind = format[at].unicode();
    if (!QStringView(u"@sSdiuxXofFeEgG").contains(QChar(c.kind)))
        return std::nullopt;
    i = at + 1;
    return c;
}

// Fills `body` up to the field width and never shortens it; an absent width of -1 makes the fill
// negative, which returns the body as it is. The "-" flag wins over "0". With zeros, "-42" in
// width 5 becomes "-0042" and "0xff" in width 8 becomes "0x0000ff".
QString padded(QString body, const Conversion &c, bool numeric)
{
    const qsizetype fill = c.width - body.size();
    if (fill <= 0)
        return body;
    if (c.left)
        return body + QString(fill, u' ');
    if (numeric && c.zero) {
        qsizetype after = 0; // zeros go after the sign and the "0x" prefix
        if (!body.isEmpty() && (body[0] == u'-' || body[0] == u'+' || body[0] == u' '))
            after = 1;
        if (body.mid(after, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0)
            after += 2;
        body.insert(after, QString(fill, u'0'));
        return body;
    }
    return QString(fill, u' ') + body;
}

QString signPrefix(bool negative, const Conversion &c)
{
    if (negative)
        return QStringLiteral("-");
    if (c.plus)
        return QStringLiteral("+");
    if (c.space)
        return QStringLiteral(" ");
    return {};
}

// Builds sign or base prefix and digits separately, so that precision zeros land between them: 7
// with "%+.3d" gives "+007". Takes the conversion by value because it may clear the zero flag.
QString formatInteger(const QVariant &value, Conversion c)
{
    bool negative = false;
    quint64 magnitude = 0;
    if (c.kind == u'd' || c.kind == u'i') {
        const qint64 v = value.toLongLong();
        negative = v < 0;
        // Subtracting in unsigned arithmetic also works for the smallest qint64, whose positive
        // counterpart does not fit in a qint64.
        magnitude = negative ? quint64(0) - quint64(v) : quint64(v);
    } else {
        magnitude = value.toULongLong();
    }

    const int base = c.kind == u'o' ? 8 : (c.kind == u'x' || c.kind == u'X') ? 16 : 10;
    QString digits = QString::number(magnitude, base);
    if (c.kind == u'X')
        digits = digits.toUpper();
    if (c.precision >= 0) {
        // Zero with an explicit precision of 0 has no digits at all, as in C.
        if (c.precision == 0 && magnitude == 0)
            digits.clear();
        else if (digits.size() < c.precision)
            digits.prepend(QString(c.precision - digits.size(), u'0'));
        c.zero = false; // a precision overrides the "0" flag, as in C
    }

    QString prefix;
    if (base == 10)
        prefix = signPrefix(negative, c);
    else if (c.alternate && base == 16 && magnitude != 0)
        prefix = c.kind == u'X' ? QStringLiteral("0X") : QStringLiteral("0x");
    else if (c.alternate && base == 8 && !digits.startsWith(u'0'))
        prefix = QStringLiteral("0");
    return padded(prefix + digits, c, true);
}

QString formatFloatingPoint(const QVariant &value, Conversion c)
{
    const double v = value.toDouble();
    if (!std::isfinite(v)) {
        // Infinity and NaN are words, so they are filled with spaces even under the "0" flag.
        c.zero = false;
        const QString text = std::isnan(v) ? QStringLiteral("nan") : QStringLiteral("inf");
        return padded(signPrefix(std::signbit(v) && !std::isnan(v), c) + text, c, true);
    }

    QLocale locale;
    // Without this, 1234567 could come out with group separators, which printf does not write by
    // default.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const char kind = c.kind == u'F' ? 'f' : char(c.kind);
    const int precision = c.precision >= 0 ? c.precision : 6;
    // QLocale's "g" already drops the trailing zeros of the fraction, as %g does.
    const QString text = locale.toString(std::fabs(v), kind, precision);
    // The sign is taken from the sign bit and the digits from the absolute value, so negative zero
    // keeps its "-" and padded() finds the sign in front.
    return padded(signPrefix(std::signbit(v), c) + text, c, true);
}

QString formatText(const QVariant &value, const Conversion &c)
{
    return padded(objectDescription(value), c, false); // "(null)" for an absent value
}

// Copies ordinary text through and replaces the conversions from left to right. Conversions with a
// position leave `next` alone: for the arguments 1 and 2, "%2$d %d" gives "2 1", as the second
// conversion still takes the first argument.
QString formatPrintf(const QString &format, const QVariantList &arguments)
{
    QString result;
    result.reserve(format.size());
    qsizetype next = 0; // index of the next argument without a position
    qsizetype i = 0;
    while (i < format.size()) {
        const qsizetype percent = format.indexOf(u'%', i);
        if (percent < 0) {
            result += QStringView(format).mid(i);
            break;
        }
        result += QStringView(format).mid(i, percent - i);
        i = percent + 1;
        if (i < format.size() && format[i] == u'%') {
            result += u'%';
            ++i;
            continue;
        }

        const std::optional<Conversion> c = readConversion(format, i);
        // An unreadable conversion gets -1 and uses up no argument. The !c test below must come
        // first, since -1 would pass the size check.
        const qsizetype index = c ? (c->position > 0 ? c->position - 1 : next++) : -1;
        if (!c || index >= arguments.size()) {
            // Unreadable, or no argument for it: leave it in the text as written
            // (for an unreadable one just the "%", the rest is ordinary text).
            result += QStringView(format).mid(percent, i - percent);
            continue;
        }

        const QVariant &argument = arguments.at(index);
        switch (c->kind) {
        case u'@':
        case u's':
        case u'S':
            result += formatText(argument, *c);
            break;
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
            result += formatInteger(argument, *c);
            break;
        default:
            result += formatFloatingPoint(argument, *c);
            break;
        }
    }
    return result;
}

} // namespace

// The members are initialised in the order of their declaration, and each needs the one before:
// the folder to choose the language, both to find the table.
Localization::Localization(QString folder, const QStringList &preferredLanguages)
    : m_folder(std::move(folder))
    , m_language(tableLanguage(m_folder, preferredLanguages))
    , m_table(readTable(tablePath(m_folder, m_language)).value_or(Table{}))
{
}

const Localization &Localization::shared()
{
    static const Localization instance(QStringLiteral(":/translations"), QLocale::system().uiLanguages());
    return instance;
}

QString Localization::localizedString(const QString &key) const
{
    return m_table.value(key, key);
}

QString Localization::lc(const QString &key) const
{
    const QString text = localizedString(key);
    // A text equal to its key may mean a missing entry or a translation that matches the key; both
    // go on to English. translation() uses constFind() instead and so can tell them apart.
    if (text != key)
        return text;
    if (const Table *english = englishTable())
        return english->value(key, key);
    return text;
}

std::optional<QString> Localization::translation(const QString &key) const
{
    if (const auto found = m_table.constFind(key); found != m_table.cend())
        return *found;
    if (const Table *english = englishTable()) {
        if (const auto found = english->constFind(key); found != english->cend())
            return *found;
    }
    return std::nullopt;
}

QString Localization::localize(const QString &text) const
{
    if (text.isEmpty())
        return text;
    std::optional<QString> translated = translation(text);
    if (!translated)
        return text;
    // Changes the local copy only, so the table keeps its "...". A translation "Open..." is
    // returned as "Open…".
    translated->replace(QLatin1String("..."), QStringLiteral("…"));
    return *translated;
}

// Gives the English table, or null when its file could not be opened. The members are mutable
// because const lookups trigger the read; call_once makes other threads wait until m_english is
// filled. It is not changed afterwards, so the pointer stays valid as long as this object.
const Localization::Table *Localization::englishTable() const
{
    std::call_once(m_englishOnce, [this] { m_english = readTable(tablePath(m_folder, englishLanguage)); });
    return m_english ? &*m_english : nullptr;
}

QString lc(const QString &key)
{
    return Localization::shared().lc(key);
}

// A key without a translation serves as the format itself, so lcc("%d items", {3}) still gives "3
// items".
QString lcc(const QString &key, const QVariantList &arguments)
{
    return formatPrintf(lc(key), arguments);
}

QString lcd(const QString &key, const QString &fallback)
{
    QString text = lc(key);
    return text == key ? fallback : text;
}

QString localize(const QString &text)
{
    return Localization::shared().localize(text);
}

} // namespace kelvara
