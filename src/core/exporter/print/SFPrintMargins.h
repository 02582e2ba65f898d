/*
 * Holds page and column margins in points and converts millimetres and inches on construction, so
 * that no unit is stored; inMillimeters(20) gives about 56.69 on each side.
 */
#pragma once

namespace kelvara {

// Four margins in points (1/72 inch). A plain value.
struct SFPrintMargins
{
    static constexpr double mmFactor = 2.834645669291339; // points per millimetre
    static constexpr double inchesFactor = 72;            // points per inch

    // Aggregate initialisation follows this order, which differs from the parameters of margins():
    // margins(1, 2, 3, 4) stores left 4, top 1, bottom 3, right 2. Reordering the fields would
    // silently swap sides.
    double left = 0;
    double top = 0;
    double bottom = 0;
    double right = 0;

    static SFPrintMargins margins(double top, double right, double bottom, double left)
    {
        return SFPrintMargins{left, top, bottom, right};
    }
    static SFPrintMargins margins(double all) { return SFPrintMargins{all, all, all, all}; }
    static SFPrintMargins inMillimeters(double all) { return margins(all * mmFactor); }
    static SFPrintMargins inMillimeters(double top, double right, double bottom, double left)
    {
        return margins(top * mmFactor, right * mmFactor, bottom * mmFactor, left * mmFactor);
    }
    static SFPrintMargins inInches(double all) { return margins(all * inchesFactor); }
    static SFPrintMargins inInches(double top, double right, double bottom, double left)
    {
        return margins(top * inchesFactor, right * inchesFactor, bottom * inchesFactor, left * inchesFactor);
    }

    friend bool operator==(const SFPrintMargins &, const SFPrintMargins &) = default;
};

} // namespace kelvara
