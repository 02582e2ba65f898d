/*
 * Normalises IBANs, tests them and groups them for display. normalizedIBAN() folds the text,
 * splits it into grapheme clusters and runs the cheap tests on length, character class and country
 * before ibanMod97() computes the check. The helpers at the top classify a cluster by its first
 * code point, while hexDigitValue() and singleCodePoint() demand a cluster of exactly one. That
 * stricter pair is what finally limits a valid IBAN to plain letters and digits.
 */
#include "core/payments/MxIBAN.h"

#include "core/payments/Graphemes.h"

#include <QChar>

namespace kelvara {
namespace {

// The first code point of a character (a grapheme cluster).
char32_t firstCodePoint(const QString &character)
{
    if (character.isEmpty())
        return 0;
    if (character.size() > 1 && character[0].isHighSurrogate() && character[1].isLowSurrogate())
        return QChar::surrogateToUcs4(character[0], character[1]);
    return character[0].unicode();
}

// The only code point of a character of one code point; nothing otherwise.
std::optional<char32_t> singleCodePoint(const QString &character)
{
    const char32_t first = firstCodePoint(character);
    // Compares the whole length with what the first code point takes up, so a letter followed by a
    // combining mark (2 units instead of 1) gives nothing. An empty character fails too, as it has
    // 0 units.
    const qsizetype units = QChar::requiresSurrogates(first) ? 2 : 1;
    if (character.isEmpty() || character.size() != units)
        return std::nullopt;
    return first;
}

// The hyphen must be the whole character, whereas for white space the first code point decides.
bool isIbanSeparator(const QString &character)
{
    return QChar::isSpace(firstCodePoint(character)) || character == u"-";
}

bool isIbanLetter(const QString &character)
{
    return QChar::isLetter(firstCodePoint(character));
}

bool isIbanNumeric(const QString &character)
{
    return QChar::isNumber(firstCodePoint(character));
}

// 0 to 15 for a hexadecimal digit of one code point (ASCII or full-width),
// -1 otherwise.
int hexDigitValue(const QString &character)
{
    const std::optional<char32_t> code = singleCodePoint(character);
    if (!code)
        return -1;
    // Each range maps onto consecutive values from its third member: "C" is 10 + 2 = 12, in either
    // case and either width.
    const struct {
        char32_t first;
        char32_t last;
        int value;
    } ranges[] = {
        {U'0', U'9', 0},         {U'A', U'F', 10},         {U'a', U'f', 10},
        {U'\uFF10', U'\uFF19', 0}, {U'\uFF21', U'\uFF26', 10}, {U'\uFF41', U'\uFF46', 10},
    };
    for (const auto &range : ranges) {
        if (*code >= range.first && *code <= range.last)
            return range.value + int(*code - range.first);
    }
    return -1;
}

} // namespace

const QHash<QString, int> &ibanCountryLengths()
{
    // Keys are upper-case, which suits the lookup in normalizedIBAN() because that text is
    // upper-cased first.
    static const QHash<QString, int> table = [] {
        const struct {
            int length;
            const char *countries;
        } rows[] = {
            {15, "NO"},
            {16, "BE"},
            {18, "DK FI FO GL NL SD"},
            {19, "MK SI"},
            {20, "AT BA EE KZ LT LU XK"},
            {21, "CH HR LI LV"},
            {22, "BG BH CR DE GB GE IE ME RS VA"},
            {23, "AE GI IL IQ TL"},
            {24, "AD CZ DZ ES MD PK RO SA SE SK TN VG"},
            {25, "AO CV LY MZ PT ST"},
            {26, "IR IS TR"},
            {27, "BF BI BL CM DJ FR GF GP GR IT MC MF MG MQ MR NC PF PM RE SM TF WF YT"},
            {28, "AL AZ BJ BY CI CY DO GT HU LB ML PL SN SV"},
            {29, "BR EG PS QA UA"},
            {30, "JO KW MU"},
            {31, "MT SC"},
            {32, "LC"},
            {33, "RU"},
        };
        QHash<QString, int> lengths;
        for (const auto &row : rows) {
            for (const QString &country : QString::fromLatin1(row.countries).split(u' '))
                lengths.insert(country, row.length);
        }
        return lengths;
    }();
    return table;
}

std::optional<QString> normalizedIBAN(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Folding and upper-casing come before the split because both can change the number of
    // characters; "ß", for one, becomes "SS".
    const QString upper = text->normalized(QString::NormalizationForm_KC).toUpper();
    QStringList characters;
    for (const QString &character : graphemeClusters(upper)) {
        if (!isIbanSeparator(character))
            characters.append(character);
    }
    // Also guarantees that the indexed reads of characters 0 to 3 below are within the list.
    if (characters.size() < kIbanMinimumLength || characters.size() > kIbanMaximumLength)
        return std::nullopt;
    if (!isIbanLetter(characters[0]) || !isIbanLetter(characters[1]) || !isIbanNumeric(characters[2])
        || !isIbanNumeric(characters[3]))
        return std::nullopt;
    for (const QString &character : characters) {
        if (!isIbanLetter(character) && !isIbanNumeric(character))
            return std::nullopt;
    }
    const auto length = ibanCountryLengths().constFind(characters[0] + characters[1]);
    if (length != ibanCountryLengths().constEnd() && *length != characters.size())
        return std::nullopt;
    // Letters and numerals of other scripts get past the class tests above but give -1 here, so
    // only A to Z and 0 to 9 can reach the result.
    if (ibanMod97(characters) != 1)
        return std::nullopt;
    return characters.join(QString());
}

int ibanMod97(const QStringList &characters)
{
    if (characters.size() < 4)
        return -1;
    const QStringList rearranged = characters.mid(4) + characters.mid(0, 4);
    int remainder = 0;
    for (const QString &character : rearranged) {
        if (const int digit = hexDigitValue(character); digit >= 0) {
            // Appends the value in decimal: one digit shifts by 10, two digits by 100. From
            // remainder 5, "A" gives 5 * 100 + 10 = 510, and 510 % 97 = 25. Reducing at each step
            // keeps the number small enough for an int, however long the IBAN.
            remainder = (remainder * (digit <= 9 ? 10 : 100) + digit) % 97;
            continue;
        }
        const std::optional<char32_t> code = singleCodePoint(character);
        if (!code || *code < U'A' || *code > U'Z')
            return -1;
        remainder = (remainder * 100 + int(*code - U'A') + 10) % 97;
    }
    return remainder;
}

QString formattedIBAN(const QString &text)
{
    const QStringList characters = graphemeClusters(text);
    QStringList groups;
    // mid() stops at the end of the list, so "DE8937" becomes "DE89 37" with a short last group.
    for (qsizetype start = 0; start < characters.size(); start += 4)
        groups.append(characters.mid(start, 4).join(QString()));
    return groups.join(u' ');
}

} // namespace kelvara
