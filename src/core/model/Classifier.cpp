#include "core/model/Classifier.h"

#include "core/model/DocumentSchema.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/TextHelpers.h"

#include <QStringList>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace kelvara {

namespace {

// The shared pattern: runs of characters that are neither letters a-z (in
// either case) nor white space. Compiled once; an icu::RegexPattern may be
// shared between threads, each call makes its own matcher.
const icu::RegexPattern *strippingPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(u"[^a-z\\s]+"), UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL, parseError, status));
        if (U_FAILURE(status)) {
            log.error(QStringLiteral("#classifier cannot compile the signature pattern: ") % QLatin1String(u_errorName(status)));
            return std::unique_ptr<icu::RegexPattern>();
        }
        return compiled;
    }();
    return pattern.get();
}

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.constData()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Lower case by the Unicode default (full) mapping, independent of the
// user's locale, as every device must compute the same text.
QString lowerCased(const QString &text)
{
    icu::UnicodeString icuText = toIcu(text);
    icuText.toLower(icu::Locale::getRoot());
    return fromIcu(icuText);
}

// Step 2 of a line: the line without the characters the pattern removes.
QString strippedLine(const QString &line)
{
    const icu::RegexPattern *pattern = strippingPattern();
    if (!pattern)
        return QString();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toIcu(line);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status))
        return QString();
    const icu::UnicodeString result = matcher->replaceAll(icu::UnicodeString(), status);
    return U_FAILURE(status) ? QString() : fromIcu(result);
}

// The kept words of one line, joined by one blank (possibly empty).
QString cleanedLine(const QString &line)
{
    const QString words = lowerCased(mxCollapsingWhitespace(strippedLine(line)));
    // Collapsing left single blanks as the only separators.
    QStringList kept;
    for (const QString &word : words.split(u' ', Qt::SkipEmptyParts)) {
        if (word.size() > 2)
            kept.append(word);
    }
    return kept.join(u' ');
}

bool isSkipped(const QString &line)
{
    static const QLatin1String prefixes[] = {QLatin1String("rechnung"), QLatin1String("invoice"),
                                             QLatin1String("order"), QLatin1String("bestelln")};
    if (line.isEmpty())
        return true;
    for (const QLatin1String &prefix : prefixes) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

QString MVClassifier::signature(const DocumentSchema &document)
{
    return signature(document.content());
}

QString MVClassifier::signature(const std::optional<QString> &content)
{
    if (!content)
        return QString(QLatin1String(""));
    QString text = *content;
    text.replace(u'\r', u'\n');

    QString collected;
    int accepted = 0;
    for (const QString &line : text.split(u'\n')) {
        const QString cleaned = cleanedLine(line);
        if (isSkipped(cleaned))
            continue;
        collected += cleaned;
        if (++accepted == 2)
            break;
        collected += u' ';
    }
    if (accepted == 0)
        return QString(QLatin1String(""));

    const QString result = mxCollapsingWhitespace(lowerCased(collected));
    // What is left are ASCII letters (and the few letters whose case partners
    // are ASCII, such as U+017F) and blanks: no character here takes more
    // than one UTF-16 unit or combines with its neighbour, so units count
    // user-perceived characters.
    if (result.size() <= 2)
        return QString(QLatin1String(""));
    return result.left(12);
}

} // namespace kelvara
