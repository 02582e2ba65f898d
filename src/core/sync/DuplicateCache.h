#pragma once

#include "core/sync/DuplicateKeys.h"
#include "core/sync/SyncApply.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>

#include <mutex>
#include <optional>

namespace kelvara {

class Context;

// A key that a lookup of unknown content reserved under a placeholder id
// (a fresh 26-character id that names no document), so that the same
// content looked up again meanwhile counts as a duplicate.
struct DuplicateReservation
{
    AssetKey key;
    QString placeholderUid;

    friend bool operator==(const DuplicateReservation &, const DuplicateReservation &) = default;
};

// The library's duplicate cache: which document holds a file of a given
// size and checksum, so that importing the same file again can be noticed.
// One per open library; the write loop keeps it in step with local edits,
// the apply step with other devices' changes, and the first sync round of a
// library fills it from the database. Never stored: each opening builds it.
//
// The import asks it with findDuplicate() before it makes a document, and
// again with the converted content. A lookup that finds nothing reserves the
// content's key under a placeholder id, so a second lookup of the same
// content (the same file dropped twice in one run) is a duplicate before the
// first document is saved. The placeholder gives way when the sync engine
// records a document with that file (its uid replaces it); an import that
// fails hands its reservation back with releaseReservation(), so the content
// can be imported again.
//
// Every document's keys are held for as long as the library is open, in
// compact form (DuplicateKeys).
//
// Thread-safe: every operation takes `lock` for the map `cache`; hashing,
// parsing asset URLs and fetching records happen before it is taken, and
// nothing else is locked while it is held.
class DuplicateCache : public SyncDuplicateCache
{
public:
    // `setDuplicate(assetUrl:uid:)`: nothing without a URL; a URL that names
    // a size above 0 and a checksum maps that key to `uid`; any other text
    // is logged ("setDuplicate: Invalid asset info for ...") and ignored.
    void setDuplicate(const std::optional<QString> &assetUrl, const QString &uid) override;
    // `updateDuplicate(uid:assetUrl:previousAssetUrl:)`: the document `uid`
    // moved from the file of `previousAssetUrl` to that of `assetUrl`
    // (either may be none or unreadable). Nothing when both name the same
    // file. The previous file's entry is dropped only while it still names
    // `uid`: another document with the same file keeps its entry.
    void updateDuplicate(const QString &uid, const std::optional<QString> &assetUrl,
                         const std::optional<QString> &previousAssetUrl) override;
    // Drops every entry of the document `uid` (it was deleted).
    void removeDocument(const QString &uid) override;

    // `duplicatesFillCache(moc:)`: adds the files of every document that
    // `moc` sees and that is not deleted (its current and its original file,
    // each as setDuplicate() takes it) and logs "Duplicates cache filled with
    // <n> items". A document without a uid is logged ("Document without UID
    // found, still adding with random UID") and its files are added under a
    // fresh id, so they still count as known content. Adds to what is there;
    // the fetch runs inside the context's perform, the writes after it.
    void duplicatesFillCache(Context *moc);

    // `findDuplicate(data:)`: the uid held for content of these bytes, or
    // nothing after reserving its key (size = byte count, checksum of the
    // bytes; empty data too). Logs "findDuplicate for data with size <n>" at
    // debug level. When it reserved, `reservation` (if given) receives the
    // key and the placeholder id; otherwise it is left as it was.
    std::optional<QString> findDuplicate(const QByteArray &data, std::optional<DuplicateReservation> *reservation = nullptr);
    // `findDuplicate(fileUrl:)`: the same for the content of a file, hashed
    // in 1 MiB chunks (AssetContent::fromFileUrl()). Logs "findDuplicate for
    // file <path>" at debug level. A file that cannot be read gives nothing
    // after the warning "findDuplicate error <error>", and reserves nothing.
    std::optional<QString> findDuplicate(const QUrl &fileUrl, std::optional<DuplicateReservation> *reservation = nullptr);
    // Hands a reservation back (the import that made it failed): its key is
    // dropped while it still holds the placeholder id; a key that a document
    // has taken over since stays.
    void releaseReservation(const DuplicateReservation &reservation);
    // The import that made a reservation stored its document `uid`: the key
    // names that document from now on, while it still holds the placeholder.
    // The document counts as pending until the sync engine records it
    // (setDuplicate(), updateDuplicate()) or it is removed.
    void claimReservation(const DuplicateReservation &reservation, const QString &uid);
    // What a lookup's answer `uid` stands for now: the document that claimed
    // it when it was a placeholder (else `uid` itself), and whether that is
    // still on its way in (the placeholder of an open reservation, or a
    // claimed document the sync engine has not recorded yet, which other
    // contexts may not see so far). One answer under one lock.
    struct Claim
    {
        QString uid;
        bool pending = false;
    };
    Claim claimOf(const QString &uid) const;

    // The document that holds a file of this size and checksum, if any.
    std::optional<QString> uidFor(const AssetKey &key) const;
    // A copy of the whole map.
    QHash<AssetKey, QString> entries() const;
    // Empties the map (the library closes).
    void clear();

    // The key an asset URL names; none without a URL, for text that is no
    // asset URL, or for a size of 0 or less or an empty checksum.
    static std::optional<AssetKey> assetKey(const std::optional<QString> &assetUrl);

private:
    // Find or reserve: the uid held for `key`, else nothing after storing
    // `key` with a fresh placeholder id (made before the lock is taken).
    std::optional<QString> lookUp(const AssetKey &key, std::optional<DuplicateReservation> *reservation);

    mutable std::mutex lock;
    DuplicateKeys cache;
    // The document `uid` is recorded: it is no longer pending. Under `lock`.
    void recorded(const QString &uid);

    // The placeholder ids of open reservations and the claimed documents not
    // yet recorded; the claimed placeholders with their documents.
    QSet<QString> pending;
    QHash<QString, QString> claimants;
};

} // namespace kelvara
