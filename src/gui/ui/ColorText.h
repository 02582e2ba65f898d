#pragma once

#include <QColor>
#include <QString>

namespace kelvara {

// Colours written as text. Components are taken in sRGB, the colour space
// of QColor's RGB values. Pure functions: any thread.

// "#rrggbbaa": red, green, blue and alpha, each × 255 and cut toward zero,
// lower-case hexadecimal. Opaque white gives "#ffffffff", half-transparent
// white "#ffffff7f". A key for caches of colour variants.
QString colorKey(const QColor &color);

// The colour as the web views' style sheets take it: "#rrggbb" (lower-case
// hexadecimal) when it is opaque, "rgba(r, g, b, a.aaa)" when its alpha is
// below 1; components × 255 rounded to the nearest whole number (halves
// away from zero), the alpha with three decimals.
QString webColorText(const QColor &color);

} // namespace kelvara
