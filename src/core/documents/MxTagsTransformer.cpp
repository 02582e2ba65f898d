/*
 * Maps between tag uids, tag records and titles in both directions, and completes a partly typed
 * title. The two transformer overrides find the current library's main context and leave the rest
 * to the static titles() and tags(), which work on records and a context given to them. The
 * forward direction only looks records up, while the reverse one can create tags. Records are used
 * only within a call; the overrides hand out plain text lists.
 */
#include "core/documents/MxTagsTransformer.h"

#include "core/foundation/types/ValueTransformerRegistry.h"
#include "core/library/Library.h"
#include "core/model/ContextHelpers.h"
#include "core/model/CurrentLibrary.h"
#include "core/model/DocumentTags.h"
#include "core/model/StandardPredicates.h"
#include "core/model/TagCache.h"
#include "core/model/TagSchema.h"
#include "core/model/TextFolding.h"

#include <QSet>

namespace kelvara {
namespace {

// Null when no library is current, when the current one is not a Library, or when it has no main
// context. The shared pointer keeps the context alive while the caller uses it.
std::shared_ptr<Context> currentContext()
{
    const std::shared_ptr<Library> library = std::dynamic_pointer_cast<Library>(currentLibrary());
    return library ? library->moc() : nullptr;
}

} // namespace

QStringList MxTagsTransformer::titles(const QList<TagSchema *> &tags)
{
    QList<TagSchema *> sorted;
    for (TagSchema *tag : tags) {
        if (tag && !tag->title().value_or(QString()).isEmpty())
            sorted.append(tag);
    }
    sortTagsByTitle(sorted);
    QStringList result;
    // The filter above let through only tags with a title, so the optional can be dereferenced
    // here.
    for (const TagSchema *tag : std::as_const(sorted))
        result.append(*tag->title());
    return result;
}

QList<TagSchema *> MxTagsTransformer::tags(Context *moc, const QStringList &titles)
{
    QList<TagSchema *> result;
    if (!moc)
        return result;
    QSet<QString> seen;
    for (const QString &title : titles) {
        const std::optional<QString> uid = mxGetOrCreateTagUID(moc, title, true);
        // Repeats are recognised by uid and not by text, since different titles may lead to one
        // tag. Titles that resolve to uids a, b, a give the tags a, b, and the first occurrence
        // sets the place.
        if (!uid || seen.contains(*uid))
            continue;
        seen.insert(*uid);
        if (TagSchema *tag = TagSchema::mxGetRecord(moc, *uid))
            result.append(tag);
    }
    return result;
}

QVariant MxTagsTransformer::transformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList)
        return {};
    const std::shared_ptr<Context> moc = currentContext();
    QList<TagSchema *> records;
    if (moc) {
        for (const QString &uid : value.toStringList()) {
            // A uid without a record is skipped and titles() sorts afterwards, so positions in the
            // answer do not match positions in the input.
            if (TagSchema *tag = TagSchema::mxGetRecord(moc.get(), uid))
                records.append(tag);
        }
    }
    return titles(records);
}

QVariant MxTagsTransformer::reverseTransformedValue(const QVariant &value) const
{
    const std::shared_ptr<Context> moc = currentContext();
    if (!moc || (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList))
        return QStringList();
    QStringList uids;
    for (const TagSchema *tag : tags(moc.get(), value.toStringList()))
        uids.append(tag->uid().value_or(QString()));
    return uids;
}

void MxTagsTransformer::registerShared()
{
    ValueTransformerRegistry::shared().setValueTransformer(std::make_shared<MxTagsTransformer>(),
                                                           QString::fromLatin1(kName));
}

QStringList tagCompletions(Context *moc, const QString &substring)
{
    QStringList result;
    if (!moc)
        return result;
    const QString prefix = foldText(substring);
    // The titles are copied into result inside the block, so no record pointer is used once the
    // block has ended. An empty prefix matches each active tag that has a title.
    moc->performAndWait([&] {
        QList<TagSchema *> matching;
        for (TagSchema *tag : mxFetchRecords<TagSchema>(*moc, mxPredicateActive())) {
            const QString title = tag->title().value_or(QString());
            if (!title.isEmpty() && foldText(title).startsWith(prefix))
                matching.append(tag);
        }
        // The order of the library's tag lists: by title, localized.
        sortTagsByTitle(matching);
        for (const TagSchema *tag : std::as_const(matching))
            result.append(*tag->title());
    });
    return result;
}

} // namespace kelvara
