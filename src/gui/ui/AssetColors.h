#pragma once

#include <QColor>
#include <QString>

namespace kelvara {

// The application's own named colours. Pure functions: any thread.

// The colour of income: red 0.4223, green 0.8185, blue 0 (a green).
QColor kelvaraCreditColor();
// The colour of expenses: red 0.7743, green 0, blue 0.0529 (a red).
QColor kelvaraDebitColor();

// The named colours of the application's resources, with a variant for
// each appearance: "AccentColor" (the application's accent, for its
// templated icons) and "DocumentTypeColor" (plain documents in the
// document-type control). An invalid colour for any other name.
QColor assetColor(const QString &name, bool isDark);

} // namespace kelvara
