#pragma once

#include <QString>

namespace kelvara {

class BaseSchema;

// Merging a retitled contact, category or tag into another record of the
// same kind that already has the new title. The sidebar's retitling asks
// the retitled record for a duplicate; when there is one it merges the
// retitled record into it, otherwise it stores the cleaned title.
//
// Both functions run inside the record's context (performAndWait) and use
// it; neither saves: the changes become permanent with the next save.

// Another record of the receiver's entity (not soft-deleted; archived ones
// count) whose stored title equals the given title after its white space is
// collapsed, ignoring case and diacritics; the receiver itself never. With
// several, any one. nullptr without context or for a title that is empty
// after collapsing. Stored titles are compared as stored.
BaseSchema *mxFindDuplicateByTitle(const BaseSchema &record, const QString &title);

// Merges `merged` into `surviving`: every not-deleted document that names
// `merged` (as contact, as category, or with its uid set true in its tags)
// is re-pointed to `surviving` (a tag only once), `merged` is soft-deleted
// (it keeps its title and other fields), and "Merged duplicate <entity>
// '<title>' into existing record" is logged at info level. `surviving` is
// not changed. Nothing happens without context or uids, or when both have
// the same uid; any other entity only logs the warning "mxMergeInto called
// on unsupported entity <entity>".
void mxMergeInto(BaseSchema &merged, const BaseSchema &surviving);

} // namespace kelvara
