#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace kelvara {

// A colour space an embedded image names, as far as images here are
// decoded: the three device spaces, indexed spaces over one of them, ICC
// profiles and CIE L*a*b*.
//
// Invariants (kept by the parser, see EmbeddedImageReader): an indexed
// space has a base that is not indexed itself and a lookup table of at
// least (highestIndex + 1) × base components bytes; an ICC-based space has
// 1, 3 or 4 components and, when it has an alternate, the alternate has as
// many; a Lab space has a white point with a positive Y.
//
// A plain value (the base and alternate are shared, never changed); safe to
// copy between threads.
struct PdfColorSpace
{
    enum class Family { deviceGray, deviceRGB, deviceCMYK, indexed, iccBased, lab };

    Family family = Family::deviceGray;

    // indexed
    std::shared_ptr<const PdfColorSpace> base;
    int highestIndex = 0;
    QByteArray lookup;

    // ICC-based
    int iccComponents = 0;
    QByteArray iccProfile;
    std::shared_ptr<const PdfColorSpace> alternate;

    // Lab
    std::array<double, 3> whitePoint{};
    std::array<double, 3> blackPoint{};
    std::array<double, 4> range{-100, 100, -100, 100};

    // Colour components of one sample: 1 for an indexed space.
    int components() const;

    // The default decode range of component `index` for samples of `bits`
    // bits: [0, 2^bits - 1] for an indexed space, the Lab ranges, [0, 1]
    // otherwise.
    std::pair<double, double> defaultDecode(int index, int bits) const;

    // A colour given in this space's own component values (device values in
    // 0...1, an index, L*a*b* values) as 8-bit sRGB-ish red, green and blue.
    // Device CMYK is turned into RGB naively; an ICC profile is read as the
    // device space of its component count.
    std::array<quint8, 3> toRgb(const double *values) const;

    // True when every colour of the space is a gray (gray devices, one-
    // component profiles, and indexed spaces over them).
    bool isGray() const;
};

} // namespace kelvara
