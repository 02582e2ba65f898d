/*
 * Turns a script's arguments into one import in the current library's module, or parks them until
 * a library can take them. A run makes a session, lets runImport() check the value and hand it
 * over, then calls queueCompletion(); a caller that waits gets its answer from replyWhenDone(),
 * which must come last because it waits for what is queued by then. Parked commands leave their
 * reply in a main-thread table and carry its token in their arguments, so runPendingImport() can
 * find the caller again.
 */
#include "app/inbound/ScriptImportCommand.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/MxAsyncOperation.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/foundation/types/MxUTI.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/MVImportSession.h"
#include "core/library/PendingScriptImports.h"
#include "core/mcp/KelvaraActionServices.h"

#include <QFileInfo>
#include <QHash>
#include <QUuid>
#include <QUrl>

namespace kelvara {
namespace {

QString senderText(const QString &sender) { return sender.isEmpty() ? QStringLiteral("unknown") : sender; }

// The session holds its completion operation until queueCompletion() moves it to the queue. So
// every session made here must be passed to queueCompletion(), even when the value was refused.
LibraryImportModule::Session makeSession(LibraryImportModule &module)
{
    auto session = std::make_shared<MVImportSession>();
    session->via = QStringLiteral("applescript");
    session->userNotify = true;
    session->completionOperation = module.makeImportCompletionOperation(session);
    return session;
}

// A missing or non-text type counts as "url", while a text that names no known type is kept, so
// that runImport() can refuse it.
QString importType(const QVariantMap &arguments)
{
    const QVariant type = arguments.value(QStringLiteral("type"));
    return type.typeId() == QMetaType::QString ? type.toString() : QStringLiteral("url");
}

// Tests the exact type, since QVariant::toString() would also turn a number or a Boolean into
// text: the number 5 would otherwise pass as the URL "5".
bool isText(const QVariant &value) { return value.typeId() == QMetaType::QString; }

// A caller's bad input: answered to the caller, logged as a warning (an
// error would be taken for a fault of this program).
std::optional<QString> failed(const QString &text)
{
    log.warning(text);
    return text;
}

std::optional<QString> importURL(const QVariant &value, const LibraryImportModule::Session &session,
                                 LibraryImportModule &module)
{
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!isText(value) || value.toString().isEmpty() || !url.isValid())
        return failed(QStringLiteral("Invalid URL provided"));
    module.addImportURL(url, session, std::nullopt);
    return std::nullopt;
}

std::optional<QString> importPath(const QVariant &value, const LibraryImportModule::Session &session,
                                  LibraryImportModule &module)
{
    if (!isText(value))
        return failed(QStringLiteral("Invalid path provided"));
    const QString path = value.toString();
    const QFileInfo info(path);
    // QFileInfo::exists() follows links and is false for a link whose target is gone. The extra
    // test lets such a link through to the module.
    if (path.isEmpty() || (!info.exists() && !info.isSymLink()))
        return failed(QStringLiteral("File does not exist at path: ") + path);
    // A relative path is resolved against the process's current directory. A link keeps its own
    // path and is not replaced by its target.
    module.addImportURL(QUrl::fromLocalFile(info.absoluteFilePath()), session, std::nullopt);
    return std::nullopt;
}

std::optional<QString> importJSON(const QVariant &value, const LibraryImportModule::Session &session,
                                  LibraryImportModule &module)
{
    // Built on the first JSON import and reused by later ones.
    static const JsonReader strict(JsonReader::Options{false, false, false});
    Result<QVariant> json = isText(value) ? strict.read(value.toString().toUtf8()) : Result<QVariant>(Error{});
    if (!isText(value) || !json.ok())
        return failed(QStringLiteral("Invalid JSON provided"));
    module.addImportWithJson(json.value(), session, std::nullopt, std::nullopt);
    return std::nullopt;
}

// Text is passed on as UTF-8 and a byte array unchanged; other types are refused. Empty text or
// bytes are not refused here, unlike an empty URL or path.
std::optional<QString> importData(const QVariant &value, const QString &uti,
                                  const LibraryImportModule::Session &session, LibraryImportModule &module)
{
    QByteArray bytes;
    if (isText(value))
        bytes = value.toString().toUtf8();
    else if (value.typeId() == QMetaType::QByteArray)
        bytes = value.toByteArray();
    else
        return failed(QStringLiteral("Invalid data provided for ") + uti);
    module.addImportData(bytes, uti, session, std::nullopt);
    return std::nullopt;
}

// The answers of commands that wait for their import while no library can
// take it yet, by the token their pending arguments carry (main thread).
using WaitingReply = std::function<void(const ScriptReply &reply)>;
// The table lives only in this process's memory. An entry is added by performWaiting() and removed
// by runPendingImport().
QHash<QString, WaitingReply> &waitingReplies()
{
    static QHash<QString, WaitingReply> replies;
    return replies;
}

const QString kReplyTokenKey = QStringLiteral("replyToken");

// Answers `reply` once every operation now in the import queue (the
// session's completion among them) has ended, and what they saved is in the
// library's transaction files, where a crash can no longer lose it: the
// entries of the run's report come to the main thread before this does.
void replyWhenDone(const LibraryImportModule::Session &session, LibraryImportModule &module,
                   const std::weak_ptr<Library> &library, const QString &text, WaitingReply reply)
{
    // The operation captures the session, which keeps the collected error messages alive until the
    // reply is made.
    auto waiter = std::make_shared<BlockOperation>(
        [session, library, text, reply = std::move(reply)] {
            // The block runs as a queue operation, but the reply is promised on the main thread,
            // so the rest moves there.
            mxOnMainAsync([session, library, text, reply] {
                // One failed entry is enough for an error reply, sent without waiting for the
                // write. Two messages give one text of two lines.
                if (!session->errorMessages.isEmpty())
                    return reply(ScriptReply::error(session->errorMessages.join(u'\n')));
                // The library is held weakly while the import runs, so a waiting reply alone does
                // not keep it alive; lock() gives null once it is gone.
                KelvaraActionServices::whenWritten(library.lock(), [text, reply](Result<void> written) {
                    if (!written) {
                        log.warning(QStringLiteral("Import Script: ") + written.error().message);
                        return reply(ScriptReply::error(written.error().message));
                    }
                    reply(ScriptReply::text(text));
                });
            });
        },
        QStringLiteral("import.reply"));
    OperationQueue &queue = module.importQueue();
    // The waiter depends on a snapshot of the queue: imports of other runs queued earlier also
    // delay this reply, those added later do not. The dependencies are set before the waiter is
    // queued, as it could otherwise start too early.
    for (const std::shared_ptr<MxAsyncOperation> &operation : queue.operations())
        waiter->addDependency(operation);
    queue.addOperation(waiter);
}

QVariantMap withoutReplyToken(QVariantMap arguments)
{
    arguments.remove(kReplyTokenKey);
    return arguments;
}

} // namespace

const QString ScriptImportCommand::kCompletionOperationName = QStringLiteral("import.completion");

ScriptReply ScriptImportCommand::perform(const std::optional<QVariantMap> &arguments, const QString &sender,
                                         const Environment &environment)
{
    if (!arguments)
        return ScriptReply::text(QStringLiteral("No arguments provided"));
    if (!arguments->contains(kScriptDirectKey))
        return ScriptReply::text(QStringLiteral("No value provided"));
    const std::shared_ptr<Library> library = environment.currentLibrary ? environment.currentLibrary() : nullptr;
    const std::shared_ptr<LibraryImportModule> module = library ? importModuleOf(*library) : nullptr;
    if (!module) {
        log.info(QStringLiteral("Script commands: Library not ready, queuing import from ") + senderText(sender));
        // Stored before the library is opened, so the arguments are already waiting when that
        // library makes its import module.
        PendingScriptImports::append(*arguments);
        if (environment.openDefaultLibrary)
            environment.openDefaultLibrary();
        return ScriptReply::none();
    }
    log.debug(QStringLiteral("Import Command called from ") + senderText(sender));
    log.info(QStringLiteral("Import Script: ")
             + describeScriptArguments(*arguments, kLoggedScriptValueLength));
    const LibraryImportModule::Session session = makeSession(*module);
    runImport(arguments->value(kScriptDirectKey), importType(*arguments), session, *module);
    queueCompletion(session, *module);
    return ScriptReply::text(describeScriptArguments(*arguments, kLoggedScriptValueLength));
}

void ScriptImportCommand::performWaiting(const std::optional<QVariantMap> &arguments, const QString &sender,
                                         const Environment &environment, std::function<void(const ScriptReply &)> reply)
{
    const std::shared_ptr<Library> library = environment.currentLibrary ? environment.currentLibrary() : nullptr;
    // Two cases share this branch: a command without a value, which perform() answers at once, and
    // one with a value but no library ready to import it.
    if (!arguments || !arguments->contains(kScriptDirectKey) || !library || !importModuleOf(*library)) {
        std::optional<QVariantMap> waiting = arguments;
        if (waiting && waiting->contains(kScriptDirectKey)) {
            const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
            waiting->insert(kReplyTokenKey, token);
            // The reply is stored before perform() runs, since that call may open the library
            // which later looks up the token.
            waitingReplies().insert(token, std::move(reply));
            perform(waiting, sender, environment);
            return;
        }
        reply(perform(arguments, sender, environment));
        return;
    }
    LibraryImportModule &module = *importModuleOf(*library);
    log.debug(QStringLiteral("Import Command called from ") + senderText(sender));
    log.info(QStringLiteral("Import Script: ") + describeScriptArguments(*arguments, kLoggedScriptValueLength));
    const LibraryImportModule::Session session = makeSession(module);
    if (const std::optional<QString> refused
        = runImport(arguments->value(kScriptDirectKey), importType(*arguments), session, module)) {
        // Nothing was handed over, but the completion is still queued so the session ends like any
        // other; the caller gets the refusal without waiting for it.
        queueCompletion(session, module);
        reply(ScriptReply::error(*refused));
        return;
    }
    // Must precede replyWhenDone(), whose waiter would otherwise miss the completion operation and
    // could answer before it has ended.
    queueCompletion(session, module);
    replyWhenDone(session, module, library, describeScriptArguments(*arguments, kLoggedScriptValueLength),
                  std::move(reply));
}

void ScriptImportCommand::runPendingImport(Library &library, LibraryImportModule &module, const QVariantMap &pending)
{
    if (!pending.contains(kScriptDirectKey))
        return;
    // take() removes the entry, so a reply cannot be used twice. A command parked by perform()
    // alone has no token, and the function is then empty.
    WaitingReply reply = waitingReplies().take(pending.value(kReplyTokenKey).toString());
    // The token is internal and must not show up in the text returned to the script.
    const QVariantMap arguments = withoutReplyToken(pending);
    const LibraryImportModule::Session session = makeSession(module);
    const std::optional<QString> refused
        = runImport(arguments.value(kScriptDirectKey), importType(arguments), session, module);
    queueCompletion(session, module);
    if (!reply)
        return;
    if (refused)
        reply(ScriptReply::error(*refused));
    else
        replyWhenDone(session, module, library.weak_from_this(),
                      describeScriptArguments(arguments, kLoggedScriptValueLength), std::move(reply));
}

// Types are compared exactly, so "URL" is refused as unknown while "url" is accepted. An empty
// result means the value was handed over, not that its import has ended.
std::optional<QString> ScriptImportCommand::runImport(const QVariant &value, const QString &type,
                                                      const LibraryImportModule::Session &session,
                                                      LibraryImportModule &module)
{
    if (type == QLatin1String("url"))
        return importURL(value, session, module);
    if (type == QLatin1String("path"))
        return importPath(value, session, module);
    if (type == QLatin1String("json"))
        return importJSON(value, session, module);
    if (type == QLatin1String("mail"))
        return importData(value, QStringLiteral("com.apple.mail.email"), session, module);
    if (type == QLatin1String("html"))
        return importData(value, MxUTI::html, session, module);
    const QString text = QStringLiteral("Unknown import source type: ") + type;
    log.warning(text);
    return text;
}

void ScriptImportCommand::queueCompletion(const LibraryImportModule::Session &session, LibraryImportModule &module)
{
    // The operation is cleared from the session once queued, so a second call for the same session
    // does nothing.
    const std::shared_ptr<MxAsyncOperation> completion = session ? session->completionOperation : nullptr;
    if (!completion)
        return;
    // The name is how later runs recognise this operation as a completion; a name the module has
    // already given is kept.
    if (completion->name().isEmpty())
        completion->setName(kCompletionOperationName);
    OperationQueue &queue = module.importQueue();
    for (const std::shared_ptr<MxAsyncOperation> &operation : queue.operations()) {
        // With import A, completion A and import B queued, completion B waits for both imports but
        // not for completion A.
        if (operation != completion && operation->name() != kCompletionOperationName)
            completion->addDependency(operation);
    }
    queue.addOperation(completion);
    // From now on the queue holds it; kept in the session it would hold
    // the session's operations and the session itself for good.
    session->completionOperation = nullptr;
}

} // namespace kelvara
