#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace kelvara {

// User-perceived characters (extended grapheme clusters, as Unicode's text
// segmentation defines them and ICU's character break iterator finds them):
// the unit in which IBANs and the fields of payment codes are counted and
// cut, so that "e" with a combining accent, a flag made of two code points
// or a family emoji joined by zero-width joiners counts as one character.
// A character never ends between the two halves of a surrogate pair; a lone
// surrogate is a character of its own.
//
// Stateless; every function may be called from any thread.

// The characters of the text, in order; empty for an empty text. Joined
// they give the text back.
QStringList graphemeClusters(QStringView text);

// The number of characters of the text.
qsizetype graphemeCount(QStringView text);

// The first `count` characters of the text (the whole text when it has no
// more); never cuts inside a character.
QString leftGraphemes(const QString &text, qsizetype count);

// The longest run of the text's first characters whose UTF-8 form takes at
// most `maximumBytes` bytes (a lone surrogate counted as the 3 bytes of its
// replacement character); never cuts inside a character, so a character
// larger than the budget ends the text there.
QString leftGraphemesWithinUtf8(const QString &text, qsizetype maximumBytes);

// The number of bytes of the text in UTF-8, a lone surrogate counted as 3.
qsizetype utf8Length(QStringView text);

} // namespace kelvara
