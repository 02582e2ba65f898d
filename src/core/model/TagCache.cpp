#include "core/model/TagCache.h"

#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/StandardPredicates.h"
#include "core/model/TagSchema.h"
#include "core/model/TextFolding.h"
#include "core/foundation/text/TextHelpers.h"

namespace kelvara {

namespace {

Context *rootOf(Context *context)
{
    while (context->parentContext())
        context = context->parentContext().get();
    return context;
}

// Whether the uid still names a tag that is not soft-deleted and whose title
// equals `title` ignoring case and diacritics, as the lookup by title
// compares them. A tag deleted or renamed since the uid was cached fails.
bool tagStillCarriesTitle(Context *moc, const QString &uid, const QString &title)
{
    const TagSchema *tag = TagSchema::mxGetRecord(moc, uid);
    if (!tag)
        return false;
    const std::optional<QString> stored = tag->title();
    return stored && foldText(*stored) == foldText(title);
}

} // namespace

std::optional<QString> mxGetOrCreateTagUID(Context *moc, const QString &title, bool create)
{
    if (!moc) {
        log.warning(QStringLiteral("No managed object context provided"));
        return std::nullopt;
    }
    const QString cleaned = mxCollapsingWhitespace(title);
    if (cleaned.isEmpty()) {
        log.warning(QStringLiteral("Attempted to get or create tag with empty title"));
        return std::nullopt;
    }
    const std::shared_ptr<AppWorkspace> workspace = moc->workspace();
    if (!workspace) {
        log.warning(QStringLiteral("No workspace found for managed object context"));
        return std::nullopt;
    }
    // The root's lock (taken after moc's, in the contexts' lock order) makes
    // check, lookup, creation and save one critical section for the whole
    // library; the cache's own lock is only taken inside its accessors.
    return moc->performAndWait([&] {
        return rootOf(moc)->performAndWait([&]() -> std::optional<QString> {
            if (const std::optional<QString> cached = workspace->cachedTagUid(cleaned)) {
                if (tagStillCarriesTitle(moc, *cached, cleaned))
                    return cached;
                workspace->forgetCachedTagUid(cleaned, *cached);
            }
            std::optional<QString> uid;
            if (const TagSchema *found = TagSchema::recordByTitle(moc, cleaned)) {
                uid = found->uid();
            } else {
                if (!create)
                    return std::nullopt;
                TagSchema *created = TagSchema::mxCreateRecord(moc, std::nullopt, cleaned);
                if (!created)
                    return std::nullopt;
                uid = created->uid();
                mxSaveAndHandleError(*moc);
            }
            workspace->setCachedTagUid(cleaned, uid);
            return uid;
        });
    });
}

QStringList mxGetOrCreateTagUIDs(Context *moc, const QStringList &titles, bool create)
{
    QStringList cleanedTitles;
    QSet<QString> seen;
    for (const QString &title : titles) {
        const QString cleaned = mxCollapsingWhitespace(title);
        if (cleaned.isEmpty() || seen.contains(foldText(cleaned)))
            continue;
        if (cleanedTitles.size() == kMaximumTagsPerDocument) {
            log.warning(QStringLiteral("Too many tags for one document; kept the first %1").arg(kMaximumTagsPerDocument));
            break;
        }
        seen.insert(foldText(cleaned));
        cleanedTitles.append(cleaned);
    }
    // A few titles go through the cache one by one; many would ask the
    // store once each, and may each save a new tag.
    if (cleanedTitles.size() <= 16) {
        QStringList uids;
        for (const QString &title : cleanedTitles) {
            if (const std::optional<QString> uid = mxGetOrCreateTagUID(moc, title, create))
                uids.append(*uid);
        }
        return uids;
    }
    const std::shared_ptr<AppWorkspace> workspace = moc ? moc->workspace() : nullptr;
    if (!workspace || !moc->persistentStoreCoordinator() || moc->mxTearingDown())
        return {};
    return moc->performAndWait([&] {
        return rootOf(moc)->performAndWait([&]() -> QStringList {
            FetchRequest request = TagSchema::fetchRequest();
            request.predicate = mxPredicateNotDeleted();
            Result<QList<Record *>> tags = moc->execute(request);
            if (!tags)
                return {};
            QHash<QString, QString> byTitle; // folded title -> uid, the first tag of a title
            for (Record *record : tags.value()) {
                const auto *tag = static_cast<const TagSchema *>(record);
                if (tag->title() && tag->uid() && !byTitle.contains(foldText(*tag->title())))
                    byTitle.insert(foldText(*tag->title()), *tag->uid());
            }
            QStringList uids;
            bool created = false;
            for (const QString &title : cleanedTitles) {
                std::optional<QString> uid = byTitle.value(foldText(title));
                if (uid->isEmpty()) {
                    uid.reset();
                    if (create) {
                        if (TagSchema *tag = TagSchema::mxCreateRecord(moc, std::nullopt, title)) {
                            uid = tag->uid();
                            created = true;
                        }
                    }
                }
                if (!uid)
                    continue;
                workspace->setCachedTagUid(title, uid);
                uids.append(*uid);
            }
            if (created)
                mxSaveAndHandleError(*moc);
            return uids;
        });
    });
}

} // namespace kelvara
