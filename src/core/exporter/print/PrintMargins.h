/*
 * Holds page margins and builds them from points, millimetres or inches; the unit factories
 * multiply by their factor and go through margins(), so what they store is points.
 */
#pragma once

namespace kelvara {

// Four margins in points (1/72 inch). A plain value.
struct PrintMargins
{
    // This is 72 / 25.4: a margin of 10 mm becomes about 28.35 points.
    static constexpr double mmFactor = 2.834645669291339; // points per millimetre
    static constexpr double inchesFactor = 72;            // points per inch

    double left = 0;
    double top = 0;
    double bottom = 0;
    double right = 0;

    // The arguments run clockwise from the top, while the fields are declared left, top, bottom,
    // right, so the initialiser has to reorder them.
    static PrintMargins margins(double top, double right, double bottom, double left)
    {
        return PrintMargins{left, top, bottom, right};
    }
    static PrintMargins margins(double all) { return PrintMargins{all, all, all, all}; }
    static PrintMargins inMillimeters(double all) { return margins(all * mmFactor); }
    static PrintMargins inMillimeters(double top, double right, double bottom, double left)
    {
        return margins(top * mmFactor, right * mmFactor, bottom * mmFactor, left * mmFactor);
    }
    static PrintMargins inInches(double all) { return margins(all * inchesFactor); }
    static PrintMargins inInches(double top, double right, double bottom, double left)
    {
        return margins(top * inchesFactor, right * inchesFactor, bottom * inchesFactor, left * inchesFactor);
    }

    friend bool operator==(const PrintMargins &, const PrintMargins &) = default;
};

} // namespace kelvara
