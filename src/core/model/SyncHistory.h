#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace kelvara {

// The per-field sync history of a record, kept in `syncHistory_` as a JSON
// object {sync field name: [version, client id]}: the version of the change
// that last set the field and the 26-character id of the sync client that
// wrote it. Other devices read and write the same text. Readers also accept
// an array without a usable client id and a bare version number, which older
// data may hold.

// The version of one history entry: the first element of an array entry, or
// a bare number; nothing for any other form (a text "7" included) and for an
// absent entry. Floating-point numbers are cut to their integer part.
std::optional<qint64> syncHistoryVersion(const QVariant &entry);

// The client id of one history entry: the second element of an array entry
// of at least two elements when it is text; nothing otherwise.
std::optional<QString> syncHistoryClientId(const QVariant &entry);

// A record's per-field sync history in typed form: field -> version and
// client id, the form the sync engine works on, so that neither a lookup nor
// a change builds maps of variants.
//
// An entry stored as the pair [integer, text] is held as its version and
// client id. An entry of any other form (a bare number, an array of another
// length or kinds) keeps the stored value as well, with the version and
// client id that syncHistoryVersion() and syncHistoryClientId() read from
// it, and is written back unchanged. So reading a stored text and writing it
// again gives the same bytes.
//
// Entries are held in field order (QString order); toJson() writes the
// members in the order of their UTF-8 bytes, as toJsonData() does.
//
// A plain value, implicitly shared: a copy costs one reference count until
// either side changes. Not locked; share a copy between threads, never one
// instance.
class SyncHistoryMap
{
public:
    struct Entry
    {
        QString field;
        qint64 version = 0;  // read when hasVersion
        QString clientId;    // read when hasClientId
        bool hasVersion = false;
        bool hasClientId = false;
        QVariant other;      // the stored value of an entry not in the pair form; invalid for a pair

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    SyncHistoryMap() = default;
    // The decoded map, each entry typed as described above.
    SyncHistoryMap(const QVariantMap &history); // NOLINT(google-explicit-constructor): the maps tests and callers hold

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    const QList<Entry> &entries() const { return m_entries; }

    // The entry of the field; nullptr when there is none.
    const Entry *find(const QString &field) const;
    // Sets the field's entry to the pair [version, client id].
    void setPair(const QString &field, qint64 version, const QString &clientId);

    QVariantMap toVariantMap() const;

    // The compact JSON of toJsonData(toVariantMap()), written directly for the
    // usual entries; nothing when an entry holds a value JSON cannot hold.
    std::optional<QByteArray> toJson() const;

    // Reads the compact text this program writes: an object of pairs
    // [integer, text] without white space or escapes. Nothing for any other
    // text (the caller then reads it with the general JSON reader), so what
    // this accepts reads exactly as the general reader would read it.
    static std::optional<SyncHistoryMap> fromCompactJson(QByteArrayView json);

    friend bool operator==(const SyncHistoryMap &, const SyncHistoryMap &) = default;

private:
    // The position of the field, or where it would go.
    qsizetype lowerBound(const QString &field) const;
    void set(Entry entry);

    QList<Entry> m_entries; // in field order, one per field
};

// The sync engine's cached view of one record's sync state.
struct SyncEntryHistory
{
    qint64 version = 0;     // the record's version (syncTime_)
    double timestamp = 0;   // carried unchanged; 0 in every entry made from a record
    SyncHistoryMap history; // the decoded per-field history
    qint64 objectID = 0;    // the record in the local database; 0 when not known

    friend bool operator==(const SyncEntryHistory &, const SyncEntryHistory &) = default;
};

} // namespace kelvara
