#pragma once

#include "core/sync/CompactUid.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVarLengthArray>

#include <memory>
#include <optional>

namespace kelvara {

// Which transaction files touched each record: record uid -> client id ->
// indexes of that client's files, each listed once, in the order they were
// noted (for a record's change history). The sync status holds one entry
// per record for as long as the library is open, so it is held compact:
// client ids once each, numbered; per record a short array of (client
// number, index) pairs under a CompactUid (other uids as text beside).
//
// The history read from the status file stays in the file's JSON text until
// something reads it (fromStatusText()): an opening needs none of it. It is
// then decoded once, for this value and every copy. The files noted since
// (add()) are kept beside it, and every read sees both, as if they were
// noted into one history: the stored lists first, then the files noted
// later that they do not hold.
//
// A plain value (copies share their data, the journal and the stored text
// too, until one changes). The stored text is decoded under a lock of its
// own, so copies may be read on several threads; everything else as any
// value.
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
    qsizetype size() const;

    // The whole history as maps (sorted), and back; the lists as they are.
    QMap<QString, ByClient> toMap() const;
    static EntryTransactionHistory fromMap(const QMap<QString, ByClient> &map);

    // The history whose JSON value starts at `position` in `text` (the status
    // file), kept as that text: `position` is moved past the value. The value
    // is checked at once: an object of record uids, each an object of client
    // ids, each an array of integers (64 bits), every text plain printable
    // ASCII without escapes (as uids and client ids are), duplicate names
    // taken as the general reader takes them (the last one). Nothing, with
    // `position` left anywhere, when the value is not of that form: the
    // caller then reads the text the general way, which keeps its errors and
    // its reading of other texts.
    static std::optional<EntryTransactionHistory> fromStatusText(const QByteArray &text, qsizetype &position);

    // Writes the history's JSON object as the status file holds it: pretty
    // printed as SyncStatus::encoded() writes, `depth` levels in (the object's
    // members at depth + 1), names sorted at every level. The same bytes as
    // that writer gives for toMap().
    void writePretty(QByteArray &out, int depth) const;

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
    struct Stored; // the status file's text, decoded on first use

    quint32 clientNumber(const QString &clientId);
    Refs &refsOf(const QString &uid);
    const Refs *findRefs(const QString &uid) const;
    ByClient byClient(const Refs &refs) const;
    // The stored history decoded (an EntryTransactionHistory of its own,
    // without stored text); null without one.
    const EntryTransactionHistory *stored() const;
    // The record's files: those of `stored` (may be null), then those of
    // `added` (may be null) that `stored` does not hold.
    static ByClient merged(const EntryTransactionHistory *stored, const Refs *storedRefs,
                           const EntryTransactionHistory &added, const Refs *addedRefs);

    QList<QString> m_clients;
    QHash<QString, quint32> m_clientNumbers;
    QHash<CompactUid, Refs> m_compact;
    QHash<QString, Refs> m_other;
    std::shared_ptr<const Stored> m_stored;

    // The records add() appended a file to since startJournal(), in order.
    struct Journal
    {
        QList<CompactUid> compact;
        QList<QString> other;
    };
    std::optional<Journal> m_journal;
};

} // namespace kelvara
