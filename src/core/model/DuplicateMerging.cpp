/*
 * Finds a record that already carries a wanted title and folds one contact, category or tag into
 * another. Documents refer to these records by uid: contact and category are single fields, while
 * tags are a JSON map and need the rewriting done in mergeTag(). A merge first collects the
 * documents that name the merged record, re-points them, and then soft-deletes that record, all
 * inside one performAndWait() on its context.
 */
#include "core/model/DuplicateMerging.h"

#include "core/model/BaseSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/JsonRecords.h"
#include "core/model/StandardPredicates.h"

#include "core/foundation/json/BoolMapJson.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/TextHelpers.h"

namespace kelvara {

namespace {

// The not-deleted documents matching the format with the uid.
QList<DocumentSchema *> documentsNaming(Context *moc, const QString &format, const QString &uid)
{
    Result<Predicate> predicate = mxActivePredicate(format, {uid});
    if (!predicate) {
        log.error(QStringLiteral("#dedup bad predicate format '") % format % QStringLiteral("': ")
                  % predicate.error().message);
        return {};
    }
    return mxFetchRecords<DocumentSchema>(*moc, predicate.value());
}

// Moves the documents tagged with `mergedUid` to `survivingUid`.
void mergeTag(Context *moc, const QString &mergedUid, const QString &survivingUid)
{
    // The text test also finds the uid inside a longer key or with the value
    // false; only documents whose set tags contain it exactly are changed.
    for (DocumentSchema *document : documentsNaming(moc, QStringLiteral("tagsJson CONTAINS %@"), mergedUid)) {
        if (!mxTagsUIDList(*document).contains(mergedUid))
            continue;
        // The map is rebuilt without the merged uid, and the other flags are carried over, false
        // ones included. When t1 is merged into t2, a document with t1 true and t3 false ends up
        // with t3 false and t2 true. If t2 was there already it stays a single key, now true.
        QVariantMap tags;
        const QMap<QString, bool> flags = mxTagsTypescript(*document);
        for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
            if (it.key() != mergedUid)
                tags.insert(it.key(), it.value());
        }
        const QString withoutMerged = MxJSONEncoder().encodeToString(tags);
        document->setTagsJson(updateBoolMapJson(withoutMerged, {survivingUid}, true));
    }
}

} // namespace

BaseSchema *mxFindDuplicateByTitle(const BaseSchema &record, const QString &title)
{
    Context *moc = record.managedObjectContext();
    if (!moc)
        return nullptr;
    return moc->performAndWait([&]() -> BaseSchema * {
        const QString cleaned = mxCollapsingWhitespace(title);
        // An empty title would match other records that store an empty title, so it counts as
        // having no duplicate.
        if (cleaned.isEmpty())
            return nullptr;
        // The [cd] modifier ignores case and diacritics, so "Büro" finds "BURO". The receiver is
        // shut out by its object id, because it may already hold this title itself.
        Result<Predicate> predicate = Predicate::fromFormat(
            QStringLiteral("(deleted_ <> TRUE) AND title ==[cd] %@ AND SELF != %@"), {cleaned, record.objectID()});
        if (!predicate) {
            log.error(QStringLiteral("#dedup bad duplicate predicate: ") % predicate.error().message);
            return nullptr;
        }
        const QList<Record *> found = mxFetch(*moc, record.entityName(), predicate.value());
        // The downcast holds because the fetch asks for the entity of a record that is itself a
        // BaseSchema.
        return found.isEmpty() ? nullptr : static_cast<BaseSchema *>(found.first());
    });
}

void mxMergeInto(BaseSchema &merged, const BaseSchema &surviving)
{
    Context *moc = merged.managedObjectContext();
    if (!moc)
        return;
    moc->performAndWait([&] {
        const std::optional<QString> mergedUid = merged.uid();
        const std::optional<QString> survivingUid = surviving.uid();
        // With equal uids the record would be merged into itself and then soft-deleted, so this
        // ends before a document is touched.
        if (!mergedUid || !survivingUid || *mergedUid == *survivingUid)
            return;

        const QString &entity = merged.entityName();
        if (entity == kTagSchemaEntityName) {
            mergeTag(moc, *mergedUid, *survivingUid);
        } else if (entity == kContactSchemaEntityName) {
            for (DocumentSchema *document : documentsNaming(moc, QStringLiteral("contact == %@"), *mergedUid))
                document->setContact(*survivingUid);
        } else if (entity == kCategorySchemaEntityName) {
            for (DocumentSchema *document : documentsNaming(moc, QStringLiteral("category == %@"), *mergedUid))
                document->setCategory(*survivingUid);
        } else {
            // Returning here keeps the record undeleted, since no links to it were moved.
            log.warning(QStringLiteral("mxMergeInto called on unsupported entity ") % entity);
            return;
        }

        // Reached for tags, contacts and categories alone, after their documents have been
        // re-pointed.
        merged.setMxIsDeleted(true);
        log.info(QStringLiteral("Merged duplicate ") % entity % QStringLiteral(" '") % merged.title().value_or(QString())
                 % QStringLiteral("' into existing record"));
    });
}

} // namespace kelvara
