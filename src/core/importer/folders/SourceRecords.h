#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace kelvara {

class Context;
class SourceSchema;

// What a tracked-folder record (SourceSchema) derives from its fields for
// the watched-folder manager and the settings pane.
//
// The folder is kept in `pattern` as the Base64 text of its bookmark (the
// folder's path on this system; it no longer resolves once nothing is
// there), else in `folderPath`. A resolved URL is cached for the whole
// process under the record's uid, so a record resolves once per run.
// Main thread for the records; the cache is thread-safe.

// `folderURL`: the folder's URL, or nothing.
std::optional<QUrl> sourceFolderURL(const SourceSchema &source);
// Drops the cached URL of a record (it was deleted).
void sourceForgetFolderURL(const QString &uid);

// `pattern`'s text for a folder: the Base64 of its bookmark; nothing when no
// bookmark can be made (the folder is not there).
std::optional<QString> sourceBookmarkText(const QUrl &folder);

// `subTitle`: the folder's path with the home folder as "~"; empty without one.
QString sourceSubTitle(const SourceSchema &source);
// `image`: "Files" (mode 0), "Mail" (mode 1), "Folder" (other modes), nothing
// without a mode.
std::optional<QString> sourceImageName(const SourceSchema &source);
// `canDeleteAfterImport`: the option is on, or the folder is empty to the
// user (nothing but hidden entries).
bool sourceCanDeleteAfterImport(const SourceSchema &source);

// `mxAllActiveWithMoc:`: this device's records that are not deleted; empty
// when the fetch fails.
QList<SourceSchema *> sourceAllActive(Context &moc);

} // namespace kelvara
