/*
 * Gives each kind of found value one opaque highlight colour and lets callers thin it.
 * foundValueColor() picks the colour for a kind, and withAlpha() then derives the fainter shades
 * for frames and fills.
 */
#pragma once

#include "core/documents/FoundValueItems.h"

#include <QColor>

namespace kelvara {

// The highlight colours of found values (and of the document-kind selector's
// two segments), in RGB at full alpha.
inline QColor kelvaraIbanColor() { return QColor::fromRgbF(1.0f, 0.0f, 1.0f); }
// Equal to the IBAN colour, so the two kinds cannot be told apart by colour.
inline QColor kelvaraVatIdColor() { return QColor::fromRgbF(1.0f, 0.0f, 1.0f); }
inline QColor kelvaraTaxColor() { return QColor::fromRgbF(0.5f, 0.0f, 0.5f); }
inline QColor kelvaraDateColor() { return QColor::fromRgbF(0.0f, 1.0f, 0.0f); }
inline QColor kelvaraAmountColor() { return QColor::fromRgbF(1.0f, 0.5f, 0.0f); }
inline QColor kelvaraIdentColor() { return QColor::fromRgbF(1.0f, 1.0f, 0.0f); }
inline QColor kelvaraCreditColor() { return QColor::fromRgbF(0.4223f, 0.8185f, 0.0f); }
inline QColor kelvaraDebitColor() { return QColor::fromRgbF(0.7743f, 0.0f, 0.0529f); }

inline QColor foundValueColor(FoundValueColor color)
{
    switch (color) {
    case FoundValueColor::iban:
        return kelvaraIbanColor();
    case FoundValueColor::vatId:
        return kelvaraVatIdColor();
    case FoundValueColor::tax:
        return kelvaraTaxColor();
    case FoundValueColor::date:
        return kelvaraDateColor();
    case FoundValueColor::amount:
        return kelvaraAmountColor();
    case FoundValueColor::ident:
        return kelvaraIdentColor();
    }
    // Reached when no case matches. The switch has no default label, so a compiler can still warn
    // about an enumerator without a case.
    return kelvaraAmountColor();
}

// The colour at another alpha.
inline QColor withAlpha(QColor color, double alpha)
{
    // Changes the by-value copy, so the caller's colour keeps its alpha; `alpha` runs from 0 to 1.
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace kelvara
