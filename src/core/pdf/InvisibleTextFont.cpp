/*
 * Numbers the characters of a text layer and builds the PDF font that draws and names them.
 * encode() passes text through codePoints() and idFor(), which fills m_characters and m_ids;
 * makeFont() then writes the maps from those ids to the one visible glyph and to Unicode. It has
 * to run after the last encode(), because an id assigned later is missing from both maps. The
 * TrueType program does not depend on the characters, so one stream serves several fonts of the
 * same document.
 */
#include "core/pdf/InvisibleTextFont.h"

#include <string>
#include <utility>
#include <vector>

namespace kelvara {

namespace {

constexpr quint16 kLastId = 0xFFFE;
constexpr char32_t kReplacement = 0xFFFD;

// Writes big-endian, as TrueType tables and the two-byte codes need. Negative values come out in
// two's complement: -1000 gives FC 18.
void put16(QByteArray &out, int value)
{
    out.append(char((value >> 8) & 0xff));
    out.append(char(value & 0xff));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, int(value >> 16));
    put16(out, int(value & 0xffff));
}

// Sums the table as big-endian 32-bit words, wrapping on overflow. Padding goes into a copy, so
// the caller's table keeps its real length.
quint32 tableChecksum(const QByteArray &table)
{
    QByteArray padded = table;
    while (padded.size() % 4)
        padded.append('\0');
    quint32 sum = 0;
    for (qsizetype i = 0; i < padded.size(); i += 4) {
        sum += (quint32(quint8(padded[i])) << 24) | (quint32(quint8(padded[i + 1])) << 16)
               | (quint32(quint8(padded[i + 2])) << 8) | quint32(quint8(padded[i + 3]));
    }
    return sum;
}

QByteArray headTable()
{
    QByteArray head;
    put32(head, 0x00010000); // version
    put32(head, 0x00010000); // font revision
    // fontProgram() finds this field 8 bytes into the table and relies on it being zero while the
    // checksums are taken.
    put32(head, 0);          // checksum adjustment, set below
    put32(head, 0x5F0F3CF5); // magic
    put16(head, 0x000B);     // flags: baseline at 0, integer ppem, lsb at 0
    put16(head, 1000);       // units per em
    head.append(16, '\0');   // created, modified
    put16(head, 0);          // xMin
    put16(head, 0);          // yMin
    put16(head, InvisibleTextFont::kAdvance);
    put16(head, 1000); // yMax
    put16(head, 0);    // mac style
    put16(head, 8);    // lowest readable size
    put16(head, 2);    // font direction hint
    put16(head, 0);    // short loca offsets
    put16(head, 0);    // glyph data format
    return head;
}

QByteArray hheaTable()
{
    QByteArray hhea;
    put32(hhea, 0x00010000);
    put16(hhea, 1000); // ascender
    put16(hhea, 0);    // descender
    put16(hhea, 0);    // line gap
    put16(hhea, InvisibleTextFont::kAdvance);
    put16(hhea, 0); // min left side bearing
    put16(hhea, 0); // min right side bearing
    put16(hhea, InvisibleTextFont::kAdvance);
    put16(hhea, 1); // caret slope rise
    put16(hhea, 0); // caret slope run
    put16(hhea, 0); // caret offset
    hhea.append(8, '\0');
    put16(hhea, 0); // metric data format
    // Must agree with the entries in the hmtx table that fontProgram() writes, one for each glyph
    // counted in maxp.
    put16(hhea, 2); // horizontal metrics
    return hhea;
}

QByteArray maxpTable()
{
    QByteArray maxp;
    put32(maxp, 0x00010000);
    put16(maxp, 2); // glyphs
    put16(maxp, 4); // points
    put16(maxp, 1); // contours
    put16(maxp, 0);
    put16(maxp, 0);
    put16(maxp, 2); // zones
    maxp.append(16, '\0');
    return maxp;
}

// Glyph 0 (.notdef) is empty; glyph 1 is the rectangle (0, 0)-(advance, 1000).
QByteArray glyfTable()
{
    QByteArray glyf;
    put16(glyf, 1); // contours
    put16(glyf, 0);
    put16(glyf, 0);
    put16(glyf, InvisibleTextFont::kAdvance);
    put16(glyf, 1000);
    put16(glyf, 3); // last point of the contour
    put16(glyf, 0); // no instructions
    glyf.append(4, char(0x01)); // four points on the curve, 16-bit deltas
    // The deltas run from point to point: (0, 0), (0, 1000), (500, 1000), (500, 0).
    for (int dx : {0, 0, InvisibleTextFont::kAdvance, 0})
        put16(glyf, dx);
    for (int dy : {0, 1000, 0, -1000})
        put16(glyf, dy);
    // Short loca offsets count 16-bit words, so the length has to be even; padding takes the 34
    // bytes to 36.
    while (glyf.size() % 4)
        glyf.append('\0');
    return glyf;
}

// Short offsets (in 16-bit words): glyph 0 is empty, glyph 1 is the rest.
QByteArray locaTable()
{
    QByteArray loca;
    put16(loca, 0);
    put16(loca, 0);
    // Glyph 1 ends here, at 36 / 2 = 18 words. The equal first two offsets are what makes glyph 0
    // empty.
    put16(loca, int(glyfTable().size() / 2));
    return loca;
}

QByteArray cmapTable()
{
    // One format-4 subtable that maps nothing (its only segment is the
    // closing 0xFFFF one): character ids reach glyphs through CIDToGIDMap.
    QByteArray cmap;
    put16(cmap, 0);
    put16(cmap, 1);
    put16(cmap, 3);
    put16(cmap, 1);
    put32(cmap, 12);
    // Twelve values make up the 24 bytes given as the length. The delta of 1 wraps 0xFFFF to glyph
    // 0.
    for (int value : {4, 24, 0, 2, 2, 0, 0, 0xFFFF, 0, 0xFFFF, 1, 0})
        put16(cmap, value);
    return cmap;
}

QByteArray postTable()
{
    QByteArray post;
    put32(post, 0x00030000); // format 3: no glyph names
    post.append(28, '\0');
    return post;
}

QByteArray nameTable()
{
    QByteArray name;
    put16(name, 0);
    put16(name, 0);
    put16(name, 6);
    return name;
}

QByteArray hexId(quint16 id)
{
    return QByteArray::number(id, 16).rightJustified(4, '0').toUpper();
}

// Characters above U+FFFF become a surrogate pair of eight digits, as ToUnicode expects: U+1F600
// gives D83DDE00.
QByteArray utf16Hex(char32_t character)
{
    const QString text = QString::fromUcs4(&character, 1);
    QByteArray hex;
    for (QChar unit : text)
        hex += QByteArray::number(unit.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex;
}

} // namespace

// Replaces characters but drops none, so the count stays that of the code points: a CR LF pair
// gives two spaces.
QList<char32_t> InvisibleTextFont::codePoints(const QString &text)
{
    QList<char32_t> result;
    for (char32_t character : text.toUcs4()) {
        if (character < 0x20 || (character >= 0x7f && character < 0xa0))
            character = U' ';
        else if ((character >= 0xD800 && character < 0xE000) || character > 0x10FFFF)
            character = kReplacement;
        result.append(character);
    }
    return result;
}

// Shares codePoints() with encode(), so the result is half the byte count encode() returns, yet no
// ids are assigned.
qsizetype InvisibleTextFont::characterCount(const QString &text)
{
    return codePoints(text).size();
}

quint16 InvisibleTextFont::idFor(char32_t character)
{
    const auto known = m_ids.constFind(character);
    if (known != m_ids.constEnd())
        return *known;
    // The last id is kept for U+FFFD, which then stands for every further
    // character.
    if (m_characters.size() >= kLastId - 1 && character != kReplacement)
        return idFor(kReplacement);
    m_characters.append(character);
    // Taken after the append, so ids start at 1 and id 0 stays free for .notdef. In a new font
    // "aba" gets the ids 1, 2, 1.
    const auto id = quint16(m_characters.size());
    m_ids.insert(character, id);
    return id;
}

QByteArray InvisibleTextFont::encode(const QString &text)
{
    QByteArray codes;
    for (char32_t character : codePoints(text))
        put16(codes, idFor(character));
    return codes;
}

QByteArray InvisibleTextFont::fontProgram()
{
    // Tags stay in ascending order, because readers may search the directory by bisection.
    const std::vector<std::pair<const char *, QByteArray>> tables = {
        {"cmap", cmapTable()}, {"glyf", glyfTable()}, {"head", headTable()}, {"hhea", hheaTable()},
        {"hmtx", QByteArray("\x01\xf4\x00\x00\x01\xf4\x00\x00", 8)}, // two glyphs, advance 500
        {"loca", locaTable()},
        {"maxp", maxpTable()}, {"name", nameTable()}, {"post", postTable()},
    };
    QByteArray directory;
    put32(directory, 0x00010000);
    put16(directory, int(tables.size()));
    // This and the next value hold for 8 to 15 tables; with nine, the range shift below is 144 -
    // 128 = 16.
    put16(directory, 128); // search range: 8 tables × 16
    put16(directory, 3);
    put16(directory, int(tables.size()) * 16 - 128);
    QByteArray body;
    // The body follows the 12-byte header and nine 16-byte entries, at offset 156.
    const quint32 start = quint32(12 + 16 * tables.size());
    qsizetype headOffset = 0;
    for (const auto &[tag, table] : tables) {
        if (QByteArray(tag) == "head")
            headOffset = start + body.size();
        directory.append(tag, 4);
        put32(directory, tableChecksum(table));
        put32(directory, start + quint32(body.size()));
        // Records the length without padding, while the padding below keeps the next table's
        // offset a multiple of 4.
        put32(directory, quint32(table.size()));
        body.append(table);
        while (body.size() % 4)
            body.append('\0');
    }
    QByteArray font = directory + body;
    // Computed over the whole font with the field still zero, so that the finished font sums to
    // 0xB1B0AFBA. The directory's checksum for head also stays the one taken with zero.
    const quint32 adjustment = 0xB1B0AFBA - tableChecksum(font);
    QByteArray adjustmentBytes;
    put32(adjustmentBytes, adjustment);
    font.replace(headOffset + 8, 4, adjustmentBytes);
    return font;
}

QPDFObjectHandle InvisibleTextFont::fontProgramStream(QPDF &out)
{
    const QByteArray program = fontProgram();
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&out, program.toStdString());
    // Length1 is the size of the program before any stream compression.
    stream.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(program.size()));
    return stream;
}

QPDFObjectHandle InvisibleTextFont::makeFont(QPDF &out, QPDFObjectHandle fontProgram) const
{
    QByteArray cidToGid;
    // Two bytes per id, starting with id 0: three characters give 0000 0001 0001 0001.
    put16(cidToGid, 0);
    for (qsizetype i = 0; i < m_characters.size(); ++i)
        put16(cidToGid, 1);

    QByteArray toUnicode = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                           "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                           "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A bfchar block may hold at most 100 entries, so 250 characters are written as 100, 100 and
    // 50.
    for (qsizetype first = 0; first < m_characters.size(); first += 100) {
        const qsizetype count = std::min<qsizetype>(100, m_characters.size() - first);
        toUnicode += QByteArray::number(count) + " beginbfchar\n";
        // Index i holds the character of id i + 1; "A" as the first character gives <0001> <0041>.
        for (qsizetype i = first; i < first + count; ++i)
            toUnicode += '<' + hexId(quint16(i + 1)) + "> <" + utf16Hex(m_characters.at(i)) + ">\n";
        toUnicode += "endbfchar\n";
    }
    toUnicode += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

    // One string keeps FontName and both BaseFont entries equal.
    const std::string name = std::string("/") + kName;
    QPDFObjectHandle descriptor = QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName " + name + " /Flags 4 /FontBBox [0 0 500 1000] /ItalicAngle 0 "
        "/Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 >>");
    descriptor.replaceKey("/FontFile2", fontProgram);
    // The default width DW stands in for a width list and has to equal kAdvance and the advances
    // in hmtx.
    QPDFObjectHandle cidFont = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name + " "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 500 >>");
    cidFont.replaceKey("/FontDescriptor", out.makeIndirectObject(descriptor));
    cidFont.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newStream(&out, cidToGid.toStdString()));
    QPDFObjectHandle font =
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont " + name + " /Encoding /Identity-H >>");
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({out.makeIndirectObject(cidFont)}));
    font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&out, toUnicode.toStdString()));
    return out.makeIndirectObject(font);
}

} // namespace kelvara
