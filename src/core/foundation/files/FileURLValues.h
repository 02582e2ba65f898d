#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace kelvara {

// File references kept in dynamic values (settings, records, pasteboard
// items): a file URL, a path text or bookmark data, and the way back.
//
// A bookmark here is the bytes of the item's absolute path
// (QFile::encodeName, UTF-8). Linux has neither bookmark data nor security
// scopes: a process may open whatever its user may, so there is no access to
// start or stop, and a path bookmark does not follow an item that is moved.
// Resolving one fails when nothing exists at the path any more, and it is
// never stale. Stored bookmarks from this program are read back the same way
// on every run.
//
// Stateless; every function may be called from any thread.

// The older form: a file URL is given back; bookmark data (QByteArray) is
// resolved (a failure logs the warning "mxFileURL bookmark extraction for
// <value> failed: <error>" and gives absent); a text becomes a file URL with
// that path (a relative one taken from the current folder, an empty one
// gives absent); anything else gives absent.
std::optional<QUrl> mxFileURL(const QVariant &value);

// The older form of mxPath(): a file URL gives its path, a text itself,
// anything else absent.
std::optional<QString> VavPathFromURLOrString(const QVariant &value);

// A file URL gives its path; a text is given back unchanged; anything else,
// a URL that is not a file URL included, gives absent.
std::optional<QString> mxPath(const QVariant &any);

// As mxFileURL(); a stale bookmark would log "mxFileURL bookmark is stale and
// should be recreated: <path>" and still give its URL, but path bookmarks
// are never stale.
std::optional<QUrl> mxFileURLValue(const QVariant &value);

// The bookmark data of an existing item. An empty URL gives absent quietly;
// a URL that is not a file URL, or one where nothing exists, logs the warning
// "mxFileSecureBookmark creation for <url> failed: <error>" and gives absent.
std::optional<QByteArray> mxFileSecureBookmarkValue(const QUrl &url);

} // namespace kelvara
