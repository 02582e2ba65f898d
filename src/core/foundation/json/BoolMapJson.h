#pragma once

// Maps of names to true kept as JSON text in an attribute, such as a
// document's tags ({"<tag uid>":true,...}).

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace kelvara {

// The names whose value is true. The text is read leniently (JsonReader:
// fragments and JSON5) and must be an object whose values are all true or
// false, or the numbers 1 or 0, which count as true and false; absent text, a text that does not parse or any other JSON value
// gives the empty list. Unspecified order. Reports nothing.
QStringList boolMapKeys(const std::optional<QString> &json);

// The map of `json` (read as boolMapKeys() reads it; the empty map when
// that fails, so an unreadable text is replaced) with each key in turn set
// to true (`set`) or removed (not `set`), written by MxJSONEncoder:
// {"a":true,"b":true}, members sorted, no white space, "{}" when empty. A
// member kept from `json` as 1 or 0 is written as true or false.
QString updateBoolMapJson(const std::optional<QString> &json, const QStringList &keys, bool set);

// A member's value as these maps read it: true and false, or the numbers 1
// and 0; nothing for any other value.
std::optional<bool> boolMapMember(const QVariant &value);

} // namespace kelvara
