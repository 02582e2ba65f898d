#pragma once

#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/types/Result.h"
#include "core/webbridge/BridgeRecords.h"

#include <QStringList>
#include <QUrl>

#include <optional>

namespace kelvara {

// What a share entry of the page's context menu offers, in this order: its
// text (when not empty), its link (only a web address: http or https), and
// its files, each decoded from base64 and written to a folder of its own
// in the program's private temporary folder
// (<private folder>/bridge-share-XXXXXX/<name>, the file readable by the
// user alone, made exclusively and never through a link). A file whose data
// is no strict base64, or that cannot be written, is left out with a
// warning. Staged files go with the private folder when the program quits.
struct BridgeShareItems
{
    std::optional<QString> text;
    std::optional<QUrl> url;
    QStringList files;

    bool isEmpty() const { return !text && !url && files.isEmpty(); }
};

class BridgeShareStaging
{
public:
    // `temporaryFolder`: where the staged files' folders are made; it
    // outlives the staging.
    explicit BridgeShareStaging(PrivateTemporaryFolder &temporaryFolder = PrivateTemporaryFolder::shared());

    BridgeShareItems shareItems(const BridgeShareContent &content) const;

    // Writes the bytes as a file named by the last component of `name`
    // ("file" when that is empty or no name at all), with the extension of
    // the MIME type added when the name has none; its path.
    Result<QString> stageFile(const QByteArray &data, const QString &name, const QString &mimeType) const;

private:
    PrivateTemporaryFolder *m_temporaryFolder;
};

} // namespace kelvara
