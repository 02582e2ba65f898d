/*
 * Follows the contact and category uids stored in a document to records, titles and a payee name,
 * and finds or creates such records by title. Lookups pass through usableContext(), so a deleted
 * document gives nothing; titles come from the context's TitleCache, while the payee name reads
 * the contact record. Deleting a contact or category runs the other way: the cached title is
 * dropped and the documents naming the uid lose it. Finding or creating takes the document's
 * context first and its parent second.
 */
#include "core/model/DocumentLinks.h"

#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/foundation/types/Identifiers.h"
#include "core/model/TitleCache.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/TextHelpers.h"

namespace kelvara {
namespace {

// The document's context when the document may be looked at there: nullptr
// for a document deleted from its context.
Context *usableContext(const DocumentSchema &document)
{
    Context *context = document.managedObjectContext();
    return context && !document.isDeleted() ? context : nullptr;
}

std::optional<QString> cachedTitle(const DocumentSchema &document, TitleCache::Kind kind)
{
    Context *context = usableContext(document);
    if (!context)
        return std::nullopt;
    // Whatever is not a contact is read as a category, so a further kind would need its own branch
    // here.
    const std::optional<QString> uid = kind == TitleCache::Kind::contact ? document.contact() : document.category();
    if (!uid)
        return std::nullopt;
    return TitleCache::forContext(*context)->title(kind, *uid, *context);
}

BaseSchema *insertTitled(Context &context, const EntityDescription &entity, const QString &title,
                         const std::optional<QString> &uid)
{
    auto *record = static_cast<BaseSchema *>(context.insertNewObject(entity));
    if (!record)
        return nullptr;
    // A uid passed in is kept as it is, even an empty one; a fresh one is used only when the
    // argument is absent.
    record->setUid(uid.value_or(mxUUID()));
    record->setTitle(title);
    record->setVia(QStringLiteral("assign"));
    return record;
}

} // namespace

ContactSchema *mxContact(const DocumentSchema &document)
{
    Context *context = usableContext(document);
    return context ? ContactSchema::mxGetRecord(context, document.contact()) : nullptr;
}

CategorySchema *mxCategory(const DocumentSchema &document)
{
    Context *context = usableContext(document);
    return context ? CategorySchema::mxGetRecord(context, document.category()) : nullptr;
}

std::optional<QString> mxContactTitle(const DocumentSchema &document)
{
    return cachedTitle(document, TitleCache::Kind::contact);
}

std::optional<QString> mxCategoryTitle(const DocumentSchema &document)
{
    return cachedTitle(document, TitleCache::Kind::category);
}

std::optional<QString> mxPaymentName(const DocumentSchema &document)
{
    const ContactSchema *contact = mxContact(document);
    if (!contact)
        return std::nullopt;
    // An account holder of blanks counts as none: "  A. Payee " gives "A. Payee", while "   "
    // falls through to the contact's title, which is returned untrimmed and may itself be absent.
    const QString holder = contact->accountHolder().value_or(QString()).trimmed();
    if (!holder.isEmpty())
        return holder;
    return contact->title();
}

// Only returns the record: `contact` or `category` of the document is not written, so linking is
// left to the caller. The given uid matters only for a new record; one found by title keeps its
// own.
BaseSchema *mxAssignByTitleWithEntityName(DocumentSchema &document, const QString &entityName, const QString &title,
                                          const std::optional<QString> &uid)
{
    const QString cleaned = mxCollapsingWhitespace(title);
    if (cleaned.isEmpty())
        return nullptr;
    Context *context = document.managedObjectContext();
    const EntityDescription *entity = Schema::shared().entity(entityName);
    if (!context || !entity)
        return nullptr;
    const std::shared_ptr<Context> parent = context->parentContext();
    // At the root both names mean the same context, so its perform is entered twice, nested, and
    // must allow that on one thread.
    Context &outer = parent ? *parent : *context;

    // The document's context first, then its parent: the order every
    // context takes its locks in. Holding the parent serialises the
    // find-or-create of all its children.
    return context->performAndWait([&] {
        return outer.performAndWait([&]() -> BaseSchema * {
            // The title goes in as an argument rather than as part of the format, so quotes or
            // percent signs in it cannot change the predicate.
            const Result<Predicate> predicate = Predicate::fromFormat(
                QStringLiteral("(deleted_ <> TRUE) AND %K ==[cd] %@"), {QStringLiteral("title"), cleaned});
            if (!predicate)
                return nullptr;
            const QList<Record *> found = mxFetch(*context, entityName, predicate.value());
            if (!found.isEmpty())
                return static_cast<BaseSchema *>(found.constFirst());
            if (!parent)
                return insertTitled(*context, *entity, cleaned, uid);

            BaseSchema *created = insertTitled(*parent, *entity, cleaned, uid);
            if (!created || !mxSaveAndHandleError(*parent))
                return nullptr;
            // `created` belongs to the parent and must not be handed to code working in the child.
            // The id carries it across, and the child's own object is returned.
            const ObjectID id = created->objectID();
            Record *seen = context->existingObject(id);
            if (!seen) {
                log.error(QStringLiteral("Error fetching existing object: no record with object id %1 in the context")
                              .arg(id));
                return nullptr;
            }
            return static_cast<BaseSchema *>(seen);
        });
    });
}

// --- Deleting a contact or a category ---------------------------------------------

namespace {

// Clears `property` in every document of the context that names the uid,
// deleted documents included. The cache's lock is only held for the one
// removal, never during the fetch.
void forgetLinks(BaseSchema &record, TitleCache::Kind kind, const QString &property)
{
    Context *context = record.managedObjectContext();
    const std::optional<QString> uid = record.uid();
    if (!uid || !context)
        return;
    TitleCache::forContext(*context)->invalidate(kind, *uid);
    const Predicate naming = Predicate::compare(property, Predicate::Operator::equal, *uid);
    // The index is looked up once, before the loop. `property` therefore has to name an attribute
    // of DocumentSchema, as it does in the predicate.
    const int index = DocumentSchema::entityDescription().indexOf(property);
    for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*context, naming))
        document->setValue(index, QVariant());
}

} // namespace

void ContactSchema::setMxIsDeleted(bool deleted)
{
    managedObjectContext()->performAndWait([&] {
        // The qualified name calls the base version; without it this method would call itself.
        // Sharing one perform with forgetLinks() keeps other threads from seeing the step between
        // the two.
        BaseSchema::setMxIsDeleted(deleted);
        forgetLinks(*this, TitleCache::Kind::contact, QStringLiteral("contact"));
    });
}

void CategorySchema::setMxIsDeleted(bool deleted)
{
    managedObjectContext()->performAndWait([&] {
        BaseSchema::setMxIsDeleted(deleted);
        forgetLinks(*this, TitleCache::Kind::category, QStringLiteral("category"));
    });
}

} // namespace kelvara
