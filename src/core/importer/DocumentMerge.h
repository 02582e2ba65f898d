#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace kelvara {

class Context;
class Library;
class MxAsyncOperation;

// Joins documents into one: the pages of the sources are appended, in the
// given order, to the PDF of the target, the target collects their tags and
// the merged sources go to the trash (archived; they keep their files and
// values, so each can be put back).
//
// A target whose file cannot be read changes nothing; a source whose file
// cannot be read is skipped (not archived, its tags not taken). When the
// joined PDF cannot be written or stored, or has no page, nothing is changed
// either: the failure is logged for the user and no source is archived, so no
// page ends up only in the trash.
//
// Works in `moc` (a private context) and saves it into its parent; runs on
// the context's queue. Any thread.
void mergeDocuments(Context &moc, const QString &targetUid, const QStringList &sourceUids);

// The operation for the library's import queue that runs mergeDocuments() in
// a new private child of the library's context, which is reset afterwards.
// Holds only the uids and the library weakly ("merge.noMOC" when the library
// is gone or closing when it runs).
std::shared_ptr<MxAsyncOperation> makeMergeOperation(std::weak_ptr<Library> library, const QString &targetUid,
                                                     const QStringList &sourceUids);

} // namespace kelvara
