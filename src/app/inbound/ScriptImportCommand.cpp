#include "app/inbound/ScriptImportCommand.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/foundation/types/MxUTI.h"
#include "core/library/Library.h"
#include "core/library/MVImportSession.h"
#include "core/library/PendingScriptImports.h"

#include <QFileInfo>
#include <QUrl>

namespace kelvara {
namespace {

QString senderText(const QString &sender) { return sender.isEmpty() ? QStringLiteral("unknown") : sender; }

LibraryImportModule::Session makeSession(LibraryImportModule &module)
{
    auto session = std::make_shared<MVImportSession>();
    session->via = QStringLiteral("applescript");
    session->userNotify = true;
    session->completionOperation = module.makeImportCompletionOperation(session);
    return session;
}

QString importType(const QVariantMap &arguments)
{
    const QVariant type = arguments.value(QStringLiteral("type"));
    return type.typeId() == QMetaType::QString ? type.toString() : QStringLiteral("url");
}

bool isText(const QVariant &value) { return value.typeId() == QMetaType::QString; }

void importURL(const QVariant &value, const LibraryImportModule::Session &session, LibraryImportModule &module)
{
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!isText(value) || value.toString().isEmpty() || !url.isValid()) {
        log.error(QStringLiteral("Invalid URL provided"));
        return;
    }
    module.addImportURL(url, session, std::nullopt);
}

void importPath(const QVariant &value, const LibraryImportModule::Session &session, LibraryImportModule &module)
{
    if (!isText(value)) {
        log.error(QStringLiteral("Invalid path provided"));
        return;
    }
    const QString path = value.toString();
    const QFileInfo info(path);
    if (path.isEmpty() || (!info.exists() && !info.isSymLink())) {
        log.error(QStringLiteral("File does not exist at path: ") + path);
        return;
    }
    module.addImportURL(QUrl::fromLocalFile(info.absoluteFilePath()), session, std::nullopt);
}

void importJSON(const QVariant &value, const LibraryImportModule::Session &session, LibraryImportModule &module)
{
    static const JsonReader strict(JsonReader::Options{false, false, false});
    Result<QVariant> json = isText(value) ? strict.read(value.toString().toUtf8()) : Result<QVariant>(Error{});
    if (!isText(value) || !json.ok()) {
        log.error(QStringLiteral("Invalid JSON provided"));
        return;
    }
    module.addImportWithJson(json.value(), session, std::nullopt, std::nullopt);
}

void importData(const QVariant &value, const QString &uti, const LibraryImportModule::Session &session,
                LibraryImportModule &module)
{
    QByteArray bytes;
    if (isText(value))
        bytes = value.toString().toUtf8();
    else if (value.typeId() == QMetaType::QByteArray)
        bytes = value.toByteArray();
    else {
        log.error(QStringLiteral("Invalid data provided for ") + uti);
        return;
    }
    module.addImportData(bytes, uti, session, std::nullopt);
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
    const std::shared_ptr<LibraryImportModule> module = library ? library->importModule() : nullptr;
    if (!module) {
        log.info(QStringLiteral("Script commands: Library not ready, queuing import from ") + senderText(sender));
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
    return ScriptReply::text(describeScriptArguments(*arguments));
}

void ScriptImportCommand::runPendingImport(LibraryImportModule &module, const QVariantMap &arguments)
{
    if (!arguments.contains(kScriptDirectKey))
        return;
    const LibraryImportModule::Session session = makeSession(module);
    runImport(arguments.value(kScriptDirectKey), importType(arguments), session, module);
    queueCompletion(session, module);
}

void ScriptImportCommand::runImport(const QVariant &value, const QString &type,
                                    const LibraryImportModule::Session &session, LibraryImportModule &module)
{
    if (type == QLatin1String("url"))
        importURL(value, session, module);
    else if (type == QLatin1String("path"))
        importPath(value, session, module);
    else if (type == QLatin1String("json"))
        importJSON(value, session, module);
    else if (type == QLatin1String("mail"))
        importData(value, QStringLiteral("com.apple.mail.email"), session, module);
    else if (type == QLatin1String("html"))
        importData(value, MxUTI::html, session, module);
    else
        log.warning(QStringLiteral("Unknown import source type: ") + type);
}

void ScriptImportCommand::queueCompletion(const LibraryImportModule::Session &session, LibraryImportModule &module)
{
    const std::shared_ptr<MxAsyncOperation> completion = session ? session->completionOperation : nullptr;
    if (!completion)
        return;
    if (completion->name().isEmpty())
        completion->setName(kCompletionOperationName);
    OperationQueue &queue = module.importQueue();
    for (const std::shared_ptr<MxAsyncOperation> &operation : queue.operations()) {
        if (operation != completion && operation->name() != kCompletionOperationName)
            completion->addDependency(operation);
    }
    queue.addOperation(completion);
    // From now on the queue holds it; kept in the session it would hold
    // the session's operations and the session itself for good.
    session->completionOperation = nullptr;
}

} // namespace kelvara
