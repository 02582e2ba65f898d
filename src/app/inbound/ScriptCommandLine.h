#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>
#include <functional>

namespace kelvara {

// The script commands from a shell (the program's first argument is
// "--script", LaunchArguments):
//
//   kelvara --script export [--format plist] [--file PATH] [--category TITLE]
//           [--contact TITLE] [--tag TITLE] [--paid] [--confirmed] [--mark]
//           [--dateType FIELD] [--from DATE] [--to DATE] [ENTITY]
//   kelvara --script import [--type url|path|json|mail|html] [--wait] [VALUE | -]
//   kelvara --script replace-file --uid UID FILE
//   kelvara --script workspace-id
//   kelvara --script find [--contact TEXT] [--category TEXT] [--from DAY] [--to DAY] [--unpaid]
//   kelvara --script sum [--contact TEXT] [--category TEXT] [--from DAY] [--to DAY]
//
// Options take their value as the next argument or after "="; a flag alone
// is true ("--paid=false" is false). Paths (the export's file, an import's
// path, the file to replace with) are made absolute against the working
// folder. An import without a value, or with "-", reads it from standard
// input, at most kMaxStandardInput bytes of it. Arguments and the working
// folder must be valid UTF-8: the command never acts on a path under another
// name. The command goes to the running instance over the session bus. An
// import starts the program first when none runs (it waits for the library
// the program opens); the other commands need an open library, so without a
// running program they answer the text of "applescript.nolib" at once. An
// import with --wait answers once it has ended: a failed entry is an error.
// The reply is printed on standard output, an error's text on standard
// error with exit status 1.
class ScriptCommandLine
{
public:
    enum class Command { exportRecords, importValue, replaceFile, workspaceId, find, sum };

    struct Invocation
    {
        Command command = Command::exportRecords;
        QVariantMap arguments;
        bool valueFromStandardInput = false;
    };

    // Whether the command answers only from an open library (all but the
    // import, which waits for the library the program opens).
    static bool needsOpenLibrary(Command command);

    // The most standard input an import takes (a mail, a page).
    static constexpr qint64 kMaxStandardInput = 32 * 1024 * 1024;

    // `arguments` without the program name and "--script".
    static Result<Invocation> parse(const QStringList &arguments, const QString &workingFolder);

    // Runs the whole command; the exit status. `readStandardInput` gives the
    // bytes of standard input.
    static int run(const QStringList &arguments, const QString &workingFolder, QDBusConnection bus,
                   const std::function<QByteArray()> &readStandardInput);
    // The same from the program's own command line (`argv[2]` on) and the
    // process's working folder, each decoded strictly as UTF-8: an argument
    // that is not is refused with exit status 1; a working folder that is
    // not serves no relative path.
    static int run(int argc, char **argv, QDBusConnection bus, const std::function<QByteArray()> &readStandardInput);

    // Up to kMaxStandardInput + 1 bytes of `stream`: one byte more than
    // allowed tells that more came.
    static QByteArray readStandardInput(std::FILE *stream);

    static const QString kUsage;
    // kUsage with what each command needs, for the program's --help.
    static QString helpText();
};

} // namespace kelvara
