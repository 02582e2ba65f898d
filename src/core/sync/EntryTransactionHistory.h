#pragma once

#include "core/sync/CompactUid.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVarLengthArray>

#include <optional>

namespace kelvara {

// Which transaction files touched each record: record uid -> client id ->
// indexes of that client's files, each listed once, in the order they were
// noted (for a record's change history). The sync status holds one entry
// per record for as long as the library is open, so it is held compact:
// client ids once each, numbered; per record a short array of (client
// number, index) pairs under a CompactUid (other uids as text beside).
//
// A plain value (copies share their data, the journal too, until one
// changes).
class EntryTransactionHistory
{
public:
    using ByClient = QMap<QString, QList<qint64>>;

    // Notes that file `index` of `clientId` touched record `uid`, unless
    // noted already.
    void add(const QString &uid, const QString &clientId, qint64 index);

    // A way back that costs what is noted after it, not a copy of the whole
    // history: from startJournal() on, add() keeps a note of each file it
    // notes; rollBack() takes them back, newest first, and endJournal()
    // keeps them. Either ends the journal; starting one drops any earlier.
    void startJournal();
    void rollBack();
    void endJournal();

    // The record's files by client (clients sorted); empty when none.
    ByClient clientsOf(const QString &uid) const;
    qsizetype size() const { return m_compact.size() + m_other.size(); }

    // The whole history as maps (sorted), and back; the lists as they are.
    QMap<QString, ByClient> toMap() const;
    static EntryTransactionHistory fromMap(const QMap<QString, ByClient> &map);

    friend bool operator==(const EntryTransactionHistory &a, const EntryTransactionHistory &b)
    {
        return a.size() == b.size() && a.toMap() == b.toMap();
    }

private:
    struct Ref
    {
        qint64 index = 0;
        quint32 client = 0; // into m_clients

        friend bool operator==(const Ref &, const Ref &) = default;
    };
    using Refs = QVarLengthArray<Ref, 1>;

    quint32 clientNumber(const QString &clientId);
    Refs &refsOf(const QString &uid);
    const Refs *findRefs(const QString &uid) const;
    ByClient byClient(const Refs &refs) const;

    QList<QString> m_clients;
    QHash<QString, quint32> m_clientNumbers;
    QHash<CompactUid, Refs> m_compact;
    QHash<QString, Refs> m_other;

    // The records add() appended a file to since startJournal(), in order.
    struct Journal
    {
        QList<CompactUid> compact;
        QList<QString> other;
    };
    std::optional<Journal> m_journal;
};

} // namespace kelvara
