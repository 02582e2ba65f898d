/*
 * Passes the screens' file requests on to the storage functions, choosing between the current and
 * the original file by `DocumentFile`. Only temporaryCopy() and open() use the instance's store;
 * the static members do without one.
 */
#include "core/documents/DocumentFiles.h"

#include "core/storage/AssetLoading.h"
#include "core/storage/DocumentAssetFiles.h"
#include "core/storage/DocumentFileNames.h"

namespace kelvara {

std::optional<QUrl> DocumentFiles::temporaryCopy(DocumentSchema &document, DocumentFile which) const
{
    // The switches here have no default, so a compiler can warn when an enumerator is added; the
    // return after them covers a value outside the enumeration.
    switch (which) {
    case DocumentFile::current:
        return assetTempFileUrl(*m_store, document);
    case DocumentFile::original:
        return assetOriginalTempFileUrl(*m_store, document);
    }
    return std::nullopt;
}

void DocumentFiles::open(DocumentSchema &document) const { openAsset(*m_store, document); }

void DocumentFiles::setOpener(std::function<void(const QUrl &)> opener) { setAssetFileOpener(std::move(opener)); }

std::optional<QUrl> DocumentFiles::fileUrl(const std::optional<QString> &assetUrl) { return assetFileUrl(assetUrl); }

bool DocumentFiles::copyTo(DocumentSchema &document, DocumentFile which, const QUrl &url)
{
    switch (which) {
    case DocumentFile::current:
        return mxAssetCopyTo(document, url);
    case DocumentFile::original:
        return mxAssetOriginalCopyTo(document, url);
    }
    return false;
}

QString DocumentFiles::extension(const DocumentSchema &document, DocumentFile which)
{
    switch (which) {
    case DocumentFile::current:
        // Fixed without looking at the document, whereas the original's extension depends on it.
        return QStringLiteral("pdf");
    case DocumentFile::original:
        return mxAssetOriginalExtension(document);
    }
    return QString();
}

QString DocumentFiles::nameTorso(DocumentSchema &document) { return promisedFileNameTorso(document); }

QString DocumentFiles::copyFileName(DocumentSchema &document, DocumentFile which)
{
    // The extension follows `which`, so copies of both files share the name but may differ in
    // their ending.
    return promisedCopyFileName(document, extension(document, which));
}

std::optional<QByteArray> DocumentFiles::data(DocumentSchema &document) { return mxAssetData(document); }

} // namespace kelvara
