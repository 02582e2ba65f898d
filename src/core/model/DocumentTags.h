#pragma once

#include "core/model/DocumentSchema.h"
#include "core/model/TagSchema.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kelvara {

// The tags of a document, kept as the set of their uids in `tagsJson`: a JSON
// object {"<uid>":true,...} written by MxJSONEncoder (members sorted, no
// white space, "{}" when the last tag is removed), so equal tag sets give
// equal texts and the tag predicates (PeriodPredicates.h) can search the
// text for `"<uid>":true`. Readers take only members whose value is true;
// an absent text, one that does not parse (leniently: JSON5 and fragments)
// and one that is no object of Booleans read as no tags, and the next change
// replaces it.
//
// Threading: run where the document may be used; the functions that fetch
// or resolve titles enter its context's perform themselves.

// `mxTagsUIDList`: the uids whose value is true, in no particular order.
QStringList mxTagsUIDList(const DocumentSchema &document);

// `mxTags`: the document's tag records that are not soft-deleted (archived
// ones included), in sortTagsByTitle() order. Uids naming no such tag are
// left out with the debug message "Missing tags for UIDs [\"<uid>\", ...] in
// document <uid>. This is not critical and can happen if tags were deleted,
// but are still referenced."; `tagsJson` is not cleaned.
QList<TagSchema *> mxTags(const DocumentSchema &document);
// mxTags() of each of the documents (of one context), with one fetch for
// all of them.
QList<QList<TagSchema *>> mxTags(const QList<DocumentSchema *> &documents);
// The same of documents read without their records: the uids of each one's
// tags (mxTagsUIDList()), its tags fetched from `moc`.
QList<QList<TagSchema *>> mxTags(Context &moc, const QList<QStringList> &uidsOf);
// `setMxTags:`: the tags become the uids of these records (records without
// uid are skipped).
void setMxTags(DocumentSchema &document, const QList<TagSchema *> &tags);

// `mxTagsAsCommaSeparatedString`: the titles of mxTags() (untitled ones
// skipped) in localized standard order, joined with ", "; "" without tags.
QString mxTagsAsCommaSeparatedString(const DocumentSchema &document);

// `mxSetTagsUIDList(_:)`: the tags become these uids (repeats dropped);
// an empty list stores "{}".
void mxSetTagsUIDList(DocumentSchema &document, const QStringList &uids);
// `mxSetTag(_:present:)`: adds (present) or removes one uid, keeping the
// other members (updateBoolMapJson()).
void mxSetTag(DocumentSchema &document, const QString &uid, bool present);
// `mxSetTagTitles(_:)`: the tags become the tags of these titles, created
// when missing (mxGetOrCreateTagUID() with create true); titles that give
// no uid are dropped.
void mxSetTagTitles(DocumentSchema &document, const QStringList &titles);
// `mxAddTagTitles(_:)`: the tags of these titles are added to the current
// ones.
void mxAddTagTitles(DocumentSchema &document, const QStringList &titles);

// `sortTagsByTitle(_:)`: stable; by title in the localized standard order
// (digit runs compared as numbers: "a9" before "a10"), equal titles by uid
// in plain text order; an absent title or uid counts as "".
void sortTagsByTitle(QList<TagSchema *> &tags);

// `TagSchema.normalizeTagString(_:)`: every run of white space or of the
// characters - , _ ; : ' " / \ < > # ! ? ~ + = | @ $ becomes one "-", then
// "-" is trimmed from both ends and the text lower-cased ("Travel, Costs!"
// -> "travel-costs"). Other devices derive the same texts, so the runs are
// found with ICU's regular expressions (ICU's \s).
QString normalizeTagString(const QString &title);

// Registers "mxTagsUIDList", "mxTags" and "mxTagsAsCommaSeparatedString" of
// DocumentSchema, each depending on "tagsJson" and "deleted_".
void registerDocumentTagsComputedKeys();

} // namespace kelvara
