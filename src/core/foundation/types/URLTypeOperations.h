#pragma once

#include "core/foundation/types/UTType.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace kelvara {

// Operations on URLs: the type of the file a URL names, PDF and image tests
// by extension, and the parameters of a URL's query. Types are UTTypes (see
// UTType.h). Stateless; any thread.

// The type of the file or folder: the application's type for its extension
// ("x.kelvara-space" is UTType::libraryPackage()), else a folder's
// UTType::folder(), else the type the shared-mime-info database gives the
// file (by name, then by content). UTType::data() when the URL is no file
// URL, nothing exists there or the database knows nothing better.
UTType mxContentType(const QUrl &url);

// True when mxContentType() conforms to one of the present entries; empty
// entries are skipped, so a list of only empty entries (or no entries) gives
// false.
bool mxConforms(const QUrl &url, const QList<std::optional<UTType>> &types);

// Whether the type of the URL's path extension (read from the name alone)
// conforms to PDF, or to an image; false for a URL without extension or an
// extension no type is known for.
bool mxIsPDF(const QUrl &url);
bool mxIsImage(const QUrl &url);

// The query's items by name, percent-encoding removed, taken in order: an
// item "name=value" sets the name (a later one replaces an earlier one), an
// item without "=" removes an earlier entry of that name. Empty when the URL
// is invalid or has no query. "a=1&a=2&b=3" gives a -> 2, b -> 3; "a=1&a"
// gives nothing.
QMap<QString, QString> mxQueryParameters(const QUrl &url);

} // namespace kelvara
