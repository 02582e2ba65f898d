#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class Context;
class DocumentSchema;
class Library;
class SettingsSchema;

// The rules of the commands that change whole documents: a new one, confirm,
// unconfirm, flag, kind, paid, duplicate, trash, put back, delete for good,
// and who takes part in a merge. The document list, the inspector and the
// assistant's write tools use these, so each rule is written once.
//
// Every command edits the documents in the given context and saves it
// (mxSaveAndHandleError reports a failed save itself); the ones that make
// documents answer their uids, for the screen to select. Documents are
// edited in the order given. The library is optional: without it, or without
// its settings record, no reference numbers are given.
//
// Main thread only: the context is the library's main context.
class DocumentActions
{
public:
    using Clock = std::function<QDateTime()>;

    enum class Kind { income, expense, document };
    enum class PaidOn { documentDate, today };
    enum class LockedDocuments { skipped, included };

    // The documents of a merge, named by uid: the merge runs later, on the
    // import queue, when the records may be gone.
    struct MergePlan
    {
        QString targetUid;
        QStringList sourceUids;
        qsizetype sourceCount = 0; // sources without uid counted too
    };

    // Without a clock the system's.
    DocumentActions(Context &moc, std::shared_ptr<Library> library, Clock clock = {});

    // A new document made by `via` (the origin marker), dated today and in
    // today's import group. Not saved: the caller adds what it knows first.
    DocumentSchema *newDocument(const QString &via) const;

    // Each document: with `withPayment` a missing payment date becomes its
    // date, else today; it is confirmed (locked ones too); a missing
    // reference number (an empty one counts as given) becomes the library's
    // next one when its settings show the reference field, and the counter
    // moves on, so numbers follow the given order.
    void confirm(const QList<DocumentSchema *> &documents, bool withPayment);
    // Clears `confirmed`; locked documents keep it unless included.
    void unconfirm(const QList<DocumentSchema *> &documents, LockedDocuments locked);
    // Turns each document's flag on its own.
    void toggleFlag(const QList<DocumentSchema *> &documents);
    // The kind of every unlocked document.
    void setKind(const QList<DocumentSchema *> &documents, Kind kind);
    // Unpaid documents become paid on their date (one without date stays
    // unpaid) or today; a payment date already set stays. Locked too.
    void markPaid(const QList<DocumentSchema *> &documents, PaidOn day);
    // A copy of each (made by "duplicate"); the first copy that cannot be
    // made ends the run. Saves also when none was made. The copies' uids.
    QStringList duplicate(const QList<DocumentSchema *> &documents);

    // The documents a move to the trash takes: the unlocked ones.
    static QList<DocumentSchema *> trashable(const QList<DocumentSchema *> &documents);
    // Puts the documents in the trash. `stopImport(uid)` stops a queued
    // import of the document and answers whether there was one; such a
    // document is no longer busy. Nothing given: none is asked.
    void moveToTrash(const QList<DocumentSchema *> &documents,
                     const std::function<bool(const QString &uid)> &stopImport = {});
    // Takes the documents out of the trash (locked ones and ones not in it too).
    void putBack(const QList<DocumentSchema *> &documents);
    // The trash flag of one document; what putBack() and the assistant's
    // "trashed" set.
    static void setInTrash(DocumentSchema &document, bool inTrash);
    // Marks the documents deleted (records and files stay); found by uid,
    // so documents deleted in the meantime are no error.
    void deleteForGood(const QStringList &uids);

    // Whether the library's settings allow merging (not revision-safety mode 1).
    static bool mergeAllowed(const SettingsSchema *settings);
    // An unlocked target and, among the selected documents, another unlocked
    // one with a file.
    static bool canMerge(const SettingsSchema *settings, DocumentSchema *target,
                         const QList<DocumentSchema *> &selected);
    // The unlocked selected documents other than the target join it; none
    // without target, with a locked target or without a source (each logged
    // as "merge.noTarget", "merge.targetLocked", "merge.noSources").
    static std::optional<MergePlan> mergePlan(DocumentSchema *target, const QList<DocumentSchema *> &selected);

private:
    qint64 today() const;
    void save();

    Context &m_moc;
    std::shared_ptr<Library> m_library;
    Clock m_clock;
};

} // namespace kelvara
