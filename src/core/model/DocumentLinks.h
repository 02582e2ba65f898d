#pragma once

#include <QString>

#include <optional>

namespace kelvara {

class BaseSchema;
class CategorySchema;
class ContactSchema;
class DocumentSchema;

// A document's contact and category: the records its `contact` and
// `category` uids name, their titles (through the library's TitleCache),
// the payee name, and finding or creating a contact or category by title.
//
// Lookups answer nothing for a document deleted from its context and for an
// absent uid, without a log; they find records that are not soft-deleted.
// Threading: as DocumentCurrency.h.

ContactSchema *mxContact(const DocumentSchema &document);
CategorySchema *mxCategory(const DocumentSchema &document);

// The contact's (category's) title, cached per library by uid.
std::optional<QString> mxContactTitle(const DocumentSchema &document);
std::optional<QString> mxCategoryTitle(const DocumentSchema &document);

// The name a payment goes to: the contact's `accountHolder` trimmed when
// that is not empty, else the contact's title. Not cached.
std::optional<QString> mxPaymentName(const DocumentSchema &document);

// The record of the entity ("ContactSchema", "CategorySchema" ...) whose
// title equals the given title after white-space collapsing, ignoring case
// and diacritics (not soft-deleted; the first fetched), or a new one with
// that collapsed title, via "assign" and the given uid (a fresh one when
// absent). A document in a child context gets the new record made and saved
// in the parent and then seen in its own context, so concurrent children
// find one another's records instead of making duplicates; at the root the
// new record is only inserted. Nothing for a title that is empty after
// collapsing, an unknown entity, a failed insert or save, or a new record
// the document's context cannot see (logged as "Error fetching existing
// object: <reason>").
//
// Locks the document's context and then its parent for the whole search,
// so callers must not hold the parent's lock (children before parents).
BaseSchema *mxAssignByTitleWithEntityName(DocumentSchema &document, const QString &entityName, const QString &title,
                                          const std::optional<QString> &uid = std::nullopt);

} // namespace kelvara
