/*
 * Parses desktop-entry text into groups of keys and values, and reads and builds the command lines
 * of Exec values. Two layers of escaping are involved. parse() removes the value escapes, so what
 * value() returns still has the quotes and percent codes that execProgram() and execArguments()
 * interpret. Writing goes the other way: quoteExecArgument() for each argument first, then
 * escapeValue() for the whole value.
 */
#include "core/support/DesktopEntry.h"

#include <QFile>

#include <utility>

namespace kelvara {
namespace {

QString unescapeValue(QStringView raw)
{
    QString value;
    value.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // A backslash at the very end has no partner and stands for itself; without this test the
        // read below would run past the end.
        if (c != u'\\' || i + 1 == raw.size()) {
            value.append(c);
            continue;
        }
        const QChar next = raw[++i];
        switch (next.unicode()) {
        case 's': value.append(u' '); break;
        case 'n': value.append(u'\n'); break;
        case 't': value.append(u'\t'); break;
        case 'r': value.append(u'\r'); break;
        case '\\': value.append(u'\\'); break;
        default: // list separators ("\;") and unknown escapes stay as written
            value.append(c);
            value.append(next);
        }
    }
    return value;
}

// The characters that make an Exec argument need quotes.
bool isReservedInExec(QChar c)
{
    // The percent sign is not listed because quotes do not protect it; quoteExecArgument() doubles
    // it instead.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

} // namespace

DesktopEntry DesktopEntry::parse(const QByteArray &text)
{
    DesktopEntry entry;
    const QString content = QString::fromUtf8(text.left(kMaxBytes));
    QString group;
    bool inGroup = false;
    for (QStringView line : QStringView(content).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            group = trimmed.mid(1, trimmed.size() - 2).toString();
            inGroup = true;
            entry.m_groups[group]; // a group without keys still counts
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines before the first group, lines without "=" (-1) and lines with nothing before
        // it (0).
        if (!inGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        QHash<QString, QString> &keys = entry.m_groups[group];
        // The first value wins: "Name=A" followed by "Name=B" keeps A. This also holds when a
        // group header is repeated, since both parts share one entry in m_groups.
        if (key.isEmpty() || keys.contains(key))
            continue;
        keys.insert(key, unescapeValue(line.mid(equals + 1).trimmed()));
    }
    return entry;
}

DesktopEntry DesktopEntry::read(const QString &path)
{
    QFile file(path);
    // An oversized file is refused whole, whereas parse() called directly cuts its text at the
    // limit.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes)
        return {};
    return parse(file.read(kMaxBytes));
}

QString DesktopEntry::value(const QString &group, const QString &key) const
{
    const auto found = m_groups.constFind(group);
    // A missing group and a missing key both give an empty string, so callers cannot tell them
    // from an empty value.
    if (found == m_groups.cend())
        return {};
    return found->value(key);
}

QString DesktopEntry::escapeValue(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        case '\\': escaped.append(QLatin1String("\\\\")); break;
        case '\n': escaped.append(QLatin1String("\\n")); break;
        case '\t': escaped.append(QLatin1String("\\t")); break;
        case '\r': escaped.append(QLatin1String("\\r")); break;
        case ' ':
            // parse() trims the raw value before unescaping it, so a plain leading space would be
            // lost: " a b" becomes "\sa b".
            escaped.append(i == 0 ? QStringLiteral("\\s") : QStringLiteral(" "));
            break;
        default: escaped.append(c);
        }
    }
    return escaped;
}

QString DesktopEntry::quoteExecArgument(const QString &argument)
{
    QString percentSafe = argument;
    // execArguments() takes a single "%" as the start of a field code, so a literal one has to be
    // doubled, quoted or not.
    percentSafe.replace(u'%', QLatin1String("%%"));
    // An empty argument falls through to the quotes, because without them it would vanish from the
    // command line.
    if (!argument.isEmpty() && std::none_of(argument.cbegin(), argument.cend(), isReservedInExec))
        return percentSafe;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : std::as_const(percentSafe)) {
        // These four keep a special meaning inside double quotes: a$b c becomes "a\$b c".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted.append(u'\\');
        quoted.append(c);
    }
    quoted.append(u'"');
    return quoted;
}

QString DesktopEntry::execProgram(const QString &execValue)
{
    QStringView rest = QStringView(execValue).trimmed();
    if (rest.isEmpty())
        return {};
    QString program;
    if (rest.front() != u'"') {
        const qsizetype end = rest.indexOf(u' ');
        program = rest.left(end < 0 ? rest.size() : end).toString();
    } else {
        bool closed = false;
        for (qsizetype i = 1; i < rest.size(); ++i) {
            const QChar c = rest[i];
            if (c == u'"') {
                closed = true;
                break;
            }
            // Steps to the escaped character, so that \" adds a quote to the program instead of
            // ending it.
            if (c == u'\\' && i + 1 < rest.size())
                ++i;
            program.append(rest[i]);
        }
        if (!closed)
            return {};
    }
    return program.replace(QLatin1String("%%"), QLatin1String("%"));
}

QStringList DesktopEntry::execArguments(const QString &execValue, const QString &url)
{
    // Split first, so that a blank inside the URL never splits it.
    QStringList pieces;
    QString piece;
    bool inPiece = false;
    bool quoted = false;
    for (qsizetype i = 0; i < execValue.size(); ++i) {
        const QChar c = execValue.at(i);
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < execValue.size()) {
                piece.append(execValue.at(++i));
            } else {
                piece.append(c);
            }
            continue;
        }
        if (c == u' ' || c == u'\t') {
            if (inPiece)
                pieces.append(std::exchange(piece, QString()));
            inPiece = false;
            continue;
        }
        // Set by an opening quote too, so that "" yields an empty piece. Quotes may also start in
        // mid-piece: a"b c"d is the single piece ab cd.
        inPiece = true;
        if (c == u'"')
            quoted = true;
        else
            piece.append(c);
    }
    // An unclosed quote makes the whole command unusable, as in execProgram().
    if (quoted)
        return {};
    if (inPiece)
        pieces.append(piece);

    QStringList arguments;
    for (const QString &raw : std::as_const(pieces)) {
        QString expanded;
        bool hadCode = false;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            // A "%" at the end of a piece has no code after it and is kept literally.
            if (raw.at(i) != u'%' || i + 1 >= raw.size()) {
                expanded.append(raw.at(i));
                continue;
            }
            const QChar code = raw.at(++i);
            if (code == u'%') {
                expanded.append(u'%');
            } else {
                hadCode = true;
                // Other codes expand to nothing. With the URL U, app --open=%u %i gives "app" and
                // "--open=U": the %i piece ends up empty and is dropped below.
                if (code == u'u' || code == u'U' || code == u'f' || code == u'F')
                    expanded.append(url);
            }
        }
        // The program never comes from a field code.
        if (arguments.isEmpty() && hadCode)
            return {};
        // A piece that was only a dropped field code gives no argument.
        if (!expanded.isEmpty() || !hadCode)
            arguments.append(expanded);
    }
    // Without a program name there is nothing to run, so a command that starts with "" gives an
    // empty list as well.
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return {};
    return arguments;
}

} // namespace kelvara
