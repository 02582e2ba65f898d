#pragma once

#include <QByteArray>
#include <QString>

namespace kelvara {

// The standard PDF font Helvetica-Bold in WinAnsiEncoding, as far as the
// watermark needs it: the bytes of a text and their width. Every PDF reader
// has this font, so nothing is embedded. Stateless.
namespace HelveticaBold {

// The font's line, in thousandths of the size: ascender and descender (as
// a positive depth below the baseline). Their sum is one em, so a line is as
// high as the font size.
inline constexpr int kAscender = 770;
inline constexpr int kDescender = 230;

// The text in WinAnsiEncoding; a character the encoding lacks becomes "?".
QByteArray winAnsi(const QString &text);

// The advance of WinAnsi bytes in thousandths of the font size.
int width(const QByteArray &winAnsi);

} // namespace HelveticaBold

} // namespace kelvara
