#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace kelvara {

// What a script command answers: a reply value, no value at all, or a
// script error (the number the command sets, -10000 here, and its text).
// A plain value.
struct ScriptReply
{
    static constexpr int kScriptErrorNumber = -10000;

    std::optional<QString> value;
    int errorNumber = 0;
    QString errorText;
    // A failure answered as a plain reply text, as scripts have always
    // received it; the shell's form of a command turns it into an error.
    bool failed = false;

    static ScriptReply text(const QString &value) { return {value, 0, {}}; }
    static ScriptReply failure(const QString &text) { return {text, 0, {}, true}; }
    static ScriptReply none() { return {}; }
    static ScriptReply error(const QString &text) { return {std::nullopt, kScriptErrorNumber, text}; }

    bool isError() const { return errorNumber != 0; }
};

// The key of a command's direct parameter among its arguments.
inline const QString kScriptDirectKey = QStringLiteral("direct");

// The arguments of a command as log lines and replies show them, in the
// style of the platform's dictionary description: one "key = value;" line
// per argument, sorted by key, inside braces; texts quoted unless they are
// plain words, bytes as "<n bytes>". With `maxValueLength` (log lines) a
// longer value text is cut to that many characters and marked with "…"
// (log lines and the import command's reply).
QString describeScriptArguments(const QVariantMap &arguments, qsizetype maxValueLength = -1);

// How much of each value a log line and a reply of a script command show.
inline constexpr qsizetype kLoggedScriptValueLength = 200;

// The caller's name for log lines: the process name of `pid` from
// /proc/<pid>/comm; nothing when it cannot be read.
std::optional<QString> scriptSenderName(qint64 pid);

} // namespace kelvara
