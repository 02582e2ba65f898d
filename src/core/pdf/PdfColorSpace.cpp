/*
 * Converts colour values of the spaces a PDF image can name into 8-bit red, green and blue.
 * toRgb() picks the way by family: device values need simple arithmetic, Lab goes through XYZ, and
 * an indexed space, or an ICC-based one with an alternate, hands over to the space it refers to.
 * Values are expected in the ranges that defaultDecode() reports. The struct's invariants are
 * relied on here, not checked: a missing base or a short lookup table would break the indexed
 * case.
 */
#include "core/pdf/PdfColorSpace.h"

#include <algorithm>
#include <cmath>

namespace kelvara {

namespace {

quint8 toByte(double unit)
{
    if (!(unit > 0)) // NaN too
        return 0;
    if (unit >= 1)
        return 255;
    // Rounds to the nearest step: 0.5 × 255 = 127.5 becomes 128.
    return quint8(std::lround(unit * 255));
}

// sRGB transfer of a linear component.
double srgbCompanded(double linear)
{
    // Colours outside the sRGB gamut arrive below 0 or above 1 and are cut to the nearest end. A
    // linear 0.5 comes out as about 0.735, byte 188.
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

std::array<quint8, 3> labToRgb(const PdfColorSpace &space, const double *lab)
{
    // Undoes the L*a*b* curve: a cube above 6/29, a straight line below it. L* = 0 gives fy =
    // 16/116 = 4/29, where the line reaches exactly 0, so black stays black; L* = 100 gives fy = 1
    // and a Y of 1.
    const auto inverse = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
    const double l = std::clamp(lab[0], 0.0, 100.0);
    const double a = std::clamp(lab[1], space.range[0], space.range[1]);
    const double b = std::clamp(lab[2], space.range[2], space.range[3]);
    const double fy = (l + 16) / 116;
    // CIE XYZ relative to the space's white point, carried over to D65 by
    // scaling each axis (a von Kries adaptation on XYZ, which makes the white
    // point cancel out; good enough for a preview image).
    const double x = 0.95047 * inverse(fy + a / 500);
    const double y = inverse(fy);
    const double z = 1.08883 * inverse(fy - b / 200);
    const double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    const double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    const double bl = 0.0557 * x - 0.2040 * y + 1.0570 * z;
    return {toByte(srgbCompanded(r)), toByte(srgbCompanded(g)), toByte(srgbCompanded(bl))};
}

std::array<quint8, 3> deviceToRgb(int components, const double *values)
{
    switch (components) {
    case 1: {
        const quint8 gray = toByte(values[0]);
        return {gray, gray, gray};
    }
    case 3:
        return {toByte(values[0]), toByte(values[1]), toByte(values[2])};
    case 4: {
        const double k = std::clamp(values[3], 0.0, 1.0);
        // Black darkens what each ink leaves over: (0, 0.5, 1, 0.2) gives 1 × 0.8, 0.5 × 0.8 and
        // 0, which is 204, 102, 0.
        return {toByte((1 - values[0]) * (1 - k)), toByte((1 - values[1]) * (1 - k)), toByte((1 - values[2]) * (1 - k))};
    }
    default:
        return {0, 0, 0};
    }
}

} // namespace

int PdfColorSpace::components() const
{
    switch (family) {
    case Family::deviceGray:
    case Family::indexed:
        return 1;
    case Family::deviceRGB:
    case Family::lab:
        return 3;
    case Family::deviceCMYK:
        return 4;
    case Family::iccBased:
        return iccComponents;
    }
    return 0;
}

std::pair<double, double> PdfColorSpace::defaultDecode(int index, int bits) const
{
    switch (family) {
    case Family::indexed:
        // The range equals the sample range, so decoding leaves an index as it is: 4-bit samples
        // map 0...15 onto 0...15.
        return {0, double((1 << bits) - 1)};
    case Family::lab:
        if (index == 0)
            return {0, 100};
        return index == 1 ? std::pair{range[0], range[1]} : std::pair{range[2], range[3]};
    case Family::deviceGray:
    case Family::deviceRGB:
    case Family::deviceCMYK:
    case Family::iccBased:
        return {0, 1};
    }
    return {0, 1};
}

std::array<quint8, 3> PdfColorSpace::toRgb(const double *values) const
{
    switch (family) {
    case Family::deviceGray:
        return deviceToRgb(1, values);
    case Family::deviceRGB:
        return deviceToRgb(3, values);
    case Family::deviceCMYK:
        return deviceToRgb(4, values);
    case Family::iccBased:
        // The alternate has as many components as the profile, so the values pass through
        // unchanged. The profile's own bytes are not consulted.
        if (alternate)
            return alternate->toRgb(values);
        return deviceToRgb(iccComponents, values);
    case Family::lab:
        return labToRgb(*this, values);
    case Family::indexed: {
        const int baseComponents = base->components();
        // NaN and infinity become index 0, and other values are clamped to the table, so that the
        // lookup below stays inside it.
        const long index = std::clamp(long(std::lround(std::isfinite(values[0]) ? values[0] : 0)), 0L, long(highestIndex));
        std::array<double, 4> baseValues{};
        for (int i = 0; i < baseComponents; ++i) {
            // Entries lie one after the other, a byte per base component: index 2 over an RGB base
            // reads bytes 6, 7 and 8. Each byte is then stretched to the base's range, so 255 in
            // the L* place of a Lab base means 100.
            const double unit = quint8(lookup.at(int(index * baseComponents + i))) / 255.0;
            const auto [low, high] = base->defaultDecode(i, 8);
            baseValues[i] = low + unit * (high - low);
        }
        // The base is never indexed itself, so this goes no further than one table deep, and four
        // slots are enough for its components.
        return base->toRgb(baseValues.data());
    }
    }
    return {0, 0, 0};
}

bool PdfColorSpace::isGray() const
{
    switch (family) {
    case Family::deviceGray:
        return true;
    case Family::iccBased:
        return iccComponents == 1;
    case Family::indexed:
        return false;
    case Family::deviceRGB:
    case Family::deviceCMYK:
    case Family::lab:
        return false;
    }
    return false;
}

} // namespace kelvara
