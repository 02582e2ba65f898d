/*
 * Turns the arguments of a replace-file script into a uid and a local path, starts the replacement
 * and translates its result into a ScriptReply. perform runs checkArguments first, so the replacer
 * is called only with a non-empty uid and path. A refusal reaches reply before perform returns;
 * the outcome of the replacement comes through the callback handed to the replacer. The workspace
 * lookup at the end shares no state with the command.
 */
#include "app/inbound/ScriptReplaceFileCommand.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/library/Library.h"
#include "core/storage/MxStorage.h"
#include "core/sync/MxSyncManager.h"

#include <QUrl>

namespace kelvara {

const QString ScriptReplaceFileCommand::kUsage =
    QStringLiteral("No uid provided. Use: replace file \"/path/to/file.pdf\" for uid \"...\"");

std::variant<ScriptReplaceFileCommand::Request, ScriptReply>
ScriptReplaceFileCommand::checkArguments(const std::optional<QVariantMap> &arguments)
{
    if (!arguments)
        return ScriptReply::error(QStringLiteral("No arguments provided."));
    const QVariant uidValue = arguments->value(QStringLiteral("uid"));
    // A uid of another type, such as a number, is not converted: it counts as missing and gets the
    // usage text.
    const QString uid = uidValue.typeId() == QMetaType::QString ? uidValue.toString().trimmed() : QString();
    if (uid.isEmpty())
        return ScriptReply::error(kUsage);

    const ScriptReply noFile = ScriptReply::error(QStringLiteral("No file provided."));
    const QVariant direct = arguments->value(kScriptDirectKey);
    QString path;
    if (direct.typeId() == QMetaType::QUrl) {
        path = direct.toUrl().toLocalFile();
    } else if (direct.typeId() == QMetaType::QString) {
        const QString text = direct.toString();
        if (text.startsWith(QLatin1String("file://"))) {
            const QUrl url(text, QUrl::StrictMode);
            if (!url.isValid())
                return noFile;
            path = url.toLocalFile();
        } else {
            path = text;
        }
    }
    // Also reached with a direct value of another type, and with a URL that is no local file, for
    // which toLocalFile() returns an empty text.
    if (path.isEmpty())
        return noFile;
    return Request{uid, path};
}

void ScriptReplaceFileCommand::perform(const std::optional<QVariantMap> &arguments, const QString &sender,
                                       ReceiptFileReplacer *replacer, std::function<void(const ScriptReply &)> reply)
{
    std::variant<Request, ScriptReply> checked = checkArguments(arguments);
    if (const ScriptReply *refused = std::get_if<ScriptReply>(&checked)) {
        reply(*refused);
        return;
    }
    const Request request = std::get<Request>(checked);
    log.info(QStringLiteral("Replace file script from %1: uid=%2 path=%3")
                 .arg(sender.isEmpty() ? QStringLiteral("unknown") : sender, request.uid, request.path));
    // Holds its own copy of reply, since the replacer's callback can run after perform has
    // returned.
    const auto fail = [reply](const QString &error) {
        log.warning(QStringLiteral("Replace file script failed: ") + error);
        reply(ScriptReply::error(error));
    };
    if (!replacer) {
        fail(QStringLiteral("Replacing a document's file is not available in this version of Kelvara."));
        return;
    }
    replacer->replaceReceiptFile(request.uid, request.path, QStringLiteral("applescript"), kTimeout,
                                 [reply, fail](const Result<ReplacedReceiptFile> &result) {
                                     if (!result.ok()) {
                                         fail(result.error().message);
                                         return;
                                     }
                                     // A success without a uid is answered with no value, not with
                                     // an error.
                                     reply(result.value().uid ? ScriptReply::text(*result.value().uid)
                                                              : ScriptReply::none());
                                 });
}

std::optional<QString> scriptWorkspaceId(const Library &library)
{
    // The sync manager's id wins; the stored info is read only when there is no manager or its id
    // is empty.
    if (const std::shared_ptr<MxSyncManager> sync = library.sync(); sync && !sync->config().workspaceId.isEmpty())
        return sync->config().workspaceId;
    if (const std::shared_ptr<MxStorage> storage = library.storage()) {
        Result<SyncInfoFile> info = storage->readInfo();
        if (info.ok() && !info.value().workspaceId.isEmpty())
            return info.value().workspaceId;
    }
    return std::nullopt;
}

} // namespace kelvara
