/*
 * Suggests a contact and a category for a document from what similar documents already carry, and
 * writes such assignments, spreading them to unassigned documents. Contacts are learned from
 * documents with the same `metaData` signature, categories from the contact's own rule or else
 * from documents with the same contact. Two settings choose the learning: 0 none, 1 the most
 * frequent value, 2 the most recent. Assigning by title ends in mxSetContact or mxSetCategory, and
 * mxSetContact asks for the category suggestion itself. The functions nest inside one another's
 * performAndWait, so that call has to be re-entrant.
 */
#include "core/model/ContactAssignment.h"

#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "core/model/Schema.h"

#include "core/foundation/logging/MxLogger.h"

#include <QList>
#include <QSet>
#include <QVariantList>

#include <algorithm>

namespace kelvara {

namespace {

const QString &documentEntityName()
{
    return kDocumentSchemaEntityName;
}

// The predicate of one of the fixed formats below. They always parse; a
// failure is a programming error, logged, and matches nothing.
Predicate predicateFromFormat(const QString &format, const QVariantList &arguments)
{
    Result<Predicate> predicate = Predicate::fromFormat(format, arguments);
    if (!predicate) {
        log.error(QStringLiteral("#classifier bad predicate format '") % format % QStringLiteral("': ")
                  % predicate.error().message);
        // Matching nothing means that after a failure the suggestions find no candidates and the
        // spreading loops change no document.
        return Predicate::falsePredicate();
    }
    return predicate.value();
}

// The learning mode of a setting: 0, 1 or 2; any other value, and a setting
// that cannot be read, counts as 1.
int assignmentMode(Context *moc, qint16 (SettingsSchema::*setting)() const)
{
    const std::optional<qint16> value = mxSettingsValue(moc, setting);
    // A stored 5 or -1 therefore learns by frequency, just as a missing setting does; only an
    // explicit 0 turns learning off.
    if (!value || *value < 0 || *value > 2)
        return 1;
    return *value;
}

} // namespace

// --- Learning queries -------------------------------------------------------------------

QStringList mxMostFrequentValues(const DocumentSchema &document, const QString &attribute, const Predicate &predicate)
{
    Context *moc = document.managedObjectContext();
    if (!moc)
        return {};
    return moc->performAndWait([&]() -> QStringList {
        // The store has no grouped fetch, so the groups are found one at a
        // time: the first matching document (by object id) not in a group
        // found so far opens the next group, whose size the store counts.
        // That is one one-row fetch and one count per distinct value, and
        // the groups come in the order of their first document, the same on
        // every call.
        struct Group
        {
            QString value;
            qint64 count = 0;
        };
        QList<Group> groups;
        QList<Predicate> remaining{predicate};
        QSet<ObjectID> openers;
        // Each pass either ends the loop or adds one exclusion to `remaining`. With the values B,
        // A, A in object id order, the passes open B (count 1), then A (count 2), and the third
        // fetch finds nothing; sorting then gives A, B.
        for (;;) {
            FetchRequest request = FetchRequest::forEntity(documentEntityName());
            request.includesSubentities = false;
            request.predicate = Predicate::andPredicate(remaining);
            request.fetchLimit = 1;
            Result<QList<Record *>> first = moc->execute(request);
            // A failed fetch or count discards the groups found so far, since a partial ranking
            // could put the wrong value first.
            if (!first)
                return {};
            if (first.value().isEmpty())
                break;
            const Record *opener = first.value().first();
            // A value that is unequal to itself (a decimal NaN) would open
            // its group again and again.
            if (openers.contains(opener->objectID()))
                break;
            openers.insert(opener->objectID());

            const QVariant value = opener->valueForKey(attribute);
            // Documents without the attribute form no group; one extra condition excludes all of
            // them from the later passes.
            if (!value.isValid()) {
                remaining.append(Predicate::notNil(attribute));
                continue;
            }
            // Only text values are ranked. A value of another type gets no group but is still
            // excluded below, so the loop moves past it.
            if (value.typeId() == QMetaType::QString) {
                FetchRequest countRequest = FetchRequest::forEntity(documentEntityName());
                countRequest.includesSubentities = false;
                // Counts against the caller's predicate rather than `remaining`, whose exclusions
                // only serve to find the next opener.
                countRequest.predicate = Predicate::andPredicate(
                    {predicate, Predicate::compare(attribute, Predicate::Operator::equal, value)});
                Result<qint64> count = moc->count(countRequest);
                if (!count)
                    return {};
                groups.append(Group{value.toString(), count.value()});
            }
            remaining.append(Predicate::compare(attribute, Predicate::Operator::notEqual, value));
        }
        // The sort must be stable: values with equal counts keep the order of their first
        // documents, so a tie gives the same winner on every call.
        std::stable_sort(groups.begin(), groups.end(),
                         [](const Group &a, const Group &b) { return a.count > b.count; });
        QStringList values;
        for (const Group &group : groups)
            values.append(group.value);
        return values;
    });
}

// Looks only at the matching document with the latest `dateCreated`. If that one has no text in
// the attribute, the answer is empty and older documents are not tried, so callers put a "!= nil"
// condition on the attribute into the predicate.
std::optional<QString> mxMostRecentValue(const DocumentSchema &document, const QString &attribute,
                                         const Predicate &predicate)
{
    Context *moc = document.managedObjectContext();
    if (!moc)
        return std::nullopt;
    return moc->performAndWait([&]() -> std::optional<QString> {
        FetchRequest request = FetchRequest::forEntity(documentEntityName());
        request.includesSubentities = false;
        request.predicate = predicate;
        request.sortDescriptors = {SortDescriptor{QStringLiteral("dateCreated"), false}};
        request.fetchLimit = 1;
        Result<QList<Record *>> newest = moc->execute(request);
        if (!newest || newest.value().isEmpty())
            return std::nullopt;
        const QVariant value = newest.value().first()->valueForKey(attribute);
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    });
}

// --- Suggestions ----------------------------------------------------------------------------

std::optional<QString> mxSuggestedContactUID(const DocumentSchema &document)
{
    Context *moc = document.managedObjectContext();
    if (!moc)
        return std::nullopt;
    return moc->performAndWait([&]() -> std::optional<QString> {
        const std::optional<QString> signature = document.metaData();
        const std::optional<QString> uid = document.uid();
        // Without a signature there is nothing to compare, and an empty one would match unrelated
        // documents. The uid is needed to keep the document from learning from itself.
        if (!signature || signature->isEmpty() || !uid)
            return std::nullopt;
        const int mode = assignmentMode(moc, &SettingsSchema::sContactAssignment);
        if (mode == 0)
            return std::nullopt;
        const Predicate predicate = predicateFromFormat(
            QStringLiteral("(deleted_ <> TRUE AND archived <> TRUE) AND uid != %@ AND contact != nil AND metaData == %@"),
            {*uid, *signature});
        QStringList candidates;
        if (mode == 1) {
            candidates = mxMostFrequentValues(document, QStringLiteral("contact"), predicate);
        } else if (std::optional<QString> newest = mxMostRecentValue(document, QStringLiteral("contact"), predicate)) {
            candidates.append(*newest);
        }
        // Candidates come best first, and the first one that is still usable wins. If five
        // documents name contact A and two name B but A is archived, mode 1 suggests B; mode 2 has
        // a single candidate and would suggest nothing.
        for (const QString &candidate : std::as_const(candidates)) {
            const ContactSchema *contact = ContactSchema::mxGetRecord(moc, candidate);
            // mxGetRecord already leaves out soft-deleted contacts; the mxIsActive test also rules
            // out archived ones.
            if (contact && contact->mxIsActive())
                return candidate;
        }
        return std::nullopt;
    });
}

std::optional<QString> mxSuggestedCategoryUID(const DocumentSchema &document, const QString &contactUid)
{
    Context *moc = document.managedObjectContext();
    if (!moc)
        return std::nullopt;
    return moc->performAndWait([&]() -> std::optional<QString> {
        // The contact's own rule comes before the setting is read, so it applies even when
        // learning is off. A rule that is absent or empty, or a contact that is not found, falls
        // through to learning.
        if (const ContactSchema *contact = ContactSchema::mxGetRecord(moc, contactUid)) {
            const std::optional<QString> rule = contact->category();
            if (rule && !rule->isEmpty()) {
                // The marker means that this contact's documents get no category, so learning must
                // not supply one either.
                if (*rule == QLatin1String(kContactCategoryNoneMarker))
                    return std::nullopt;
                return rule;
            }
        }
        const int mode = assignmentMode(moc, &SettingsSchema::sCategoryAssignment);
        if (mode == 0)
            return std::nullopt;
        // Unlike the contact query, this one compares no signature and does not exclude the
        // document itself.
        const Predicate predicate = predicateFromFormat(
            QStringLiteral("(deleted_ <> TRUE AND archived <> TRUE) AND contact == %@ AND category != nil"),
            {contactUid});
        if (mode == 1) {
            const QStringList frequent = mxMostFrequentValues(document, QStringLiteral("category"), predicate);
            if (frequent.isEmpty())
                return std::nullopt;
            return frequent.first();
        }
        return mxMostRecentValue(document, QStringLiteral("category"), predicate);
    });
}

// --- Setting -------------------------------------------------------------------------------------

namespace {

// The contact's default document kind applied to the document.
void applyContactKind(DocumentSchema &document, Context *moc, const QString &contactUid)
{
    const ContactSchema *contact = ContactSchema::mxGetRecord(moc, contactUid);
    if (!contact)
        return;
    const std::optional<QString> kind = contact->doctype();
    if (!kind)
        return;
    // The document kind is stored in `doctype` and leaves `credit` alone; income and expense clear
    // `doctype` and are told apart by `credit`. Any other kind changes nothing.
    if (*kind == QLatin1String(kDocumentKindDocumentUid)) {
        document.setDoctype(*kind);
    } else if (*kind == QLatin1String(kDocumentKindIncomeUid)) {
        document.setDoctype(std::nullopt);
        document.setCredit(true);
    } else if (*kind == QLatin1String(kDocumentKindExpenseUid)) {
        document.setDoctype(std::nullopt);
        document.setCredit(false);
    }
}

// Gives the contact and category to the active unassigned documents of the
// same signature.
void spreadContact(const DocumentSchema &document, Context *moc, const QString &contactUid,
                   const std::optional<QString> &categoryUid)
{
    const std::optional<QString> signature = document.metaData();
    // An empty signature is what every document without usable text has;
    // spreading on it would give this contact to all of them.
    if (!signature || signature->isEmpty())
        return;
    // Both fields must be empty, so a document that already has a contact or a category keeps what
    // it has.
    const Predicate predicate = predicateFromFormat(
        QStringLiteral("(deleted_ <> TRUE AND archived <> TRUE) AND contact == nil AND category == nil AND metaData == %@"),
        {*signature});
    for (DocumentSchema *other : mxFetchRecords<DocumentSchema>(*moc, predicate)) {
        other->setContact(contactUid);
        other->setCategory(categoryUid);
    }
}

} // namespace

// `mode` decides whether the assignment spreads to other documents, and `applyDefaults` whether
// the contact's default kind is applied; both count as false when absent. Without a contact uid
// only the contact is cleared, while category and kind stay.
void mxSetContact(DocumentSchema &document, const std::optional<QString> &contactUid, std::optional<bool> mode,
                  std::optional<bool> applyDefaults)
{
    Context *moc = document.managedObjectContext();
    moc->performAndWait([&] {
        if (!contactUid) {
            document.setContact(std::nullopt);
            return;
        }
        document.setContact(*contactUid);
        // The suggestion is kept in a variable because it serves twice: it fills this document's
        // category only if that is empty, but spreading passes it on regardless. A document that
        // keeps category X can thus spread a suggested Y.
        const std::optional<QString> category = mxSuggestedCategoryUID(document, *contactUid);
        if (!document.category() && category)
            document.setCategory(category);
        if (applyDefaults.value_or(false))
            applyContactKind(document, moc, *contactUid);
        if (mode.value_or(false))
            spreadContact(document, moc, *contactUid, category);
    });
}

// Sets the category, then also gives it to active documents of the same contact that have none.
// Here the link is the contact, not the signature, so documents with different texts are reached
// too.
void mxSetCategory(DocumentSchema &document, const std::optional<QString> &categoryUid)
{
    Context *moc = document.managedObjectContext();
    moc->performAndWait([&] {
        document.setCategory(categoryUid);
        const std::optional<QString> contactUid = document.contact();
        // Clearing a category stays with this one document, and so does setting one while it has
        // no contact to find others by.
        if (!categoryUid || !contactUid)
            return;
        const Predicate predicate = predicateFromFormat(
            QStringLiteral("(deleted_ <> TRUE AND archived <> TRUE) AND contact == %@ AND category == nil"),
            {*contactUid});
        for (DocumentSchema *other : mxFetchRecords<DocumentSchema>(*moc, predicate))
            other->setCategory(categoryUid);
    });
}

void mxAssignContactWithTitle(DocumentSchema &document, const QString &title)
{
    Context *moc = document.managedObjectContext();
    moc->performAndWait([&] {
        auto *contact = record_cast<ContactSchema>(
            mxAssignByTitleWithEntityName(document, kContactSchemaEntityName, title, std::nullopt));
        if (!contact)
            return;
        // Going through mxSetContact adds the category suggestion and, with `mode` true, the
        // spreading to documents of the same signature. The absent last argument leaves the
        // document's kind as it is.
        if (const std::optional<QString> uid = contact->uid())
            mxSetContact(document, *uid, true, std::nullopt);
    });
}

void mxAssignCategoryByTitle(DocumentSchema &document, const QString &title)
{
    Context *moc = document.managedObjectContext();
    moc->performAndWait([&] {
        auto *category = record_cast<CategorySchema>(
            mxAssignByTitleWithEntityName(document, kCategorySchemaEntityName, title, std::nullopt));
        if (!category)
            return;
        // mxSetCategory writes the category and passes it on to the contact's uncategorised
        // documents; a record without a uid ends here, as there is no key to store.
        if (const std::optional<QString> uid = category->uid())
            mxSetCategory(document, *uid);
    });
}

} // namespace kelvara
