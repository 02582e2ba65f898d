#pragma once

#include "core/model/Predicate.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

class DocumentSchema;

// Setting a document's contact and category with their knock-on effects, and
// the learning that proposes both for a new document.
//
// A contact's `category` is its category rule: absent or "" learns the
// category from the contact's documents, kContactCategoryNoneMarker never
// assigns one automatically, any other text is the category uid its
// documents get. The library settings sContactAssignment and
// sCategoryAssignment choose the learning: 0 none, 1 the most frequent
// value, 2 the value of the most recently created document; any other
// value, and a setting that cannot be read, counts as 1.
//
// Every function runs inside the document's context (performAndWait), so it
// may be called from any thread; the learning fetches run on that context
// and see its unsaved changes. Nothing here saves. A document without
// context, uid or signature gets no suggestion and spreads nothing, without
// a message; failed fetches count as no result.

// Sets `contact` (clears it, and does nothing else, for nothing). Then:
//  - an absent `category` becomes mxSuggestedCategoryUID(contact), without
//    spreading; a present one (also "") stays;
//  - applyDefaults true: the active contact's `doctype` is applied: the
//    document kind sets `doctype`, income clears it and sets `credit`,
//    expense clears it and clears `credit`; anything else changes nothing;
//  - mode true: the contact and the suggested category go to every active
//    document without contact and category whose `metaData` equals this
//    document's (not when the signature is absent or empty: an empty
//    signature would hand the contact to every document without text). The
//    kind is not applied to them.
void mxSetContact(DocumentSchema &document, const std::optional<QString> &contactUid,
                  std::optional<bool> mode = std::nullopt, std::optional<bool> applyDefaults = std::nullopt);

// Finds or creates the contact with the title (mxAssignByTitleWithEntityName)
// and sets it with mode true: it spreads to documents of the same signature,
// but the contact's kind is not applied. Unchanged when no contact results.
void mxAssignContactWithTitle(DocumentSchema &document, const QString &title);

// Sets `category` (clears it for nothing). A present category also goes to
// the contact's other active documents that have none.
void mxSetCategory(DocumentSchema &document, const std::optional<QString> &categoryUid);

// Finds or creates the category with the title and sets it with
// mxSetCategory(). Unchanged when no category results.
void mxAssignCategoryByTitle(DocumentSchema &document, const QString &title);

// The learned contact: among the other active documents with a contact and
// the same signature, the contacts by frequency (setting 1) or the contact
// of the newest one (setting 2); the first that names an active contact.
std::optional<QString> mxSuggestedContactUID(const DocumentSchema &document);

// The contact's own category rule when it names a category (nothing for the
// marker); otherwise the category learned from the contact's active
// documents (most frequent or newest). The result need not name an existing
// category.
std::optional<QString> mxSuggestedCategoryUID(const DocumentSchema &document, const QString &contactUid);

// The text values of the attribute among the documents (sub-entities
// excluded) matching the predicate, one per value, the most frequent first;
// values of equal count in the order in which the store first meets them (by
// object id), so the order is stable between calls. Absent values are left
// out. The empty list without context or on a failed fetch.
QStringList mxMostFrequentValues(const DocumentSchema &document, const QString &attribute, const Predicate &predicate);

// The text value of the attribute on the most recently created document
// matching the predicate (dateCreated descending), or nothing.
std::optional<QString> mxMostRecentValue(const DocumentSchema &document, const QString &attribute,
                                         const Predicate &predicate);

} // namespace kelvara
