#pragma once

// Writing dynamic values (QVariant, see LenientConversions.h for the kinds)
// as JSON text. Never through QJsonDocument: other devices hash and compare
// these bytes, so every byte is decided here.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace kelvara {

// The writer of every JSON text whose bytes matter: transaction files,
// pasteboard records, exports, bridge messages and JSON-valued attributes.
//
// The output is compact (no white space anywhere) and fixed by the value:
//  1. absent and null are `null`; with stripNil, absent members of objects
//     and absent elements of arrays are left out instead;
//  2. a map is an object whose member texts (`"key":value`) are sorted in
//     ascending byte order of the whole member text, so a key that is a
//     prefix of another and followed by " " or "!" sorts after it;
//  3. a list is an array in its own order;
//  4. bool is true/false; other numbers are written as numberText() gives
//     them (42, 1.5, 1 for 1.0; a Decimal exactly, trailing fraction zeros
//     dropped); a non-finite double and a NaN Decimal, which JSON cannot
//     hold, are written as null;
//  5. data is its base-64 text with "-" and "_" for "+" and "/" and without
//     "=" padding, as a string ("__8" for the bytes ff ff);
//  6. a URL is its full text, a text itself, as strings;
//  7. a TaxRate is the object {"rate":<rate>};
//  8. anything else is its description (objectDescription()) as a string; an
//     instant thus reads "2024-01-05 08:30:07 +0000". Callers convert
//     instants (to seconds or day numbers) before writing.
// Strings (member names too) escape `"`, `\` and the control characters
// (\b \f \n \r \t, others as \u00xx in lower-case hex); "/" and all other
// characters, non-ASCII included, are written as they are; an unpaired
// surrogate, which UTF-8 cannot hold, is written as U+FFFD.
//
// A plain value; the writer keeps no state, any thread may use it.
struct MxJSONEncoder
{
    bool stripNil = false;

    QString encodeToString(const QVariant &value) const;
    // The UTF-8 bytes of encodeToString().
    QByteArray encodeToData(const QVariant &value) const;
};

// The general serializer's text: compact, members sorted by name (code point
// order), "/" not escaped. Only JSON values are accepted (maps, lists, texts,
// numbers, bool, null) and the value must be a map or a list; nothing when it
// is absent or holds anything else, or a non-finite number.
std::optional<QString> mxJSONString(const QVariant &value);
// The same text as UTF-8 bytes.
std::optional<QByteArray> toJsonData(const QVariant &value);
// The same values pretty-printed as toJSONDataPretty() prints (two blanks
// of indentation per level, `"name" : value`), but as they are: true stays
// true where toJSONDataPretty() writes 1.
std::optional<QByteArray> toJsonDataPretty(const QVariant &value);

// The value made JSON-ready: null and absent become absent; lists and maps
// are converted element by element, leaving out what becomes absent; bool
// and numbers stay; data becomes the URL-safe base-64 text of
// MxJSONEncoder; a URL its text; a TaxRate the map {"rate": rate}; anything
// else stays as it is.
QVariant mxJSONCompatible(const QVariant &value);

// Absent becomes null (QVariant::fromValue(nullptr)); anything else is
// returned unchanged.
QVariant mxUnwrapAny(const QVariant &value);

// The value as the general serializer accepts it (the older conversions):
// maps and lists converted element by element, an instant as
// ISO8601String() (UTC with milliseconds), a Decimal as its text (a string),
// any other number as a double (true becomes 1), a text itself, null itself,
// a VavDays as its day number, data as standard base-64 text with "="
// padding. Anything else logs the warning
// "vav_jsonObject not defined for <type>: <description>" and becomes the
// text "ERROR:<description>". Absent stays absent (null inside containers).
QVariant vav_jsonObject(const QVariant &value);

// The compact bytes of vav_jsonObject(value), members in the map's own
// order; nothing when that holds a non-finite number (or the value is
// absent). Meant for maps and lists; any other value is written as a bare
// JSON value.
std::optional<QByteArray> toJSONData(const QVariant &value);
// toJSONData() as text.
std::optional<QString> toJSONString(const QVariant &value);
// Pretty-printed with members sorted by name: two blanks of indentation per
// level, `"name" : value`, one element per line, "[\n\n]" for an empty list.
std::optional<QByteArray> toJSONDataPretty(const QVariant &value);
// toJSONDataPretty() as text; on failure logs the debug message
// "••• error = <reason>" and gives nothing.
std::optional<QString> toJSONPretty(const QVariant &value);

} // namespace kelvara
