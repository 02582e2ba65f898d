#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace kelvara {

// Texts made safe or readable for another syntax: HTML text, URL query
// strings, and a quoted debugging form of a text.
//
// Stateless; every function may be called from any thread.

// "&" to "&amp;" first, then "<" to "&lt;", ">" to "&gt;" and '"' to "&quot;".
// Safe for element text and double-quoted attribute values only: the
// apostrophe is kept, so never put the result in a single-quoted attribute.
QString escape(const QString &text);

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other
// character.
int hexDigitValue(char c);

// escape(), then every line feed to "<br/>".
QString escapeWithBreakLine(const QString &text);

// The UTF-8 bytes of every URL-reserved character as "%" and two upper-case
// hex digits. Reserved: blank " # % / : < > ? @ [ \ ] ^ ` { | } + and line
// feed, tab and carriage return, and every character outside 7-bit ASCII.
// All other ASCII stays as it is (& = ; , $ ! ' ( ) * ~ and the other control
// characters included).
QString urlEncode(const QString &text);

// The URL text with the parameters appended, each key and value urlEncode()d
// and joined as "key=value", the pairs joined with "&", in the given order;
// "?" before them when the URL text has no "?" yet, else "&". No parameters
// still append a bare "?" or "&".
QString addQuery(const QString &url, const QList<std::pair<QString, QString>> &parameters);

// The parameters of a query text (without its "?"): parts split at "&", each
// part at "="; the key is taken as it is, the value with its percent-encoding
// removed ("+" stays "+"). A value with invalid percent-encoding removes the
// key; a part without "=" is skipped; a later duplicate key wins.
QMap<QString, QString> parseQuery(const QString &query);

// The text between double quotes. When it holds a control character below
// U+0020, a double quote or a backslash, every UTF-16 unit is escaped: \b \t
// \n \f \r, a backslash before '"', "'" and "\", "\u%04x" for the other
// control characters; otherwise the text is copied unchanged.
QString repr(const QString &text);

// For a text that reads as a URL with a host: that host with every "www."
// removed; otherwise the text itself.
QString humanizeURL(const QString &text);

// The URL the text reads as (strictly: no blanks or other characters that a
// URL may not hold), or nullopt.
std::optional<QUrl> URL(const QString &text);

} // namespace kelvara
