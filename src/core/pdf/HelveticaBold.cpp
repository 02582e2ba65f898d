/*
 * Turns text into single-byte WinAnsiEncoding codes and adds up their advances. winAnsi() sends
 * each code point through encoded(), and width() works on the resulting bytes rather than on the
 * text, so a caller encodes first and measures second. Both tables are indexed by code, kWidths
 * from 32 and kHighCodes from 128.
 */
#include "core/pdf/HelveticaBold.h"

#include <array>

namespace kelvara::HelveticaBold {

namespace {

// Advances of the codes 32 to 255 in WinAnsiEncoding, from the font's
// metrics (0 for the codes the encoding leaves undefined).
constexpr std::array<short, 224> kWidths = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,
    975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,
    333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,
    611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584, 0,
    556, 0, 278, 556, 500, 1000, 556, 556, 333, 1000, 667, 333, 1000, 0, 611, 0,
    0, 278, 278, 500, 500, 350, 556, 1000, 333, 1000, 556, 333, 944, 0, 500, 667,
    278, 333, 556, 556, 556, 556, 280, 556, 333, 737, 370, 556, 584, 333, 737, 333,
    400, 584, 333, 333, 333, 611, 556, 278, 333, 333, 365, 556, 834, 834, 834, 611,
    722, 722, 722, 722, 722, 722, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
    722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
    556, 556, 556, 556, 556, 556, 889, 556, 556, 556, 556, 556, 278, 278, 278, 278,
    611, 611, 611, 611, 611, 611, 611, 584, 611, 611, 611, 611, 611, 556, 611, 556
};

// The characters of the codes 128 to 159, which differ from Latin-1
// (0 where WinAnsiEncoding defines nothing).
constexpr std::array<char16_t, 32> kHighCodes = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

char encoded(char32_t character)
{
    // In these two ranges the code equals the code point; 0x7f and the control characters fall
    // through and end as "?", line breaks included.
    if ((character >= 0x20 && character < 0x7f) || (character >= 0xa0 && character <= 0xff))
        return char(character);
    for (std::size_t i = 0; i < kHighCodes.size(); ++i) {
        // Without the test for 0, U+0000 would match an undefined slot. U+2013 sits at index 22
        // and gives 0x96.
        if (kHighCodes[i] != 0 && kHighCodes[i] == character)
            return char(0x80 + i);
    }
    return '?';
}

} // namespace

QByteArray winAnsi(const QString &text)
{
    QByteArray bytes;
    // Going by code points makes a surrogate pair one "?", not two.
    for (char32_t character : text.toUcs4())
        bytes.append(encoded(character));
    return bytes;
}

int width(const QByteArray &winAnsi)
{
    int total = 0;
    for (char byte : winAnsi) {
        // char may be signed, so codes from 128 up need the cast to index correctly: "A" and 0x80
        // give 722 + 556 = 1278.
        const int code = quint8(byte);
        if (code >= 32)
            total += kWidths[std::size_t(code - 32)];
    }
    return total;
}

} // namespace kelvara::HelveticaBold
