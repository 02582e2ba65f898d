#pragma once

#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace kelvara {

class DocumentSchema;
class Record;

// The document JSON record: the exchange form of one document that the JSON
// export writes, the document pasteboard type carries and other programs
// read. 26 top-level keys:
//
//   id, isConfirmed, isPaid, isMarked, isCredit, isDocument, doctype?, title?,
//   reference?, notes?, text?, via?, category?, contact?, tags, date?,
//   datePayment?, dateAdded, amounts, amountsOriginal, iban?, asset?,
//   assetOriginal?, assetUrl?, assetUrlOriginal?, exportFileName
//
//  1. A key whose value is missing is left out; no value is ever null.
//  2. Amounts and rates are decimal texts ("12.5", "-3"); only the tax lines
//     are rounded (2 places, halves to even) and they are sorted by rate.
//  3. Timestamps are "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" of the LOCAL clock with
//     a literal "Z"; document days are written at 12:00.
//  4. Related records (category, contact, tags) are {id?, title?}.
//  5. An asset object is {ext, uti, type, sha1, size, url?, fileurl?, path?}.
//     In the general form "url" names the current library's local web
//     server ("http://localhost:<port>/asset/<id>", "?original=true" for
//     the original file), left out while the server has no port; there is
//     no asset object without a current library.
//
// Runs on the queue of the document's context; keeps no state.

// The general form.
QVariantMap toJSONObject(DocumentSchema &document);

// The pasteboard form: the asset objects describe the local copies the
// caller names ("url" and "fileurl" their URL, "path" their path).
QVariantMap toJSONObjectForPasteboard(DocumentSchema &document, const std::optional<QUrl> &localAssetUrl,
                                      const std::optional<QUrl> &localAssetOriginalUrl);

// {id?, title?} of a category, contact or tag.
QVariantMap entityReferenceJSONObject(Record &record);

} // namespace kelvara
