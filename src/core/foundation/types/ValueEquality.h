#pragma once

#include <QVariant>

namespace kelvara {

// Whether two untyped values are the same value; screens use it to decide
// whether a represented object has really changed.
//
// - Absent (invalid) values: equal when both are absent.
// - The very same stored object (one shared QVariant payload): equal.
// - Values of one type: the type's own equality (QVariant's operator==). A
//   record handle stored in a QVariant compares by what its operator== says,
//   so the data model's handles make two handles of one record equal.
// - Numbers (Booleans included) compare by value across their types: 1, 1.0
//   and true are equal.
// - Anything else, a text and a number in particular, is not equal ("1" is
//   not 1), unlike QVariant's own operator==.
//
// Pure; may be called from any thread.
bool mxIsEqualAny(const QVariant &a, const QVariant &b);

} // namespace kelvara
