/*
 * Translates between language tags and Tesseract data names by walking one small constant table.
 * Towards Tesseract the search loosens in steps: the whole tag, then the language alone, then the
 * text itself if it looks like a data name. The way back is an exact lookup, so the region can
 * change on a round trip: "de-CH" gives "deu", which gives "de-DE".
 */
#include "core/analysis/OCRLanguages.h"

#include <algorithm>

namespace kelvara {

namespace {

struct LanguagePair
{
    const char16_t *identifier;
    const char16_t *tesseract;
};

// The first entry of a language is the one its bare language tag reads.
constexpr LanguagePair kLanguagePairs[] = {
    {u"en-US", u"eng"},     {u"de-DE", u"deu"},     {u"fr-FR", u"fra"},     {u"it-IT", u"ita"},
    {u"es-ES", u"spa"},     {u"pt-BR", u"por"},     {u"nl-NL", u"nld"},     {u"da-DK", u"dan"},
    {u"sv-SE", u"swe"},     {u"nb-NO", u"nor"},     {u"fi-FI", u"fin"},     {u"pl-PL", u"pol"},
    {u"cs-CZ", u"ces"},     {u"sk-SK", u"slk"},     {u"hu-HU", u"hun"},     {u"ro-RO", u"ron"},
    {u"hr-HR", u"hrv"},     {u"sl-SI", u"slv"},     {u"bg-BG", u"bul"},     {u"et-EE", u"est"},
    {u"lv-LV", u"lav"},     {u"lt-LT", u"lit"},     {u"el-GR", u"ell"},     {u"tr-TR", u"tur"},
    {u"ru-RU", u"rus"},     {u"uk-UA", u"ukr"},     {u"ca-ES", u"cat"},     {u"zh-Hans", u"chi_sim"},
    {u"zh-Hant", u"chi_tra"}, {u"ja-JP", u"jpn"},   {u"ko-KR", u"kor"},     {u"ar-SA", u"ara"},
    {u"he-IL", u"heb"},     {u"th-TH", u"tha"},     {u"vi-VT", u"vie"},     {u"id-ID", u"ind"},
    {u"ms-MY", u"msa"},
};

QString normalisedTag(const QString &identifier)
{
    return identifier.trimmed().replace(u'_', u'-').toLower();
}

QString primaryLanguage(const QString &tag)
{
    return tag.section(u'-', 0, 0);
}

// The ASCII ranges keep out capitals, hyphens and accented letters, and the length keeps out a
// bare tag such as "nn".
bool isWrittenLikeDataName(const QString &text)
{
    if (text.size() < 3)
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    });
}

} // namespace

std::optional<QString> tesseractLanguageForIdentifier(const QString &identifier)
{
    const QString tag = normalisedTag(identifier);
    for (const LanguagePair &pair : kLanguagePairs) {
        if (QStringView(pair.identifier).compare(tag, Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(pair.tesseract);
    }
    // Runs only after every whole tag has failed, so "zh-Hant" reaches its own entry while a bare
    // "zh" takes the first one, "chi_sim".
    for (const LanguagePair &pair : kLanguagePairs) {
        if (primaryLanguage(QString::fromUtf16(pair.identifier).toLower()) == primaryLanguage(tag))
            return QString::fromUtf16(pair.tesseract);
    }
    // Tests and returns the text as given, since the tag has "_" turned into "-": "deu_frak" stays
    // whole, while an empty text or one with blanks around it gives nothing.
    if (isWrittenLikeDataName(identifier))
        return identifier;
    return std::nullopt;
}

QString identifierForTesseractLanguage(const QString &language)
{
    for (const LanguagePair &pair : kLanguagePairs) {
        if (pair.tesseract == language)
            return QString::fromUtf16(pair.identifier);
    }
    return language;
}

} // namespace kelvara
