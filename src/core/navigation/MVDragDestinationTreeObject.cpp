/*
 * Turns documents dropped on a sidebar item into changes of those documents.
 * documentPayloadItems() decodes the dropped bytes into items, acceptsDrop() picks the operation
 * to show, and performDrop() finds the documents by uid and hands them one by one to the virtual
 * apply(), where the kinds of tree object differ. Changes are made inside the context's
 * performAndWait() and saved once afterwards.
 */
#include "core/navigation/MVDragDestinationTreeObject.h"

#include "core/foundation/data/PropertyList.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/library/OpenLibrary.h"
#include "core/model/ContactAssignment.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/SettingsRecords.h"

namespace kelvara {

namespace {

// The documents' uids of one pasteboard item's payload when it belongs to
// the library; nothing when the item is to be skipped.
std::optional<QStringList> droppedDocumentUids(const QVariant &item, const QString &libraryUid)
{
    // The payload comes from outside the program's types, so the type of a value is checked before
    // it is used. An item whose id is not this library's uid is skipped.
    if (item.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap payload = item.toMap();
    const QVariant id = payload.value(QStringLiteral("id"));
    if (id.typeId() != QMetaType::QString || id.toString() != libraryUid)
        return std::nullopt;
    const QVariant items = payload.value(QStringLiteral("items"));
    if (items.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList uids;
    for (const QVariant &entry : items.toList()) {
        // One entry of the wrong type discards the whole item, while a dictionary without a text
        // id is merely left out: of ids "a", 5 and "b", "a" and "b" remain.
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt; // not an array of dictionaries
        const QVariant uid = entry.toMap().value(QStringLiteral("id"));
        if (uid.typeId() == QMetaType::QString)
            uids.append(uid.toString());
    }
    return uids;
}

} // namespace

QVariantList documentPayloadItems(const QByteArray &data)
{
    // The size is checked before parsing, so an oversized payload costs no parsing time or memory.
    if (data.isEmpty() || data.size() > kMaxDocumentPayloadBytes)
        return {};
    // The records as this program writes them (JSON), or a property list.
    const Result<QVariant> read = data.trimmed().startsWith('<') ? PropertyList::read(data) : JsonReader().read(data);
    if (!read.ok())
        return {};
    const QVariant &value = read.value();
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    // A single record becomes a list of one, so that callers handle one form only.
    return {value};
}

DragOperation MVDragDestinationTreeObject::acceptsDrop(const QStringList &pasteboardTypes, bool) const
{
    return pasteboardTypes.contains(PasteboardType::documentV3) ? DragOperation::link : DragOperation::none;
}

bool MVDragDestinationTreeObject::performDrop(const QVariantList &items, Context &moc, bool optionHeld)
{
    const std::shared_ptr<OpenLibrary> library = currentOpenLibrary();
    if (!library)
        return false;
    // The block's result tells whether a document was found; uids unknown to the context are
    // passed over.
    const bool applied = moc.performAndWait([&] {
        bool any = false;
        for (const QVariant &item : items) {
            const std::optional<QStringList> uids = droppedDocumentUids(item, library->uid());
            if (!uids)
                continue;
            for (const QString &uid : *uids) {
                if (DocumentSchema *document = DocumentSchema::mxGetRecord(&moc, uid)) {
                    apply(*document, optionHeld);
                    // Set for a document that was found, even if apply() left it unchanged, as it
                    // does for a locked one.
                    any = true;
                }
            }
        }
        return any;
    });
    if (applied)
        mxSaveAndHandleError(moc);
    return applied;
}

// The base changes nothing; subclasses override this.
void MVDragDestinationTreeObject::apply(DocumentSchema &, bool)
{
}

void MVStarTreeObject::apply(DocumentSchema &document, bool optionHeld)
{
    // A plain drop sets the star, a drop with the option key held removes it.
    document.setStar(!optionHeld);
}

void MVTrashTreeObject::apply(DocumentSchema &document, bool optionHeld)
{
    document.setArchived(!optionHeld);
}

void MVCategoryTreeObject::apply(DocumentSchema &document, bool)
{
    if (mxIsLocked(document))
        return;
    // The item for documents without a category has a fixed uid that names no category, so
    // dropping there clears the value instead of assigning that uid.
    if (uid() == kCategoriesUnassignedUid)
        document.setCategory(std::nullopt);
    else
        mxSetCategory(document, uid());
}

void MVContactTreeObject::apply(DocumentSchema &document, bool)
{
    if (mxIsLocked(document))
        return;
    if (uid() == kContactsUnassignedUid) {
        document.setContact(std::nullopt);
        return;
    }
    document.setContact(uid());
    // A category already chosen is kept; the contact's suggestion only fills an empty one.
    if (document.category())
        return;
    if (const std::optional<QString> category = mxSuggestedCategoryUID(document, uid()))
        document.setCategory(*category);
}

DragOperation MVTagTreeObject::acceptsDrop(const QStringList &pasteboardTypes, bool optionHeld) const
{
    const DragOperation operation = MVDragDestinationTreeObject::acceptsDrop(pasteboardTypes, optionHeld);
    // Option turns an accepted drop into a removal, matching apply(), which then takes the tag
    // off. A refused drop stays refused.
    return operation != DragOperation::none && optionHeld ? DragOperation::deleteOperation : operation;
}

void MVTagTreeObject::apply(DocumentSchema &document, bool optionHeld)
{
    // Dropping on the item for untagged documents removes all tags, with or without the option
    // key.
    if (uid() == kTagsUnassignedUid)
        setMxTags(document, {});
    else
        mxSetTag(document, uid(), !optionHeld);
}

} // namespace kelvara
