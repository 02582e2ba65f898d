/*
 * Connects the open library to the web bridge: it gathers the values the routes ask their
 * providers for, and turns a click in the page's tree into a notification for the app. The
 * gathering functions accept a missing library and then return defaults or nothing. Selection
 * takes two steps: treeItemSelection() decides without side effects between a filter and a plain
 * uid, and postTreeItemSelection() announces the result.
 */
#include "core/webbridge/LibraryWebSources.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/DeviceIdentity.h"
#include "core/model/PeriodPredicates.h"
#include "core/model/Predicate.h"
#include "core/model/SettingsSchema.h"
#include "core/sync/MxSyncManager.h"

#include <QLocale>

namespace kelvara {

namespace LibraryWebSources {

// Filled in stages, each depending on more of the library: device and locale are always set,
// client and workspace need a sync manager, the currency needs a context and a settings record.
// What cannot be read keeps its default.
BridgeEnvSources envSources(const std::shared_ptr<Library> &library)
{
    BridgeEnvSources sources;
    sources.deviceId = currentDeviceId();
    sources.locale = QLocale();
    if (!library)
        return sources;
    if (const std::shared_ptr<MxSyncManager> sync = library->sync()) {
        sources.clientId = sync->config().localClientId;
        sources.workspaceId = sync->config().workspaceId;
    }
    const std::shared_ptr<Context> moc = library->moc();
    // The settings record is asked for only when there is a context, because its currency has to
    // be read inside that context's performAndWait().
    if (SettingsSchema *settings = moc ? library->settingsShare() : nullptr)
        sources.settingsCurrency = moc->performAndWait([settings] { return settings->sCurrency(); });
    return sources;
}

WorkspaceStorageRouter::StorageBinding workspaceBinding(std::function<std::shared_ptr<Library>()> library)
{
    // Captures the function, not a library, so each call sees the library that is open at that
    // moment. Without one, `package` stays empty and the lookup goes by `wid` alone.
    return [library = std::move(library)](const QString &wid) {
        std::optional<QString> package;
        if (const std::shared_ptr<Library> open = library ? library() : nullptr) {
            if (const std::shared_ptr<MxSyncManager> sync = open->sync()) {
                // The package folder: the parent of its transactions folder.
                QString transactions = sync->config().transactionsFolderUrl.toLocalFile();
                // Trailing slashes must go first, because the cut below drops only what follows
                // the last slash: "/data/lib/tx/" would give "/data/lib/tx" instead of
                // "/data/lib".
                while (transactions.endsWith(u'/'))
                    transactions.chop(1);
                package = transactions.section(u'/', 0, -2);
            }
        }
        return WorkspaceStorageRouter::workspaceStorageForWid(wid, package);
    };
}

std::optional<DocumentHistorySources> historySources(const std::shared_ptr<Library> &library)
{
    // The sync manager and the context are both required; with either missing the caller gets
    // nothing rather than half-filled sources.
    if (!library || !library->sync() || !library->moc())
        return std::nullopt;
    return DocumentHistorySources{library->sync(), library->moc(), library->storage()};
}

// The variant holds a Predicate to filter by, or the uid of a tree node to select. A filter needs
// both the option key and a known type: "category" with id "c1" gives category == "c1" when the
// key is held, and just "c1" otherwise.
std::variant<Predicate, QString> treeItemSelection(const BridgeOnSelectTreeItemInfo &item, bool optionHeld)
{
    if (!item.type || !optionHeld)
        return item.id;
    const QString &type = *item.type;
    std::optional<Result<Predicate>> filter;
    if (type == QLatin1String("categories") || type == QLatin1String("category"))
        filter = Predicate::fromFormat(QStringLiteral("category == %@"), {item.id});
    else if (type == QLatin1String("contact") || type == QLatin1String("contacts"))
        filter = Predicate::fromFormat(QStringLiteral("contact == %@"), {item.id});
    else if (type == QLatin1String("tag") || type == QLatin1String("tags"))
        return mxTagPredicate(item.id);
    else if (type == QLatin1String("notpaid"))
        filter = Predicate::fromFormat(QStringLiteral("(paymentDate == nil AND doctype == nil)"));
    // An unknown type leaves `filter` unset, and a format that does not parse leaves an error in
    // it; both fall back to selecting the node.
    if (filter && filter->ok())
        return filter->value();
    return item.id;
}

void postTreeItemSelection(const BridgeOnSelectTreeItemInfo &item, bool optionHeld)
{
    log.debug(QStringLiteral("#web selectTreeItem %1 %2").arg(item.id, item.type.value_or(QString())));
    const std::variant<Predicate, QString> selection = treeItemSelection(item, optionHeld);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Exactly one notification is posted per click, and its payload key differs: "predicate" for a
    // filter, "uid" for a node. Observers depend on these keys.
    if (const Predicate *predicate = std::get_if<Predicate>(&selection))
        center.post(QString(mx_shouldSelectFilter), nullptr, {{QStringLiteral("predicate"), QVariant::fromValue(*predicate)}});
    else
        center.post(QString(mx_shouldSelectTreeNode), nullptr, {{QStringLiteral("uid"), std::get<QString>(selection)}});
}

} // namespace LibraryWebSources

} // namespace kelvara
