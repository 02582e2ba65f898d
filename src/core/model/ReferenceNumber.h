#pragma once

#include <QString>

#include <optional>

namespace kelvara {

class DocumentSchema;

// The reference number of an identifier text: the last run of digits
// without its leading zeros, as a 64-bit integer ("RE-2024-0017" -> 17,
// "12 345" -> 345). The text is trimmed and matched as a whole against
// ^(.*?)(0*)(\d+)([^\d]*)$ with ICU's regular expressions (so "." matches no
// line break, and a text with a line break inside gives 0). 0 for an absent
// text, no match, digits other than ASCII, and numbers beyond 64 bits.
// The pattern is compiled once; thread-safe.
qint64 referenceNumber(const std::optional<QString> &text);

// referenceNumber() of the document's `name`.
qint64 referenceNumber(const DocumentSchema &document);

} // namespace kelvara
