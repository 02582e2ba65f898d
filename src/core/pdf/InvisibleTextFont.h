#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace kelvara {

// The font of the invisible text layer: a Type0 font (Identity-H) whose
// character ids are numbered per layer in the order the characters first
// appear, with a ToUnicode map from each id to its character, so that text
// selected and copied in any viewer is the found text.
//
// Every character has the same advance, half an em, and the same glyph: a
// rectangle from the baseline up to one em. A text extractor therefore
// reports each character's box as the exact cell it was drawn in, whatever
// the character. The glyph program is a tiny TrueType font made here and
// embedded, so nothing depends on the fonts of the reading machine.
//
// A plain value, owned by the layer that uses it; not thread-safe.
class InvisibleTextFont
{
public:
    // Advance of every character in thousandths of the font size.
    static constexpr int kAdvance = 500;
    // The font's name in the PDF (its BaseFont and FontName).
    static constexpr char kName[] = "KelvaraInvisible";

    // The two-byte codes of the text's characters (code points; line breaks
    // and other control characters count as spaces), assigning new ids as
    // needed. After 65534 different characters, further ones share the id
    // of U+FFFD.
    QByteArray encode(const QString &text);
    // The number of characters encode() gives for the text.
    static qsizetype characterCount(const QString &text);
    // The characters encode() draws for the text, as the layer's ToUnicode
    // map names them (what a text extractor reads back).
    static QList<char32_t> codePoints(const QString &text);

    bool isEmpty() const { return m_characters.isEmpty(); }

    // The font dictionary in `out`, using a font program stream made by
    // fontProgramStream() (one per output document is enough).
    QPDFObjectHandle makeFont(QPDF &out, QPDFObjectHandle fontProgram) const;
    static QPDFObjectHandle fontProgramStream(QPDF &out);

    // The TrueType program (exposed for tests).
    static QByteArray fontProgram();

private:
    quint16 idFor(char32_t character);

    QList<char32_t> m_characters; // id - 1 -> character
    QHash<char32_t, quint16> m_ids;
};

} // namespace kelvara
