#pragma once

#include <QString>
#include <QVariant>

namespace kelvara {

// White-space normalisation and short printable descriptions. White space is
// the Unicode separators (Zs, Zl, Zp: the blank, U+00A0, U+2028 ...) and the
// controls U+0009 to U+000D and U+0085, exactly QChar::isSpace().
// All functions are pure and may be called from any thread.

// The words of `text` (the pieces between runs of white space, empty pieces
// dropped) joined by `separator`. White space at the ends disappears.
QString mxWords(const QString &text, const QString &separator);

// mxWords(text, ""): every white-space character removed.
QString mxRemovingWhitespace(const QString &text);

// mxWords(text, " "): the words separated by one blank. Titles, tags and the
// classifier's texts are compared in this form.
QString mxCollapsingWhitespace(const QString &text);

// objectDescription(value) (LenientConversions.h), cut to its first 80
// characters (grapheme clusters) followed by "..." when it is longer. Meant
// for log lines.
QString mxShortDescription(const QVariant &value);

} // namespace kelvara
