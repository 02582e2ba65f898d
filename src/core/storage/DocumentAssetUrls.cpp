/*
 * Guards the two asset attributes of a document: reads pass straight through, while writes are
 * checked for the asset prefix before they reach the attribute's setter. It also maps each
 * computed property to the stored key behind it, so observers can be told of changes that bypass
 * these setters. No state is kept here.
 */
#include "core/storage/DocumentAssetUrls.h"

#include "core/model/DocumentSchema.h"
#include "core/foundation/logging/MxLogger.h"

namespace kelvara {

namespace {

// Every asset URL begins so; anything else would point a document at a file
// outside the library's asset store.
bool isAssetUrlText(const QString &text)
{
    // The match is case-sensitive, so "Asset:1" is refused. An empty text fails too: clearing an
    // attribute takes nullopt, not an empty string.
    return text.startsWith(QLatin1String("asset:"));
}

} // namespace

std::optional<QString> mxAsset(const DocumentSchema &document)
{
    return document.asset();
}

void setMxAsset(DocumentSchema &document, const std::optional<QString> &assetUrl)
{
    if (assetUrl && !isAssetUrlText(*assetUrl)) {
        log.warning(QStringLiteral("Invalid mxAsset URL: ") + *assetUrl);
        return;
    }
    document.setAsset(assetUrl);
}

std::optional<QString> mxAssetOriginal(const DocumentSchema &document)
{
    return document.assetOriginal();
}

void setMxAssetOriginal(DocumentSchema &document, const std::optional<QString> &assetUrl)
{
    if (assetUrl && !isAssetUrlText(*assetUrl)) {
        log.warning(QStringLiteral("Invalid mxAssetOriginal URL: ") + *assetUrl);
        return;
    }
    document.setAssetOriginal(assetUrl);
}

QSet<QString> keyPathsForValuesAffecting(const QStringList &keyPaths)
{
    return QSet<QString>(keyPaths.cbegin(), keyPaths.cend());
}

QSet<QString> documentAssetKeyPathsForValuesAffectingValueForKey(const QString &key)
{
    if (key == QLatin1String("mxAsset"))
        return keyPathsForValuesAffecting({QStringLiteral("asset")});
    if (key == QLatin1String("mxAssetOriginal"))
        return keyPathsForValuesAffecting({QStringLiteral("assetOriginal")});
    return {};
}

} // namespace kelvara
