#pragma once

// One untyped JSON value carried through typed records, such as the change
// object of a transaction line.

#include "core/foundation/types/Result.h"

#include <QVariant>

namespace kelvara {

// A value that is any JSON value: null, bool, number, text, list or map,
// nested. decode() takes a value as JsonReader made it, encode() gives one
// that MxJSONEncoder writes as the same JSON value.
//
// Decoding: null stays null; a text stays a text; a number that is a whole
// number within the signed 64-bit range becomes an integer (qint64), any
// other number a double; true and false stay bool; maps and lists are decoded
// element by element into plain values. Anything else fails with
// JsonError::unsupportedType, "Unsupported type".
//
// Encoding: null, text, bool and numbers are kept; maps and lists are
// encoded element by element after mxUnwrapAny(), so an absent element is
// written as null. Anything else (data, instants, URLs ...) fails with
// JsonError::unsupportedType, "Unsupported type: <type name>".
//
// A plain value.
struct MxAnyCodable
{
    QVariant value;

    static Result<MxAnyCodable> decode(const QVariant &json);
    Result<QVariant> encode() const;
};

} // namespace kelvara
