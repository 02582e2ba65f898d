/*
 * Applies a command to a list of documents in the context and ends it with one save for the whole
 * list, so a run over many documents is not written piece by piece. The context, the library and
 * the clock given to the constructor are the only state. The static members look at documents and
 * settings without saving; setInTrash() does change its document, so a caller using it directly
 * has to save. Locks are tested per command: moveToTrash() itself tests none, so a caller that
 * must spare locked documents passes it the result of trashable().
 */
#include "core/documents/DocumentActions.h"

#include "core/documents/DocumentLock.h"
#include "core/documents/ReferenceNumbering.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsSchema.h"

#include <algorithm>

namespace kelvara {

// The context is held by reference and must outlive this object, while the library is shared and
// kept alive by it.
DocumentActions::DocumentActions(Context &moc, std::shared_ptr<Library> library, Clock clock)
    : m_moc(moc), m_library(std::move(library)), m_clock(std::move(clock))
{
}

// Reads the clock anew on each call, so commands take the value once before their loop and the
// whole list gets the same day.
qint64 DocumentActions::today() const
{
    return mxDayNumber(m_clock ? m_clock() : QDateTime::currentDateTime(), Calendar::current());
}

void DocumentActions::save()
{
    mxSaveAndHandleError(m_moc);
}

DocumentSchema *DocumentActions::newDocument(const QString &via) const
{
    DocumentSchema *document = createDocument(&m_moc);
    if (!document)
        return nullptr;
    // One reading of the clock serves both the date and the import group; two readings around
    // midnight could put them on different days.
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    document->setVia(via);
    setDayDate(*document, now);
    document->setImportGroupDate(mxDayNumber(now, Calendar::current()));
    return document;
}

void DocumentActions::confirm(const QList<DocumentSchema *> &documents, bool withPayment)
{
    // `givesReferences` can be true only with a library and a settings record, which is what
    // allows the dereferences of `m_library` in the loop.
    SettingsSchema *settings = m_library ? m_library->settingsShare() : nullptr;
    const bool givesReferences = settings && settings->sShowReference();
    const qint64 day = today();
    for (DocumentSchema *document : documents) {
        if (withPayment && !document->paymentDate())
            document->setPaymentDate(document->date() ? *document->date() : day);
        document->setConfirmed(true);
        // The counter moves on directly after each number is used, inside the loop; moving it
        // after the loop would give every unnamed document of the list the same number.
        if (!document->name() && givesReferences) {
            document->setName(nextReferenceNumber(*m_library));
            updateNextReferenceNumber(*m_library);
        }
    }
    save();
}

// In a revision-safety mode other than 0 a confirmed document counts as locked, so `skipped`
// leaves it confirmed; in mode 0 nothing is locked and both choices clear the whole list.
void DocumentActions::unconfirm(const QList<DocumentSchema *> &documents, LockedDocuments locked)
{
    for (DocumentSchema *document : documents) {
        if (locked == LockedDocuments::included || !mxIsLocked(*document))
            document->setConfirmed(false);
    }
    save();
}

// The flags are flipped one by one, not set to a common value: a mixed selection stays mixed, and
// a document listed twice ends as it began.
void DocumentActions::toggleFlag(const QList<DocumentSchema *> &documents)
{
    for (DocumentSchema *document : documents)
        document->setStar(!document->star());
    save();
}

void DocumentActions::setKind(const QList<DocumentSchema *> &documents, Kind kind)
{
    for (DocumentSchema *document : documents) {
        if (mxIsLocked(*document))
            continue;
        switch (kind) {
        case Kind::document:
            setMxIsDocument(*document, true);
            break;
        case Kind::income:
            setMxIsCredit(*document, true);
            break;
        case Kind::expense:
            setMxIsCredit(*document, false);
            break;
        }
    }
    save();
}

void DocumentActions::markPaid(const QList<DocumentSchema *> &documents, PaidOn day)
{
    const qint64 todayNumber = today();
    for (DocumentSchema *document : documents) {
        // Tested before the day is chosen, so repeating the command, even with the other `PaidOn`,
        // never moves a payment date.
        if (document->paymentDate())
            continue;
        switch (day) {
        case PaidOn::today:
            document->setPaymentDate(todayNumber);
            break;
        case PaidOn::documentDate:
            if (document->date())
                document->setPaymentDate(document->date());
            break;
        }
    }
    save();
}

QStringList DocumentActions::duplicate(const QList<DocumentSchema *> &documents)
{
    QStringList copies;
    for (DocumentSchema *document : documents) {
        DocumentSchema *copy = mxDuplicate(*document, &m_moc, QStringLiteral("duplicate"));
        // Copies made before the failure stay in the context, are saved below and are answered.
        if (!copy)
            break;
        // A copy without uid adds an empty text, which keeps one entry per copy made.
        copies.append(copy->uid().value_or(QString()));
    }
    save();
    return copies;
}

QList<DocumentSchema *> DocumentActions::trashable(const QList<DocumentSchema *> &documents)
{
    QList<DocumentSchema *> unlocked;
    for (DocumentSchema *document : documents) {
        if (!mxIsLocked(*document))
            unlocked.append(document);
    }
    return unlocked;
}

void DocumentActions::moveToTrash(const QList<DocumentSchema *> &documents,
                                  const std::function<bool(const QString &uid)> &stopImport)
{
    // `busy` is cleared only when the callback says it stopped an import; otherwise it keeps its
    // value. The callback gets an empty text for a document without uid. Every document given goes
    // to the trash, whatever the callback answers.
    for (DocumentSchema *document : documents) {
        if (stopImport && stopImport(document->uid().value_or(QString())))
            document->setBusy(false);
        setInTrash(*document, true);
    }
    save();
}

void DocumentActions::putBack(const QList<DocumentSchema *> &documents)
{
    for (DocumentSchema *document : documents)
        setInTrash(*document, false);
    save();
}

// The trash state is kept in the document's archived flag, so code that asks for archived
// documents and code that asks for the trash mean the same thing.
void DocumentActions::setInTrash(DocumentSchema &document, bool inTrash)
{
    document.setMxIsArchived(inTrash);
}

void DocumentActions::deleteForGood(const QStringList &uids)
{
    // Works from uids rather than pointers because each record is looked up afresh; one that is
    // not found is passed over and the rest still go on.
    for (const QString &uid : uids) {
        if (DocumentSchema *document = DocumentSchema::mxGetRecordForce(&m_moc, uid))
            document->setMxIsDeleted(true);
    }
    save();
}

// Missing settings allow merging. A mode of 2 does too, although mxIsLocked() then locks confirmed
// documents.
bool DocumentActions::mergeAllowed(const SettingsSchema *settings)
{
    return !(settings && settings->sRevisionSafetyMode() == 1);
}

bool DocumentActions::canMerge(const SettingsSchema *settings, DocumentSchema *target,
                               const QList<DocumentSchema *> &selected)
{
    // The lock test stands last because it reads the setting through the context, and the cheaper
    // tests before it often settle the answer. It also needs the target, which the test before it
    // has established.
    if (!mergeAllowed(settings) || selected.size() < 2 || !target || mxIsLocked(*target))
        return false;
    // With mode 2, target A unconfirmed and B the only other document: B with a file gives true, B
    // confirmed or without a file gives false.
    return std::any_of(selected.begin(), selected.end(), [target](DocumentSchema *d) {
        return d != target && !mxIsLocked(*d) && !d->asset().value_or(QString()).isEmpty();
    });
}

std::optional<DocumentActions::MergePlan> DocumentActions::mergePlan(DocumentSchema *target,
                                                                     const QList<DocumentSchema *> &selected)
{
    if (!target) {
        log.warning(QStringLiteral("merge.noTarget"));
        return std::nullopt;
    }
    if (mxIsLocked(*target)) {
        log.info(QStringLiteral("merge.targetLocked"));
        return std::nullopt;
    }
    MergePlan plan;
    plan.targetUid = target->uid().value_or(QString());
    for (DocumentSchema *document : selected) {
        // Unlike canMerge(), this does not ask whether a source has a file.
        if (document == target || mxIsLocked(*document))
            continue;
        // Counted before the uid is looked at: two sources of which one has no uid give a
        // `sourceCount` of 2 and one entry in `sourceUids`, so the two must not be taken as equal.
        ++plan.sourceCount;
        if (const std::optional<QString> uid = document->uid(); uid && !uid->isEmpty())
            plan.sourceUids.append(*uid);
    }
    if (plan.sourceCount == 0) {
        log.info(QStringLiteral("merge.noSources"));
        return std::nullopt;
    }
    return plan;
}

} // namespace kelvara
