/*
 * Builds command lines for /bin/sh as plain text and runs nothing itself.
 */
#include "core/update/ShellCommands.h"

namespace kelvara::ShellCommands {

QString singleQuoted(const QString &text)
{
    QString quoted = text;
    // "it's" becomes 'it'\''s': the quote closes, an escaped quote follows, and a new quote opens.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString copyCommand(const QString &source, const QString &destination)
{
    return QStringLiteral("rm -rf -- ") + singleQuoted(destination) + QStringLiteral(" && cp -pR -- ") + singleQuoted(source)
           + u' ' + singleQuoted(destination);
}

QString relaunchCommand(qint64 pid, const QString &program)
{
    // Inside double quotes the shell still treats these four specially.
    QString escaped;
    for (const QChar c : program) {
        if (c == u'"' || c == u'\\' || c == u'$' || c == u'`')
            escaped += u'\\';
        escaped += c;
    }
    // The pid goes in first: it is digits only, so the second arg() finds no stray place marker in
    // it.
    return QStringLiteral("(while /bin/kill -0 %1 >/dev/null 2>&1; do /bin/sleep 0.1; done; exec \"%2\") &")
        .arg(pid)
        .arg(escaped);
}

} // namespace kelvara::ShellCommands
