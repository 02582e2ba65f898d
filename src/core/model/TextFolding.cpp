/*
 * Reduces a text to a form that can be compared directly. Pure ASCII takes a short path without
 * ICU; other text is decomposed, case folded, decomposed again and finally stripped of marks.
 * Stripping comes last because a mark can be dropped only once it stands apart from its letter.
 */
#include "core/model/TextFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kelvara {

namespace {

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

QString asciiFolded(const QString &text, bool foldCase)
{
    if (!foldCase)
        return text;
    QString result = text;
    for (QChar &c : result) {
        // Only the 26 capitals move, each by 32: "A" (65) becomes "a" (97).
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return result;
}

icu::UnicodeString decomposed(const icu::UnicodeString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    // Without the normalizer the text goes on undecomposed, so folding still yields a result, but
    // precomposed letters keep their marks.
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString result = nfd->normalize(text, status);
    return U_SUCCESS(status) ? result : text;
}

} // namespace

QString foldText(const QString &text, bool foldCase, bool foldDiacritics)
{
    if (!foldCase && !foldDiacritics)
        return text;
    // ASCII has neither marks nor decompositions, and folds as lower case.
    if (isAscii(text))
        return asciiFolded(text, foldCase);

    icu::UnicodeString folded = decomposed(
        icu::UnicodeString(reinterpret_cast<const UChar *>(text.constData()), static_cast<int32_t>(text.size())));
    if (foldCase) {
        folded.foldCase(U_FOLD_CASE_DEFAULT);
        folded = decomposed(folded); // folding may compose ("Å" sign -> å)
    }
    if (foldDiacritics) {
        icu::UnicodeString kept;
        // Steps by code point: a surrogate pair counts as 2 units, so marks beyond the 16-bit
        // range are recognised too.
        for (int32_t i = 0; i < folded.length();) {
            const UChar32 c = folded.char32At(i);
            if (u_charType(c) != U_NON_SPACING_MARK)
                kept.append(c);
            i += U16_LENGTH(c);
        }
        folded = kept;
    }
    return QString(reinterpret_cast<const QChar *>(folded.getBuffer()), folded.length());
}

} // namespace kelvara
