#pragma once

#include <QString>

namespace kelvara {

// The one folding of texts for the [c], [d] and [cd] comparisons, used by the
// predicates in memory and, as the SQL function mx_fold, in the database, so
// that both agree on every text.
//
// The text is brought to canonical decomposition (NFD) in every mode, so a
// precomposed "é" and "e" + U+0301 fold alike. foldCase applies Unicode full
// case folding ("Straße" -> "strasse"); foldDiacritics drops the nonspacing
// marks (general category Mn) after the decomposition ("Café" -> "Cafe").
// With neither option the text is returned unchanged.
//
// Thread-safe: a pure function.
QString foldText(const QString &text, bool foldCase = true, bool foldDiacritics = true);

} // namespace kelvara
