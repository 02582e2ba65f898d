#pragma once

// Reading JSON text into dynamic values (QVariant).

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QList>
#include <QVariant>

#include <optional>
#include <utility>

namespace kelvara {

// The error domain of reading and decoding JSON.
inline constexpr char kJsonErrorDomain[] = "JsonError";

enum class JsonError {
    syntax = 1,        // the text is no JSON (position and reason in the message)
    notAContainer,     // fragments are not allowed and the top level is no object or array
    tooDeep,           // objects and arrays nested deeper than JsonReader::kMaxDepth
    typeMismatch,      // a decoded value is of another kind than expected
    keyNotFound,       // a decoded object lacks a required member
    unsupportedType,   // a value no JSON form exists for
};

// Reads JSON text (UTF-8) into a QVariant tree:
//  - an object becomes a QVariantMap (a repeated name keeps its last value),
//    an array a QVariantList, a string a QString, true/false a bool, null
//    QVariant::fromValue(nullptr);
//  - a number without fraction or exponent that fits is an integer: qint64,
//    or quint64 above the signed range; any other number is a double, or,
//    with `decimals`, a Decimal read exactly from its digits (so amounts keep
//    every digit).
//
// With `json5` the reader also takes JSON5: comments (// and /* */), names
// without quotes (identifiers), strings in single quotes, the escapes \x, \v,
// \0, \' and escaped line breaks, trailing commas, hexadecimal integers,
// numbers with a leading "+" or a leading or trailing ".", Infinity and NaN
// (doubles), the further white space of JSON5 (such as U+00A0, U+FEFF), and
// raw control characters other than line breaks inside strings (such as a
// tab). A UTF-8 byte-order mark before the whole text is skipped in either
// mode; a U+FEFF anywhere inside a string or name is kept.
//
// Bad input gives JsonError with the line and column (in code points) of the
// place in the message. Stateless; any thread may use a reader.
class JsonReader
{
public:
    static constexpr int kMaxDepth = 512;

    struct Options
    {
        bool allowFragments = true; // a top level that is no object or array
        bool json5 = true;
        bool decimals = false;
    };

    // Fragments and JSON5 allowed: the reader of stored JSON attributes.
    JsonReader() = default;
    explicit JsonReader(Options options) : m_options(options) {}

    Result<QVariant> read(QByteArrayView utf8) const;
    Result<QVariant> read(const QByteArray &utf8) const { return read(QByteArrayView(utf8)); }

    // The members of a top-level object, in the order written (a repeated
    // name each time it appears), each value as read() reads it: for readers
    // that keep an object in a form of their own. Nothing when the text is
    // JSON of another kind at the top level; the errors of read().
    using Members = QList<std::pair<QString, QVariant>>;
    Result<std::optional<Members>> readObjectMembers(QByteArrayView utf8) const;
    // Unpaired surrogates in `text` read as U+FFFD.
    Result<QVariant> read(const QString &text) const;

    const Options &options() const { return m_options; }

private:
    Options m_options;
};

// The one shared strict decoder: plain JSON (no JSON5), fragments allowed,
// decimals exact. JSON-valued attributes with a fixed form (tax rates, tax
// details) are read with it.
const JsonReader &mxJSONDecoder();

// Plain JSON whose top level is an object or an array; absent on any error.
QVariant fromJSON(const QString &text);
QVariant fromJSON(const QByteArray &utf8);

} // namespace kelvara
