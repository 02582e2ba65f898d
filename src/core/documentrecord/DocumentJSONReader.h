#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace kelvara {

class DocumentSchema;

// `fromJSONObject(_:isDuplicate:baseURL:)`: fills one document from one
// document JSON record. Every key is optional; a key of another type than
// expected counts as absent, unknown keys are ignored, "id" is the caller's.
//
// In duplicate mode (the document was there already) the record's own keys
// decide first: "onDuplicateSkip" true leaves the document as it is;
// "onDuplicateUnarchive" (default true) brings an archived document back and
// "onDuplicateFlag" (default true) marks it 333; "onDuplicateIncludeKeys" /
// "onDuplicateExcludeKeys" choose the keys applied.
//
// Then, in this order: the texts (title, via, notes, text, reference), the
// dates (date, datePayment, and dateAdded in normal mode), the flags
// (isConfirmed, isMarked, isCredit, doctype), the original amounts with tax
// lines, the converted amounts, tags, category, contact (or provider), a
// valid IBAN, the current and the original file (bytes, base64 text, a file
// URL, an absolute path, a relative path beside `baseURL`, or a local web
// address); in normal mode a busy document is no longer busy.
//
// Runs in the document's context, on its thread; saves nothing.
void fromJSONObject(DocumentSchema &document, const QVariantMap &record, bool isDuplicate,
                    const std::optional<QUrl> &baseURL);

// `processAssetFromJSON(_:baseURL:setAsset:)`: the bytes an asset object
// names, handed to `setAsset` with its name ("unnamed" without one) and
// MIME type; nothing (after the warning "No asset data found for <name> in
// <object>") when no source gives bytes. The sources, in order: bytes,
// base64 text, "fileurl", "path" (an absolute path, or a relative one in
// `baseURL`'s folder), "url" (a file, or an http(s) address fetched with the
// import's time-outs). Files and replies above 1 GiB are not read, nor files
// under /proc, /sys and /dev, nor a relative path against the program's
// working folder: one that leaves `baseURL`'s folder, or comes without a
// `baseURL` (a warning says so), is not read; bytes that contradict the
// object's "size" or "sha1" pass on to the next source.
void processAssetFromJSON(const QVariantMap &asset, const std::optional<QUrl> &baseURL,
                          const std::function<void(const QByteArray &data, const QString &name,
                                                   const std::optional<QString> &mimeType)> &setAsset);

} // namespace kelvara
