#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace kelvara {

// The keys of a freedesktop desktop entry file ("[Group]" headers and
// "Key=Value" lines), as far as the install helpers read them back, and
// the quoting rules for writing one.
//
// Reading takes untrusted bytes (any file in the user's folders): lines
// that are neither a group, a key nor a comment are skipped, a key outside
// any group is ignored, the first of two equal keys in a group wins, and
// at most kMaxBytes are read. Values are string-unescaped (\s \n \t \r \\).
//
// A plain value; every function may be called from any thread.
class DesktopEntry
{
public:
    static constexpr qsizetype kMaxBytes = 256 * 1024;
    static inline const QString kMainGroup = QStringLiteral("Desktop Entry");

    static DesktopEntry parse(const QByteArray &text);
    // The file's entry; empty when it cannot be read or is larger than kMaxBytes.
    static DesktopEntry read(const QString &path);

    // The value, or a null text when the group or the key is missing.
    QString value(const QString &group, const QString &key) const;
    bool isEmpty() const { return m_groups.isEmpty(); }

    // --- Writing ------------------------------------------------------------------

    // A string value as the file holds it: backslash, line breaks and tabs
    // escaped, a leading blank as "\s".
    static QString escapeValue(const QString &value);
    // One argument of an Exec value (before escapeValue()): in double quotes
    // when it holds a reserved character, with ", `, $ and \ escaped inside,
    // and every "%" doubled.
    static QString quoteExecArgument(const QString &argument);

    // The program an Exec value (after string unescaping) runs: its first
    // argument unquoted, "%%" read as "%". Empty when there is none or its
    // quotes are not closed.
    static QString execProgram(const QString &execValue);
    // The program and its arguments an Exec value (after string unescaping)
    // runs for one URL, for a process started without a shell: arguments
    // split at blanks outside double quotes (\" \` \$ \\ escaped inside),
    // the field codes %u %U %f %F each replaced by `url` (an argument that is
    // one of them alone becomes exactly `url`), "%%" read as "%", other field
    // codes dropped. Empty when the quotes are not closed or there is no
    // program (a program made of field codes counts as none).
    static QStringList execArguments(const QString &execValue, const QString &url);

private:
    QHash<QString, QHash<QString, QString>> m_groups;
};

} // namespace kelvara
