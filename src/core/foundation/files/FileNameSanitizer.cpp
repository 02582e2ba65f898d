#include "core/foundation/files/FileNameSanitizer.h"

#include "core/foundation/text/StringHelpers.h"

#include <QRegularExpression>

namespace kelvara {

namespace {

constexpr qsizetype kMaxNameLength = 250;

const QRegularExpression &forbiddenInName()
{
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
    QString name = sliceFrom(strip(collapse(replaceRegEx(valid, forbidden, replacement))), 0, kMaxNameLength);
    if (!name.isEmpty() && name.back().isHighSurrogate())
        name.chop(1);
    return name;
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

} // namespace kelvara
