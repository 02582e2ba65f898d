#pragma once

#include "core/foundation/types/Result.h"
#include "core/sync/SyncStatus.h"

#include <QDateTime>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class BaseSchema;
class Context;
class MxAsyncOperation;
class MxSyncManager;
struct ChangeEvent;

// The transaction author that the contexts applying other clients' changes
// carry. A change event pushed into the library context by such a context is
// never written back (as are all events while remoteChangesDepth > 0).
inline constexpr char kSyncRemoteChangesAuthor[] = "kelvara.sync.remote";

// The notifications below carry their object (a uid, or a list of uids) in
// the user info under this key; the sender is always none.
inline constexpr char kSyncNotificationObjectKey[] = "object";

// Field names that never travel in a change object written here (compared
// with the written name).
const QStringList &syncSkippedFields();
// Written names that travel only through their "...Json" attribute.
const QStringList &syncJsonOnlyFields();

// Whether a change of `attribute` of a record of `entityName` alters the
// sidebar's tree, as LocalChangeSummary::shouldUpdateTree counts it (a
// deleted record always does).
bool changeAltersTree(const QString &entityName, const QString &attribute);

// What one change event produced: the records touched, the change objects
// to write and the parts of the user interface to refresh.
struct LocalChangeSummary
{
    QStringList uids;            // deleted records first
    QList<QVariantMap> changes;  // deleted records first; empty for other clients' changes
    qint64 timestamp = 0;        // Unix seconds of the event
    bool shouldUpdateTree = false;
    bool shouldUpdateBadge = false;
    bool shouldUpdatePDFView = false;
    bool shouldUpdateView = false;
    bool shouldCheckDocumentCount = false;
    bool didChangeRevisionSafetyMode = false;
    bool didChangeCurrencyUsed = false;
    QStringList treeCellUids;
    QStringList tableCellUids; // one entry per matching key, so a uid may repeat
};

// The write loop of one sync manager: every change event of the library's
// main context becomes one transaction file of this client.
//
// On the main thread, inside the event, collectLocalChanges() turns each
// inserted, updated or deleted record into one change object ("_id", "_v" =
// the record's version + 1, "_type" and the changed fields under their
// written names), stamps the record's version and per-field history silently
// (so nothing of it becomes a new event), and queues the event's change
// objects as one MxUnwrittenTransaction. On the manager's writeQueue,
// flushUnwrittenTransactionsOnQueue() writes the queued transactions in
// order as the client's next numbered files, advancing localIndex and
// localPreviousHash under the status lock only after a file was stored. A
// transaction that fails stays queued, with those behind it, for the next
// flush; what is still queued when the library closes is kept in the status
// file (SyncStatus::unwrittenTransactions) and written at the next opening.
//
// Per-field history is recorded under the keys the apply step compares: the
// attribute's own name ("archived", "deleted_", "linksJson"), and for a
// nested map (isSyncNestedMapField) one key "<attribute>.<member>" per member
// of the merge patch sent ("tagsJson.<tag uid>"). Two devices thus decide a
// conflict on the same key. A nested map that becomes absent is sent as the
// patch that removes each member it held (a null for the whole map would be
// passed over by the other devices).
//
// A JSON attribute sent as one merge patch (linksJson) is stored by the
// writer, silently, as every other device stores it: the patch merged into
// the old object, its null members removed, as compact sorted JSON.
//
// Events made while other clients' changes are being saved (the manager's
// remoteChangesDepth above 0, or a child save by kSyncRemoteChangesAuthor)
// make no change objects; their notifications are posted all the same.
//
// Owned by its manager and used through it. Threads: collectLocalChanges()
// and postChangeNotifications() on the thread of the context's events (the
// main thread); the flush only as an operation of writeQueue.
class SyncWriteLoop
{
public:
    explicit SyncWriteLoop(MxSyncManager &manager);
    Q_DISABLE_COPY_MOVE(SyncWriteLoop)

    // The clock of the events (tests fix it). Set before the first event.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Whether the event is other clients' changes being saved.
    bool isRemoteEvent(const ChangeEvent &event) const;

    void collectLocalChanges(const ChangeEvent &event);

    // The change object of one inserted or updated record, or nothing when
    // none of its changed fields is sent. Stamps the record when it returns
    // one.
    std::optional<QVariantMap> buildChangeRecord(BaseSchema &record, const QString &entityName, const QString &uid,
                                                 const QVariantMap &eventChanges, const QDateTime &nowDate);

    // The value to send for one changed attribute, or nothing when it is not
    // sent. `historyKeys` receives the per-field history keys the value
    // stands for.
    std::optional<QVariant> convertValueForSync(const QVariant &value, const QString &intKey, const QString &extKey,
                                                const QVariant &fromValue, const QString &uid, BaseSchema &record,
                                                QStringList &historyKeys) const;

    // Transactions collected but not written yet, oldest first. Only on
    // writeQueue, or once it has run dry.
    const QList<MxUnwrittenTransaction> &unwrittenTransactions() const { return m_unwrittenTransactions; }
    // Queues `transactions` behind those waiting. Only on writeQueue, or
    // before its first operation.
    void appendUnwrittenTransactions(const QList<MxUnwrittenTransaction> &transactions);

    // Writes the queued transactions in order until one fails; that one's
    // error, or success when none is left. Only as an operation of
    // writeQueue.
    Result<void> flushUnwrittenTransactionsOnQueue();
    // Writes one transaction as the client's next file.
    Result<void> writeSingleTransaction(const MxUnwrittenTransaction &transaction);

    // Posts the summary's notifications on the default centre, on the
    // calling thread.
    static void postChangeNotifications(const LocalChangeSummary &summary);

private:
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }
    QString kindOf(const QString &entityName) const;

    MxSyncManager &m_manager;
    std::function<QDateTime()> m_clock;
    QList<MxUnwrittenTransaction> m_unwrittenTransactions; // used on writeQueue

};

// An operation of writeQueue that runs `block`.
std::shared_ptr<MxAsyncOperation> makeWriteQueueOperation(std::function<void()> block);

// Connects the manager's collectLocalChanges() to the context's change
// events (a direct connection: it must run inside the event).
QMetaObject::Connection observeLocalChanges(Context &context, const std::shared_ptr<MxSyncManager> &manager);

} // namespace kelvara
