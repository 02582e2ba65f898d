#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QVariant>

namespace kelvara {

// Property lists: the form of settings dictionaries written by the earlier
// versions of the application (XML or binary), and of replies that scripts
// read (XML).
//
// Values, both ways:
//   <dict>     QVariantMap (keys in QString order when written)
//   <array>    QVariantList
//   <string>   QString
//   <integer>  qint64 (quint64 above the signed range when read)
//   <real>     double ("nan", "+infinity", "-infinity" for the special ones)
//   <true/>    bool    <false/>
//   <date>     QDateTime in UTC, whole seconds: "2024-01-05T10:20:30Z"
//   <data>     QByteArray, as base64
// The writer also takes the other integer types and float. The document is
// "<plist version="1.0">" with one value; the reader also takes one value
// without the wrapper.
//
// read() also takes the binary form ("bplist00"): the same values, a date
// to the millisecond, an unsigned integer above the signed range as quint64;
// sets and UIDs are refused (unexpectedElement), offsets, counts and
// references outside the bytes or an object that contains itself are
// malformed, and so is a list whose shared containers would unfold into
// more values than it has bytes. A value named many times (a list of five
// times the same text) is valid: it is read once and its copies share it.
//
// The reader takes untrusted bytes: it resolves no external entity, refuses
// any element it does not know, nesting deeper than kMaxDepth, numbers that
// do not fit and texts that are no number, date or base64 where one is
// required. Stateless; thread-safe.
class PropertyList
{
public:
    enum class ErrorCode {
        malformed = 1,      // not well-formed XML, or no value in it
        unexpectedElement,  // an element that has no place there
        badValue,           // the text of an <integer>, <real>, <date> or <data> is unreadable
        tooDeep,            // dicts and arrays nested deeper than kMaxDepth
        unsupportedType,    // writer: a value that a property list cannot hold
    };
    static constexpr char kErrorDomain[] = "PropertyList";
    static constexpr int kMaxDepth = 512;

    static Result<QVariant> read(const QByteArray &bytes);

    // The XML form, tab-indented as the platform writes it. Refuses values
    // other than the ones above (absent and null ones too) and texts with
    // characters XML cannot carry (controls other than tab and line breaks,
    // U+FFFE, U+FFFF, unpaired surrogates).
    static Result<QByteArray> write(const QVariant &value);
};

} // namespace kelvara
