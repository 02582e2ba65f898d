/*
 * Turns arbitrary text into file names and relative paths, and checks such names before they are
 * joined to a folder. The public sanitisers share one pipeline and differ in their forbidden set
 * and replacement. The stricter makers build on it: a component also loses its leading dots and is
 * cut by UTF-8 size, and a relative path is assembled from such components. The check before
 * joining accepts a name that the sanitiser leaves unchanged, so a change to the pipeline also
 * changes which names can be joined.
 */
#include "core/foundation/files/FileNameSanitizer.h"

#include "core/foundation/text/StringHelpers.h"

#include <QRegularExpression>

#include <cerrno>

namespace kelvara {

namespace {

constexpr qsizetype kMaxNameLength = 250;

const QRegularExpression &forbiddenInName()
{
    // The trailing "+" takes a whole run as one match, so "a<>b" gets one replacement, not two.
    static const QRegularExpression pattern(QStringLiteral(R"([/<>:"\\|?*\x{0000}-\x{001F}\x{0080}-\x{009F}]+)"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

const QRegularExpression &forbiddenInPath()
{
    static const QRegularExpression pattern(QStringLiteral(R"([<>:"\\|?*\x{0000}-\x{001F}\x{0080}-\x{009F}]+)"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

QString sanitized(const QString &text, const QRegularExpression &forbidden, const QString &replacement)
{
    // A regular expression matches nothing in a text with an unpaired
    // surrogate, which would let "/" and ".." through untouched.
    const QString valid = withUnpairedSurrogatesReplaced(text);
    // Replacing comes first because it can itself leave blanks at the ends or side by side: "/a:
    // b/" becomes " a  b " and then "a b".
    QString name = sliceFrom(strip(collapse(replaceRegEx(valid, forbidden, replacement))), 0, kMaxNameLength);
    if (!name.isEmpty() && name.back().isHighSurrogate())
        name.chop(1);
    return name;
}

// The longest start of `text` whose UTF-8 takes at most `maxBytes`, never
// ending inside a surrogate pair.
QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(text.at(end), text.at(end + 1)) : text.at(end).unicode();
        // Sizes follow the UTF-8 ranges, and 4 is reached by a full pair alone. With maxBytes 5,
        // "a", U+00E9 and U+20AC take 1, 2 and 3 bytes, so the cut falls after the second
        // character.
        const qsizetype size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

QString withoutLeadingDotsAndBlanks(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && (text.at(start) == u'.' || text.at(start).isSpace()))
        ++start;
    return text.mid(start);
}

} // namespace

QString stringBySanitizingFileNameWithReplacement(const QString &text, const QString &replacement)
{
    return sanitized(text, forbiddenInName(), replacement);
}

QString stringBySanitizingFileName(const QString &text)
{
    return sanitized(text, forbiddenInName(), QStringLiteral(" "));
}

QString stringBySanitizingFileNameAcceptFolderSlashes(const QString &text)
{
    return sanitized(text, forbiddenInPath(), QStringLiteral(" "));
}

QString fileNameComponent(const QString &text)
{
    // Dots go after sanitising, since that can bring one to the front: "/.x" becomes ".x" and only
    // then "x".
    const QString name = withoutLeadingDotsAndBlanks(stringBySanitizingFileName(text));
    // The cut may leave a blank at the end, which a sanitised name never has.
    return strip(cutToUtf8Bytes(name, kMaxFileNameStemBytes));
}

QString fileNameExtension(const QString &text)
{
    QString kept;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A pair is judged as one character, because neither half counts as a letter alone.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            if (QChar::isLetterOrNumber(QChar::surrogateToUcs4(c, text.at(i + 1))))
                kept += text.mid(i, 2);
            ++i;
            continue;
        }
        // Dots are dropped too, so "tar.gz" gives "targz".
        if (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'+')
            kept += c;
    }
    return cutToUtf8Bytes(kept, kMaxFileNameExtensionBytes);
}

QString confinedRelativePath(const QString &text)
{
    QStringList pieces;
    for (const QString &piece : text.split(u'/')) {
        const QString name = fileNameComponent(piece);
        if (!name.isEmpty())
            pieces.append(name);
    }
    // The middle is removed, so the last piece survives as the file name: of 12 pieces, 3 go from
    // index 8 on, leaving the first 8 and the last.
    if (pieces.size() > kMaxFileNameFolders + 1)
        pieces.remove(kMaxFileNameFolders, pieces.size() - kMaxFileNameFolders - 1);
    return pieces.join(u'/');
}

bool isConfinedFileName(const QString &name)
{
    // The leading-dot test also refuses "." and "..", which sanitising leaves alone.
    return !name.isEmpty() && !name.startsWith(u'.') && name.toUtf8().size() <= kMaxFileNameBytes
           && stringBySanitizingFileName(name) == name;
}

Result<QString> fileInsideFolder(const QString &folder, const QString &relative)
{
    // Empty pieces are kept by the split and then refused, so an empty `relative`, a leading or
    // trailing "/" and "a//b" all give EINVAL.
    const QStringList pieces = relative.split(u'/');
    for (const QString &piece : pieces) {
        if (!isConfinedFileName(piece)) {
            QString shown = piece.left(100);
            shown.replace(QChar(0), QStringLiteral("\\0"));
            return Error{QStringLiteral("files"), EINVAL,
                         QStringLiteral("\"%1\" is no file name inside %2").arg(shown, folder)};
        }
    }
    if (pieces.size() > kMaxFileNameFolders + 1)
        return Error{QStringLiteral("files"), ENAMETOOLONG, relative.left(100) + QStringLiteral(": too many folders")};
    return folder.endsWith(u'/') ? QString(folder + relative) : QString(folder + u'/' + relative);
}

} // namespace kelvara
