#pragma once

#include <QString>

namespace kelvara {

// The reference counter as the settings' text field edits it: the text is
// a decimal integer when it is an optional "+" or "-" followed by one or more
// digits 0-9 and nothing else (no blanks, no grouping) within the 64-bit
// range; that integer is the counter. Any other text, the empty text
// included, gives 0.
qint64 referenceCounterFromText(const QString &text);

} // namespace kelvara
