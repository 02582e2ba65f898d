/*
 * Carries a script command from the shell to the running program and prints its answer. The raw
 * arguments are decoded as strict UTF-8, parsed into a command with a map of typed arguments,
 * completed from standard input where needed, and sent as one blocking D-Bus call. Whether a
 * missing instance is started or reported depends on the command, and that is settled before the
 * call is built. Each failure on the way ends with a text on standard error and exit status 1, so
 * nothing is sent once a step has failed.
 */
#include "app/inbound/ScriptCommandLine.h"

#include "app/inbound/ApplicationBus.h"
#include "core/desktopsearch/SpotlightIntents.h"
#include "core/foundation/text/Localization.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace kelvara {
namespace {

// Shared by the errors made here: code 1 is a usage error, code 2 a relative path that cannot be
// resolved.
constexpr char kErrorDomain[] = "ScriptCommandLine";
// A started instance has this long to claim its name.
constexpr int kStartTimeoutMs = 60000;
// The longest command (replace-file) waits 90 s for the import queue.
constexpr int kCallTimeoutMs = 120000;

// Options stored as booleans that do not consume the next argument. Being in this list does not
// make a flag valid for a command; optionsOf() decides that.
const QStringList kFlags = {QStringLiteral("paid"), QStringLiteral("confirmed"), QStringLiteral("mark"),
                            QStringLiteral("unpaid")};
const QStringList kSearchOptions = {QStringLiteral("contact"), QStringLiteral("category"), QStringLiteral("from"),
                                    QStringLiteral("to")};
// Kept apart from kFlags, though parse() reads both in the same way.
const QString kWaitFlag = QStringLiteral("wait");
const QStringList kExportOptions = {QStringLiteral("format"),   QStringLiteral("file"),     QStringLiteral("category"),
                                    QStringLiteral("contact"),  QStringLiteral("tag"),      QStringLiteral("dateType"),
                                    QStringLiteral("from"),     QStringLiteral("to")};

// Appends the usage text to the detail, so a mistyped command shows the valid forms along with
// what was wrong.
Error usageError(const QString &detail)
{
    return Error::make(QString::fromLatin1(kErrorDomain), 1, detail + u'\n' + ScriptCommandLine::kUsage);
}

// The option names a command accepts, without the leading dashes. parse() refuses any other name,
// so a new option has to be added here as well as to the usage text.
QStringList optionsOf(ScriptCommandLine::Command command)
{
    switch (command) {
    case ScriptCommandLine::Command::exportRecords:
        return kExportOptions + QStringList{QStringLiteral("paid"), QStringLiteral("confirmed"), QStringLiteral("mark")};
    case ScriptCommandLine::Command::find:
        return kSearchOptions + QStringList{QStringLiteral("unpaid")};
    case ScriptCommandLine::Command::sum:
        return kSearchOptions;
    case ScriptCommandLine::Command::importValue:
        return {QStringLiteral("type"), kWaitFlag};
    case ScriptCommandLine::Command::replaceFile:
        return {QStringLiteral("uid")};
    case ScriptCommandLine::Command::workspaceId:
        return {};
    }
    return {};
}

// Maps the words typed in the shell to commands. The match is exact and case-sensitive: "Export"
// is unknown.
std::optional<ScriptCommandLine::Command> commandNamed(const QString &name)
{
    if (name == QLatin1String("export"))
        return ScriptCommandLine::Command::exportRecords;
    if (name == QLatin1String("import"))
        return ScriptCommandLine::Command::importValue;
    if (name == QLatin1String("replace-file"))
        return ScriptCommandLine::Command::replaceFile;
    if (name == QLatin1String("workspace-id"))
        return ScriptCommandLine::Command::workspaceId;
    if (name == QLatin1String("find"))
        return ScriptCommandLine::Command::find;
    if (name == QLatin1String("sum"))
        return ScriptCommandLine::Command::sum;
    return std::nullopt;
}

// Nothing for a relative path without a working folder (one whose name is
// not valid UTF-8).
std::optional<QString> absolutePath(const QString &path, const QString &workingFolder)
{
    // A "file:" URL passes unchanged, as cleaning it like a path would fold the slashes after its
    // scheme. Other absolute paths are tidied, and they need no working folder.
    if (path.startsWith(QLatin1String("file:")) || QDir::isAbsolutePath(path))
        return path.startsWith(QLatin1String("file:")) ? path : QDir::cleanPath(path);
    if (workingFolder.isEmpty())
        return std::nullopt;
    // With the working folder /home/u/docs, "../a.pdf" becomes /home/u/docs/../a.pdf and, once
    // cleaned, /home/u/a.pdf.
    return QDir::cleanPath(QDir(workingFolder).absoluteFilePath(path));
}

Error noWorkingFolder(const QString &path)
{
    return Error::make(QString::fromLatin1(kErrorDomain), 2,
                       QStringLiteral("The working folder's name is not valid UTF-8; give \u201c%1\u201d as an "
                                      "absolute path.")
                           .arg(path));
}

// `bytes` as UTF-8, nothing when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result is turned into a QString, so hasError() tells something
    // only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A mail or an HTML page can declare its own character set, so its bytes have to travel untouched.
// Other types are sent as text.
bool isBinaryImport(const QVariantMap &arguments)
{
    const QString type = arguments.value(QStringLiteral("type")).toString();
    return type == QLatin1String("mail") || type == QLatin1String("html");
}

// Ends the text with exactly one added newline unless it already has one. An empty text writes
// nothing at all, not even an empty line.
void print(FILE *stream, const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes.append('\n');
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Needs a connected bus. run() tests isConnected() before each call that leads here.
bool instanceRuns(QDBusConnection &bus)
{
    return bus.interface()->isServiceRegistered(QString::fromLatin1(ApplicationBus::kServiceName));
}

// Starts the program and waits until it owns its name on the bus.
bool startInstance(QDBusConnection &bus)
{
    const QString service = QString::fromLatin1(ApplicationBus::kServiceName);
    // The watcher is connected before the program starts, so a registration that comes quickly is
    // not missed.
    QDBusServiceWatcher watcher(service, bus, QDBusServiceWatcher::WatchForRegistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QTimer::singleShot(kStartTimeoutMs, &loop, &QEventLoop::quit);
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {}))
        return false;
    // The name may already be owned by now, for instance when another shell started the program at
    // the same moment. Then there is nothing to wait for.
    if (!instanceRuns(bus))
        loop.exec();
    // The loop ends on the timeout as well as on the signal, so the bus is asked again instead of
    // trusting that the name was claimed.
    return instanceRuns(bus);
}

// Builds the D-Bus message for a parsed command. Export, Import, Find and Sum take the whole
// argument map, so a new option for them needs no change here, whereas ReplaceFile has a fixed
// signature.
QDBusMessage callFor(const ScriptCommandLine::Invocation &invocation)
{
    const QString service = QString::fromLatin1(ApplicationBus::kServiceName);
    const QString path = QString::fromLatin1(ApplicationBus::kObjectPath);
    const QString scripting = QString::fromLatin1(ApplicationBus::kScriptingInterface);
    switch (invocation.command) {
    case ScriptCommandLine::Command::exportRecords: {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, scripting, QStringLiteral("Export"));
        call << invocation.arguments;
        return call;
    }
    case ScriptCommandLine::Command::importValue: {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, scripting, QStringLiteral("Import"));
        call << invocation.arguments;
        return call;
    }
    case ScriptCommandLine::Command::replaceFile: {
        // Two plain strings, the file first and the uid second. parse() does not insist on either,
        // and a missing one is sent as an empty string.
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, scripting, QStringLiteral("ReplaceFile"));
        call << invocation.arguments.value(kScriptDirectKey).toString()
             << invocation.arguments.value(QStringLiteral("uid")).toString();
        return call;
    }
    case ScriptCommandLine::Command::find:
    case ScriptCommandLine::Command::sum: {
        const bool find = invocation.command == ScriptCommandLine::Command::find;
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, scripting,
                                                           find ? QStringLiteral("Find") : QStringLiteral("Sum"));
        call << invocation.arguments;
        return call;
    }
    // The workspace id is a property, not a method, so it is read through the standard Properties
    // interface. Its reply arrives wrapped in a variant, which run() unwraps.
    case ScriptCommandLine::Command::workspaceId: {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << scripting << QStringLiteral("WorkspaceId");
        return call;
    }
    }
    return {};
}

} // namespace

const QString ScriptCommandLine::kUsage = QStringLiteral(
    "Usage: kelvara --script export [--format plist] [--file PATH] [--category TITLE] [--contact TITLE]\n"
    "                               [--tag TITLE] [--paid] [--confirmed] [--mark] [--dateType FIELD]\n"
    "                               [--from DATE] [--to DATE] [ENTITY]\n"
    "       kelvara --script import [--type url|path|json|mail|html] [--wait] [VALUE | -]\n"
    "       kelvara --script replace-file --uid UID FILE\n"
    "       kelvara --script workspace-id\n"
    "       kelvara --script find [--contact TEXT] [--category TEXT] [--from DAY] [--to DAY] [--unpaid]\n"
    "       kelvara --script sum [--contact TEXT] [--category TEXT] [--from DAY] [--to DAY]");

QString ScriptCommandLine::helpText()
{
    return QStringLiteral("Script commands (the reply on standard output; an error on standard error, exit status 1):\n")
           + kUsage
           + QStringLiteral("\n"
                            "  export        the records of the open library as JSON or a property list (to\n"
                            "                --file PATH when given); needs a running Kelvara with an open library\n"
                            "  import        hands a link, a file path, document JSON, a mail or an HTML page\n"
                            "                to the import; starts Kelvara when none runs and waits for the\n"
                            "                library it opens; with --wait it answers once the import has\n"
                            "                ended, with exit status 1 when an entry failed\n"
                            "  replace-file  gives the document with uid UID the file FILE; needs a running\n"
                            "                Kelvara with an open library\n"
                            "  workspace-id  the workspace id of the open library; needs a running Kelvara with\n"
                            "                an open library\n"
                            "  find          the documents (at most 50, the newest first) of the libraries open\n"
                            "                with desktop search on, as JSON; --unpaid: only unpaid ones\n"
                            "  sum           the amounts of those documents, totalled per currency, as JSON");
}

// run() uses this to choose between answering at once and starting the program. A new command
// needs a decision here.
bool ScriptCommandLine::needsOpenLibrary(Command command)
{
    switch (command) {
    case Command::exportRecords:
    case Command::replaceFile:
    case Command::workspaceId:
    case Command::find:
    case Command::sum:
        return true;
    case Command::importValue:
        return false;
    }
    return true;
}

// Works in two passes. The loop collects options and at most one plain value; the switch after it
// decides what that value means for the command. The order matters because "--type" may follow the
// value on the command line. No file is touched and nothing is sent, so an error from here leaves
// everything as it was.
Result<ScriptCommandLine::Invocation> ScriptCommandLine::parse(const QStringList &arguments,
                                                               const QString &workingFolder)
{
    if (arguments.isEmpty())
        return usageError(QStringLiteral("No command given."));
    const std::optional<Command> command = commandNamed(arguments.first());
    if (!command)
        return usageError(QStringLiteral("Unknown command: ") + arguments.first());
    Invocation invocation;
    invocation.command = *command;
    const QStringList options = optionsOf(*command);
    std::optional<QString> value;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Whatever lacks a double dash is a value. That covers the lone "-" for standard input and
        // also a word such as "-x".
        if (!argument.startsWith(QLatin1String("--")) || argument == QLatin1String("-")) {
            if (value)
                return usageError(QStringLiteral("More than one value: ") + argument);
            value = argument;
            continue;
        }
        const qsizetype equals = argument.indexOf(u'=');
        // For "--from=2024-01-05" the equals sign is at index 6, so 4 characters are taken from
        // index 2: "from". Without an equals sign the length -1 takes everything after the dashes.
        const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        if (!options.contains(name))
            return usageError(QStringLiteral("Unknown option: ") + argument);
        // A flag looks no further than its own argument. "--paid=false" stores false, whereas in
        // "--paid false" the flag is true and "false" becomes the command's value. The entry is
        // stored as a boolean, not as text, which is the type the export tests for.
        if (kFlags.contains(name) || name == kWaitFlag) {
            const QString text = equals < 0 ? QStringLiteral("true") : argument.mid(equals + 1);
            if (text != QLatin1String("true") && text != QLatin1String("false"))
                return usageError(QStringLiteral("Not true or false: ") + argument);
            invocation.arguments.insert(name, text == QLatin1String("true"));
            continue;
        }
        // The text after "=" may be empty, as in "--tag=". Without "=", the next argument is
        // consumed as it stands, even if it begins with two dashes, and the loop index moves past
        // it.
        QString optionValue;
        if (equals >= 0)
            optionValue = argument.mid(equals + 1);
        else if (i + 1 < arguments.size())
            optionValue = arguments.at(++i);
        else
            return usageError(QStringLiteral("No value for ") + argument);
        // Resolved here because the receiving instance is another process with a working folder of
        // its own, where a relative path would mean a different file.
        if (name == QLatin1String("file")) {
            const std::optional<QString> path = absolutePath(optionValue, workingFolder);
            if (!path)
                return noWorkingFolder(optionValue);
            optionValue = *path;
        }
        // Inserting replaces an earlier entry, so the last of several equal options counts.
        invocation.arguments.insert(name, optionValue);
    }

    switch (*command) {
    case Command::find:
    case Command::sum:
        if (value)
            return usageError(arguments.first() + QStringLiteral(" takes no value"));
        break;
    case Command::exportRecords:
    case Command::workspaceId:
        if (value && *command == Command::workspaceId)
            return usageError(QStringLiteral("workspace-id takes no value"));
        // The value of an export is the entity. Without one the key stays absent, and the export
        // picks its default.
        if (value)
            invocation.arguments.insert(kScriptDirectKey, *value);
        break;
    case Command::importValue:
        // The value itself is not read here, so parse() stays free of input and output; run()
        // fetches it when the flag is set.
        if (!value || *value == QLatin1String("-"))
            invocation.valueFromStandardInput = true;
        else if (invocation.arguments.value(QStringLiteral("type")) == QStringLiteral("path")) {
            // An import value is treated as a path when "--type path" says so, not by its looks.
            // Without that type, "a.pdf" is sent exactly as typed.
            const std::optional<QString> path = absolutePath(*value, workingFolder);
            if (!path)
                return noWorkingFolder(*value);
            invocation.arguments.insert(kScriptDirectKey, *path);
        } else {
            invocation.arguments.insert(kScriptDirectKey, *value);
        }
        break;
    case Command::replaceFile:
        if (value) {
            const std::optional<QString> path = absolutePath(*value, workingFolder);
            if (!path)
                return noWorkingFolder(*value);
            invocation.arguments.insert(kScriptDirectKey, *path);
        }
        break;
    }
    return invocation;
}

// Steps run from cheap to costly: parse, read standard input, check the bus, start the program,
// call. Bad arguments or oversized input are thus reported without starting anything.
int ScriptCommandLine::run(const QStringList &arguments, const QString &workingFolder, QDBusConnection bus,
                           const std::function<QByteArray()> &readStandardInput)
{
    Result<Invocation> parsed = parse(arguments, workingFolder);
    if (!parsed.ok()) {
        print(stderr, parsed.error().message);
        return 1;
    }
    Invocation invocation = std::move(parsed).value();
    if (invocation.valueFromStandardInput) {
        const QByteArray input = readStandardInput ? readStandardInput() : QByteArray();
        // The reader stops one byte above the limit, so for 32 MiB (33554432 bytes) a size of
        // 33554433 shows that more was coming. Exactly 32 MiB is still accepted.
        if (input.size() > kMaxStandardInput) {
            print(stderr, QStringLiteral("The standard input is larger than %1 MiB; nothing was imported.")
                              .arg(kMaxStandardInput / (1024 * 1024)));
            return 1;
        }
        // Bytes stay a QByteArray. Text is decoded and trimmed, because a piped value such as the
        // output of echo ends with a newline that is not part of the link or path.
        const bool binary = isBinaryImport(invocation.arguments);
        invocation.arguments.insert(kScriptDirectKey,
                                    binary ? QVariant(input) : QVariant(QString::fromUtf8(input).trimmed()));
    }
    // No running program has no open library: the command's own answer at
    // once, rather than starting the program only to hear it.
    const bool needsLibrary = needsOpenLibrary(invocation.command);
    // A missing bus is treated like a missing program for these commands, so they give the same
    // answer in both cases. The connection is tested first because instanceRuns() relies on it.
    if (needsLibrary && (!bus.isConnected() || !instanceRuns(bus))) {
        const bool search = invocation.command == Command::find || invocation.command == Command::sum;
        print(stderr, search ? SpotlightIntentError::noLibraryError().message : lc(QStringLiteral("applescript.nolib")));
        return 1;
    }
    if (!bus.isConnected()) {
        print(stderr, QStringLiteral("Kelvara cannot be reached: no session bus (%1)").arg(bus.lastError().message()));
        return 1;
    }
    // Among valid commands the import is the one that can get here without a running instance.
    if (!instanceRuns(bus) && !startInstance(bus)) {
        print(stderr, QStringLiteral("Kelvara could not be started."));
        return 1;
    }
    // The shell tells a failure by the exit status, not by the reply's words.
    if (invocation.command == Command::exportRecords)
        invocation.arguments.insert(QString::fromLatin1(ApplicationBus::kFailuresAsErrorsKey), true);
    // Blocks this process until the answer or the timeout. The limit has to stay above the longest
    // wait on the other side, or a command would be reported as failed while it is still being
    // carried out.
    const QDBusMessage reply = bus.call(callFor(invocation), QDBus::Block, kCallTimeoutMs);
    // Covers errors returned by the program as well as those of the bus itself, such as a call
    // that timed out.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        print(stderr, reply.errorMessage());
        return 1;
    }
    // A reply without arguments gives an invalid variant, whose text is empty, so nothing is
    // printed and the status is still 0. The inner variant is taken out for the property read of
    // workspace-id.
    const QVariant first = reply.arguments().value(0);
    const QVariant value = first.canConvert<QDBusVariant>() ? first.value<QDBusVariant>().variant() : first;
    print(stdout, value.toString());
    return 0;
}

// Decodes everything before doing anything, so a damaged argument cannot lead to a half-understood
// command.
int ScriptCommandLine::run(int argc, char **argv, QDBusConnection bus,
                           const std::function<QByteArray()> &readStandardInput)
{
    QStringList arguments;
    for (int i = 2; i < argc; ++i) {
        const std::optional<QString> argument = strictUtf8(QByteArray(argv[i]));
        if (!argument) {
            // Numbered from the first argument after "--script": argv[2] is reported as argument
            // 1.
            print(stderr, QStringLiteral("Argument %1 is not valid UTF-8; nothing was done.").arg(i - 1));
            return 1;
        }
        arguments.append(*argument);
    }
    std::optional<QString> workingFolder;
    // With a null buffer getcwd() allocates the result itself, hence the free(). If it fails, or
    // the name is not valid UTF-8, the folder stays empty and relative paths are refused later,
    // while commands without such paths still work.
    if (char *folder = ::getcwd(nullptr, 0)) {
        workingFolder = strictUtf8(QByteArray(folder));
        std::free(folder);
    }
    return run(arguments, workingFolder.value_or(QString()), std::move(bus), readStandardInput);
}

QByteArray ScriptCommandLine::readStandardInput(std::FILE *stream)
{
    QByteArray input;
    char buffer[65536];
    // After 512 full buffers of 65536 bytes the input is exactly at the limit. The condition still
    // holds, and the next round asks for a single byte. If one arrives, the size passes the limit
    // and the loop ends, so an endless stream cannot fill the memory.
    while (input.size() <= kMaxStandardInput) {
        const size_t wanted = size_t(std::min<qint64>(qint64(sizeof buffer), kMaxStandardInput + 1 - input.size()));
        const size_t read = std::fread(buffer, 1, wanted, stream);
        input.append(buffer, qsizetype(read));
        if (read < wanted)
            break; // the end, or an error: what came is the input
    }
    return input;
}

} // namespace kelvara
