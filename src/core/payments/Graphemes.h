#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace kelvara {

// User-perceived characters (extended grapheme clusters, as Unicode's text
// segmentation defines them): the unit in which IBANs and the fields of
// payment codes are counted and cut, so that "e" with a combining accent, or
// a flag made of two code points, counts as one character.
//
// Stateless; every function may be called from any thread.

// The characters of the text, in order; empty for an empty text.
QStringList graphemeClusters(QStringView text);

// The first `count` characters of the text (the whole text when it has no
// more); never cuts inside a character.
QString leftGraphemes(const QString &text, qsizetype count);

} // namespace kelvara
