/*
 * Rebuilds the history of one document from the sync transactions that touched it.
 * historyTransactionRefs() lists these by client and index, and loadRawHistory() reads each one,
 * keeps the lines of the document and gathers the contacts, categories and tags that lines refer
 * to. The document's current state and two settings are added at the end. Database records are
 * read only inside performAndWait(), while the transactions are read outside it.
 * historyDisplayPath() stands apart and shortens a path for display.
 */
#include "core/webbridge/DocumentHistory.h"

#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/JsonRecords.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/LocalSchema.h"
#include "core/model/SettingsSchema.h"
#include "core/model/TagSchema.h"
#include "core/sync/MxSyncManager.h"
#include "core/sync/SyncStatus.h"
#include "core/sync/SyncTransactionFile.h"

#include <QHash>

namespace kelvara {

namespace {

// The JSON record of the record of type T with the uid, soft-deleted ones
// included. Inside the context's perform.
template<typename T>
std::optional<QVariantMap> referencedRecord(Context *moc, const QVariant &uid)
{
    // A key missing from the line arrives as an invalid QVariant and ends here, so callers need
    // not check for it.
    if (uid.typeId() != QMetaType::QString)
        return std::nullopt;
    const T *record = T::mxGetRecordForce(moc, uid.toString());
    return record ? toJsonRecord(*record) : std::nullopt;
}

// Contacts, categories and tags share one map keyed by uid. A uid met again just replaces its
// entry, and one without a record is left out. Must run inside the context's perform.
void collectReferences(Context *moc, const QVariantMap &line, QVariantMap &references)
{
    const auto keep = [&](const QVariant &uid, const std::optional<QVariantMap> &record) {
        if (record)
            references.insert(uid.toString(), *record);
    };
    const QVariant contact = line.value(QStringLiteral("contact"));
    keep(contact, referencedRecord<ContactSchema>(moc, contact));
    const QVariant category = line.value(QStringLiteral("category"));
    keep(category, referencedRecord<CategorySchema>(moc, category));
    const QVariant tags = line.value(QStringLiteral("tags"));
    // The uids of the tags are the keys of this map; its values are not used.
    if (tags.typeId() == QMetaType::QVariantMap) {
        const QVariantMap tagMap = tags.toMap();
        for (auto it = tagMap.cbegin(); it != tagMap.cend(); ++it)
            keep(it.key(), referencedRecord<TagSchema>(moc, it.key()));
    }
}

} // namespace

// The refs come grouped by client and are not sorted by time. If one client has indexes 3 and 7
// and another has 2, the first client's two entries stay together. loadRawHistory() keeps this
// order.
QList<HistoryTransactionRef> historyTransactionRefs(const SyncStatus &status, const QString &uid)
{
    QList<HistoryTransactionRef> refs;
    if (!status.entryTransactionHistory)
        return refs;
    const EntryTransactionHistory::ByClient clients = status.entryTransactionHistory->clientsOf(uid);
    for (auto client = clients.cbegin(); client != clients.cend(); ++client) {
        for (const qint64 index : client.value())
            refs.append({client.key(), index});
    }
    return refs;
}

SyncHistoryInfo loadRawHistory(const QString &uid, const DocumentHistorySources &sources)
{
    SyncHistoryInfo history;
    history._id = uid;
    // Without all three sources the result holds just the uid, which looks the same as a document
    // without history, apart from the warning.
    if (!sources.sync || !sources.moc || !sources.storage) {
        log.warning(QStringLiteral("#history No sync manager or storage available"));
        return history;
    }
    const SyncStatus status = sources.sync->statusStorage().value();
    const QList<HistoryTransactionRef> refs = historyTransactionRefs(status, uid);

    QVariantMap references;
    QHash<QString, std::optional<QString>> deviceTitles;
    for (const HistoryTransactionRef &ref : refs) {
        const QString name = QStringLiteral("%1.%2").arg(ref.clientId).arg(ref.index);
        const auto read = readSyncTransaction(*sources.storage, ref.clientId, ref.index, true);
        // A successful read can still hold no transaction. This case must be handled first,
        // because the next check dereferences read.value().
        if (read.ok() && !read.value()) {
            log.warning(QStringLiteral("#history Could not read transaction ") + name);
            continue;
        }
        if (!read.ok() || !read.value()->transaction.ok()) {
            // The failure lies either in the read itself or in the transaction it returned, and
            // only the failed one has an error to take.
            const Error &error = read.ok() ? read.value()->transaction.error() : read.error();
            log.warning(QStringLiteral("#history Error reading transaction %1: %2").arg(name, error.message));
            continue;
        }
        const SyncTransactionDescription &transaction = read.value()->transaction.value();
        for (const QVariantMap &line : transaction.lines) {
            const QVariant lineId = line.value(QStringLiteral("_id"));
            // A transaction can carry lines of several records; only those with this uid and a
            // "_v" member become history entries.
            if (lineId.typeId() == QMetaType::QString && lineId.toString() == uid && line.contains(QStringLiteral("_v"))) {
                SyncHistoryTransaction entry;
                entry.change = line;
                entry.cid = ref.clientId;
                entry.idx = ref.index;
                entry.ts = transaction.header.timestamp;
                entry.v = transaction.header.version;
                const auto devices = sources.sync->statusStorage().value().clientToDeviceId;
                if (devices && devices->contains(ref.clientId)) {
                    const QString deviceId = devices->value(ref.clientId);
                    entry.did = deviceId;
                    // Titles are kept per device, so a device with many entries is normally looked
                    // up once. One whose record has no title is not kept, and is looked up again
                    // each time.
                    if (!deviceTitles.contains(deviceId)) {
                        std::optional<QString> title;
                        bool found = false;
                        sources.moc->performAndWait([&] {
                            if (const LocalSchema *device = LocalSchema::mxGetRecordForce(sources.moc.get(), deviceId)) {
                                found = true;
                                title = device->title();
                            }
                        });
                        // A device without a record is shown by the first eight characters of its
                        // id: "a1b2c3d4e5f6" gives "a1b2c3d4". A record without a title leaves
                        // didTitle empty instead.
                        if (!found)
                            title = deviceId.left(8);
                        if (title)
                            deviceTitles.insert(deviceId, title);
                        entry.didTitle = title;
                    } else {
                        entry.didTitle = deviceTitles.value(deviceId);
                    }
                }
                history.transactions.append(entry);
            }
            // Runs for every line of the transaction, so the references of other records' lines
            // are gathered as well.
            sources.moc->performAndWait([&] { collectReferences(sources.moc.get(), line, references); });
        }
    }

    sources.moc->performAndWait([&] {
        Context *moc = sources.moc.get();
        // Uses mxGetRecord(), not the Force variant that the references use; without a result
        // `current` stays unset.
        if (const DocumentSchema *document = DocumentSchema::mxGetRecord(moc, uid))
            history.current = toJsonRecord(*document);
        if (const SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(moc)) {
            history.defaultCurrency = settings->sCurrency();
            history.isRevisionSafety = settings->sRevisionSafetyMode() != 0;
        }
    });
    history.references = references;
    return history;
}

// With home "/home/user/", "/home/user/Docs" becomes a tilde followed by "/Docs", and home itself
// becomes the tilde alone. The tilde is U+02DC, not the ASCII character a shell expands, so the
// result is for display and cannot be opened as a path.
QString historyDisplayPath(const QString &path, const QString &home)
{
    const QString normalized = mxGetNormalizedPath(path).value_or(path);
    QString folder = home;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    // Comparing with the slash appended keeps "/home/user2" from matching "/home/user". An empty
    // home or "/" shortens nothing, as otherwise every absolute path would match.
    if (!folder.isEmpty() && folder != QLatin1String("/")
        && (normalized == folder || normalized.startsWith(folder + u'/')))
        return QChar(0x02DC) + normalized.mid(folder.size());
    return normalized;
}

} // namespace kelvara
