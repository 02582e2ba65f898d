/*
 * Writes a colour as text in two forms that differ in rounding, so one cannot stand in for the
 * other: a red of 0.4223 is 107.69 of 255, "6b" in colorKey() and "6c" in webColorText().
 */
#include "gui/ui/ColorText.h"

#include <cmath>

namespace kelvara {

QString colorKey(const QColor &color)
{
    const QColor rgb = color.toRgb();
    const auto cut = [](float component) { return static_cast<unsigned long>(component * 255.0f); };
    return QString::asprintf("#%02lx%02lx%02lx%02lx", cut(rgb.redF()), cut(rgb.greenF()), cut(rgb.blueF()),
                             cut(rgb.alphaF()));
}

QString webColorText(const QColor &color)
{
    const QColor rgb = color.toRgb();
    const auto round = [](float component) { return static_cast<int>(std::lround(component * 255.0)); };
    const int red = round(rgb.redF()), green = round(rgb.greenF()), blue = round(rgb.blueF());
    // Compared before rounding, so an alpha of 0.9999 still takes the rgba form and is written as
    // 1.000.
    if (rgb.alphaF() >= 1.0f)
        return QString::asprintf("#%02x%02x%02x", red, green, blue);
    return QString::asprintf("rgba(%d, %d, %d, %.3f)", red, green, blue, static_cast<double>(rgb.alphaF()));
}

} // namespace kelvara
