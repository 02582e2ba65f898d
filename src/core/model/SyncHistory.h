#pragma once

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

// The sync engine's cached view of one record's sync state.
struct SyncEntryHistory
{
    qint64 version = 0;    // the record's version (syncTime_)
    double timestamp = 0;  // carried unchanged; 0 in every entry made from a record
    QVariantMap history;   // the decoded per-field history

    friend bool operator==(const SyncEntryHistory &, const SyncEntryHistory &) = default;
};

} // namespace kelvara
