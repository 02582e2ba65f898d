#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace kelvara {

// Small text operations shared by every area: slicing with positions counted
// from the end, white-space trimming, splitting and collapsing, literal and
// regular-expression replacement, and an edit distance.
//
// Lengths and positions count UTF-16 units, as QString does. "White space" is
// Unicode white space and the line separators (QChar::isSpace: the Z*
// categories, U+0009 to U+000D and U+0085).
//
// Stateless; every function may be called from any thread.

// The units from `start` up to, not including, `end`. A negative position
// counts from the end (a start before the beginning becomes 0); an end of 0
// means the whole length and an end past it is cut to it. Empty when start is
// not before end or not inside the text. So (-3, 0) gives the last three
// units, (0, -1) all but the last, (0, 250) at most the first 250.
QString sliceFrom(const QString &text, qsizetype start, qsizetype end);

// True when nothing but white space is left after trimming.
bool isBlank(const QString &text);

// True for an empty text, or when strip() leaves nothing.
bool empty(const QString &text);

// The text, or `fallback` when the text isBlank().
QString stringValueWithDefault(const QString &text, const QString &fallback);

// True when `other` occurs in the text (case-sensitive); an empty `other`
// never occurs.
bool contains(const QString &text, const QString &other);

// True when the text contains both "@" and ".". A rough plausibility test,
// not a validation of the address.
bool isValidEmail(const QString &text);

// The pieces between runs of white space, without empty pieces.
QStringList split(const QString &text);

// The pieces between occurrences of `separator`, empty pieces kept. An empty
// separator gives the whole text as one piece.
QStringList splitBy(const QString &text, const QString &separator);

// Runs of white space to one blank, white space at both ends removed.
QString collapse(const QString &text);

// Each line (split at \n, \v, \f, \r, U+0085, U+2028, U+2029) collapsed; lines
// shorter than 2 units after that dropped; the rest joined with "\n".
QString collapseLines(const QString &text);

// Every white-space character removed.
QString stripAllBlanks(const QString &text);

// The text without its leading code points for which `inSet` is true.
QString stringByLTrimmingCharactersInSet(const QString &text, const std::function<bool(char32_t)> &inSet);

// Leading white space removed.
QString lstrip(const QString &text);

// Trimmed at both ends in three passes: white space, then non-characters and
// unassigned code points, then U+FFFC (object replacement). Each pass trims
// once, so white space that a later pass uncovers stays: "\uFFFC a" gives " a".
QString strip(const QString &text);

// Every occurrence of `pattern` replaced literally by `value`; the text
// unchanged when the pattern is empty. Values of other types are turned into
// text by the caller (the lenient toString of the JSON conversion).
QString replace(const QString &text, const QString &pattern, const QString &value);

// Every match replaced by `replacementTemplate`, in which "$n" stands for
// capture group n ("" when the group took no part) and a backslash takes the
// next character literally. A pattern given as text is compiled case-
// insensitive, with "." matching line separators and Unicode-aware classes.
// The text unchanged when the pattern is not valid.
QString replaceRegEx(const QString &text, const QRegularExpression &pattern, const QString &replacementTemplate);
QString replaceRegEx(const QString &text, const QString &pattern, const QString &replacementTemplate);

// The edit distance (insertion, deletion and substitution each cost 1) over
// UTF-16 units compared exactly; -1 when either text is empty. Needs
// O(length of b) memory and O(length of a * length of b) time: for short texts.
qint64 computeLevenshteinDistanceWithString(const QString &a, const QString &b);

// The text with each unpaired surrogate (a high one not followed by a low
// one, a low one not preceded by a high one) replaced by U+FFFD. Regular
// expressions match nothing in a text that holds one.
QString withUnpairedSurrogatesReplaced(const QString &text);

// The text as UTF-8, each unpaired surrogate written as U+FFFD (where
// QString::toUtf8() writes "?").
QByteArray utf8Bytes(const QString &text);

// UTF-8 bytes decoded as they are: a U+FEFF at the start is kept (where
// QString::fromUtf8() drops it as a byte-order mark); broken sequences give
// U+FFFD.
QString stringFromUtf8(QByteArrayView utf8);

// The part of `text` that the match covers.
QString inString(const QRegularExpressionMatch &match, const QString &text);

// The part of `text` that capture group `group` covers; "" when the group
// took no part in the match; nullopt when the expression has no such group.
std::optional<QString> inString(const QRegularExpressionMatch &match, const QString &text, int group);

} // namespace kelvara
