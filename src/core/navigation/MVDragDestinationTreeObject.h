#pragma once

#include "core/documents/DocumentLock.h"
#include "core/navigation/MVTreeObject.h"

#include <QStringList>
#include <QVariantList>

namespace kelvara {

class Context;
class DocumentSchema;

// What a drop onto a sidebar node would do, with the platform's values.
enum class DragOperation { none = 0, copy = 1, link = 2, deleteOperation = 32 };

// A sidebar node that documents can be dropped onto (Starred, Trash, a
// contact, category or tag, and their "unassigned" nodes): a drop writes the
// node onto each dropped document with apply().
//
// Drops come from the main thread; their writes are ordinary edits of the
// library's main context, saved at once.
class MVDragDestinationTreeObject : public MVTreeObject
{
public:
    using MVTreeObject::MVTreeObject;

    // Link when the pasteboard offers the application's own document type
    // (version 3), else none. `pasteboardTypes`: the formats it offers.
    virtual DragOperation acceptsDrop(const QStringList &pasteboardTypes, bool optionHeld) const;

    // Applies the node to every document the pasteboard names and saves the
    // context when any was found; true when any was. `items`: per pasteboard
    // item, its version-3 document payload as read from the property list
    // (an invalid QVariant when it has none). Only payloads of the current
    // library (its "id" is the library's uid) count; entries without a text
    // "id" or whose document does not exist (or is deleted) are skipped.
    // Runs on the context's lock; false without a current library.
    bool performDrop(const QVariantList &items, Context &moc, bool optionHeld);

    // Writes the node onto one document (`optionHeld`: the Option key, Alt
    // here, was held during the drop). Nothing in this class.
    virtual void apply(DocumentSchema &document, bool optionHeld);
};

// Never made by the factory; applies nothing.
class MVSourceTreeObject : public MVDragDestinationTreeObject
{
public:
    using MVDragDestinationTreeObject::MVDragDestinationTreeObject;
};

// Starred: sets the star (Option: clears it).
class MVStarTreeObject : public MVDragDestinationTreeObject
{
public:
    using MVDragDestinationTreeObject::MVDragDestinationTreeObject;
    void apply(DocumentSchema &document, bool optionHeld) override;
};

// Trash: archives the document (Option: restores it).
class MVTrashTreeObject : public MVDragDestinationTreeObject
{
public:
    using MVDragDestinationTreeObject::MVDragDestinationTreeObject;
    void apply(DocumentSchema &document, bool optionHeld) override;
};

// A category (or "categories/unassigned"): sets (clears) the category of
// documents that are not locked.
class MVCategoryTreeObject : public MVDragDestinationTreeObject
{
public:
    using MVDragDestinationTreeObject::MVDragDestinationTreeObject;
    void apply(DocumentSchema &document, bool optionHeld) override;
};

// A contact (or "contacts/unassigned"): sets (clears) the contact of
// documents that are not locked; a document without category then gets the
// contact's suggested one.
class MVContactTreeObject : public MVDragDestinationTreeObject
{
public:
    using MVDragDestinationTreeObject::MVDragDestinationTreeObject;
    void apply(DocumentSchema &document, bool optionHeld) override;
};

// A tag: adds the tag (Option: removes it); "tags/unassigned" removes every
// tag. Locked documents change too.
class MVTagTreeObject : public MVDragDestinationTreeObject
{
public:
    using MVDragDestinationTreeObject::MVDragDestinationTreeObject;
    // As the base class, but Delete while Option is held.
    DragOperation acceptsDrop(const QStringList &pasteboardTypes, bool optionHeld) const override;
    void apply(DocumentSchema &document, bool optionHeld) override;
};

// The version-3 document payloads of dragged data (the bytes of the
// PasteboardType::documentV3 format: the JSON object this program writes,
// or an XML property list holding one payload dictionary or an array of
// them), as performDrop() takes them.
// Untrusted bytes: unreadable data, or more than kMaxDocumentPayloadBytes,
// gives none.
inline constexpr qsizetype kMaxDocumentPayloadBytes = 64 * 1024 * 1024;
QVariantList documentPayloadItems(const QByteArray &data);

// The fixed uids of the "unassigned" nodes.
inline const QString kContactsUnassignedUid = QStringLiteral("contacts/unassigned");
inline const QString kCategoriesUnassignedUid = QStringLiteral("categories/unassigned");
inline const QString kTagsUnassignedUid = QStringLiteral("tags/unassigned");

} // namespace kelvara
