#pragma once

#include <QList>
#include <QString>

namespace kelvara {

// A standard paper format the scan area can be set to.
struct PaperSize
{
    QString id;
    QString nameKey; // localisation key of its name
    double widthMM = 0;
    double heightMM = 0;

    // A4, Letter, A5, A6, A3, Legal, Tabloid (portrait) and the business
    // card (landscape, 85 by 55 mm), in the order offered.
    static const QList<PaperSize> &all();

    friend bool operator==(const PaperSize &, const PaperSize &) = default;
};

} // namespace kelvara
