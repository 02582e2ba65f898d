#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

class DocumentSchema;

// The checked way to read and set a document's two asset URL texts: the
// current file (`asset`, a PDF) and the file as imported (`assetOriginal`).
// Reading gives the attribute as stored. Writing nothing clears it; a text
// that does not begin with "asset:" is refused with a warning ("Invalid
// mxAsset URL: " / "Invalid mxAssetOriginal URL: " + the text) and the
// attribute keeps its value; any other text is stored as it is (it need not
// parse). Writes go through the attribute's notifying setter, so they reach
// the change event and the sync log like any other edit.
//
// Threading: as the document's context (every call locks it).
std::optional<QString> mxAsset(const DocumentSchema &document);
void setMxAsset(DocumentSchema &document, const std::optional<QString> &assetUrl);
std::optional<QString> mxAssetOriginal(const DocumentSchema &document);
void setMxAssetOriginal(DocumentSchema &document, const std::optional<QString> &assetUrl);

// A fixed list of key paths as a set: the stored keys a computed document
// property depends on.
QSet<QString> keyPathsForValuesAffecting(const QStringList &keyPaths);

// The stored keys that the two properties depend on, so that an observer of
// "mxAsset" is told when "asset" changes (also when sync or an import sets
// it directly), of "mxAssetOriginal" when "assetOriginal" changes. Empty for
// any other key.
QSet<QString> documentAssetKeyPathsForValuesAffectingValueForKey(const QString &key);

} // namespace kelvara
