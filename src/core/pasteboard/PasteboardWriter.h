#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace kelvara {

class DocumentSchema;
class Library;

// What one document offers when it leaves the program by a copy or a drag:
// the name of its file, where its stored file and the decrypted copy of it
// live, and (in the first document of a copy only) the three record payloads
// describing all documents of the copy.
//
// Coded form (a JSON object): "fileName" (required), "assetUrl",
// "tmpFileUrl" (URL text), "r1", "r2", "r3" (base64 of the bytes), each of
// the optional keys written only when present.
struct MxPasteboardItem
{
    QString fileName;
    std::optional<QString> assetUrl;
    std::optional<QUrl> tmpFileUrl;
    std::optional<QByteArray> r1;
    std::optional<QByteArray> r2;
    std::optional<QByteArray> r3;

    QVariantMap toJsonObject() const;
    // Fails when "fileName" is missing or a present key has the wrong type.
    static Result<MxPasteboardItem> fromJsonObject(const QVariant &object);
};

// The error domain of promised-file delivery and its two codes.
inline constexpr char kPasteboardHelperErrorDomain[] = "PasteboardHelper";
enum class PromiseError {
    noItem = -1,       // "No pasteboard item data"
    noDataSource = -2, // "No data source available"
};

// The payload records of one document in the two older formats (written for
// other readers; this program reads only the third).
QVariantMap pasteboardRecordR1(DocumentSchema &document);
QVariantMap pasteboardRecordR2(DocumentSchema &document);

// The writer of one document: its item, with the payloads of `allItems`
// when given (none: no payloads). Nothing without a library (the given one,
// else the current one): warning "writer: No current library".
// Main thread, documents of the library's main context.
std::optional<MxPasteboardItem> pasteboardWriter(DocumentSchema &item, const QList<DocumentSchema *> *allItems,
                                                 const std::shared_ptr<Library> &library);

// The plain bytes of a stored asset, read and checked through the library's
// storage (decrypted in an encrypted library); nothing, with a note for the
// user, when they cannot be had or fail the check.
std::optional<QByteArray> readAssetData(const QString &assetUrl, const std::shared_ptr<Library> &library);

// Writes the file promised by `item` to `destination` (a file path): an
// existing file there is replaced; the stored asset comes first, the
// decrypted copy (tmpFileUrl) when it cannot be had. Without item:
// noItem; without either source: noDataSource. The written file is
// writable. "Untitled" is the name of a promise without item.
Result<void> writePromise(const MxPasteboardItem *item, const QString &destination,
                          const std::shared_ptr<Library> &library);
QString promisedFileNameOf(const MxPasteboardItem *item);

// The data of a copy or a drag of documents: the three record payloads
// (under the own type names, as JSON) and the URI list of the decrypted
// copies of the documents' files. The copies that the records and the list
// name are made when a receiver first asks for either, so they exist
// whatever the pre-cache has done.
class DocumentsMimeData : public QMimeData
{
    Q_OBJECT

public:
    // A copy the data promises: where the plain bytes of an asset go.
    struct PromisedCopy
    {
        QString assetUrl;
        QUrl location;
    };

    DocumentsMimeData(QList<MxPasteboardItem> items, QList<PromisedCopy> copies, std::weak_ptr<Library> library);

    const QList<MxPasteboardItem> &items() const { return m_items; }
    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;
    // Makes the promised copies that are missing; once per data.
    void makeCopies() const;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    std::optional<QByteArray> payload(const QString &mimeType) const;

    QList<MxPasteboardItem> m_items;
    QList<PromisedCopy> m_copies;
    std::weak_ptr<Library> m_library;
    mutable bool m_copiesMade = false;
};

// The data of writers: each document with the documents its payloads
// describe (none: no payloads).
struct DocumentWriterSpec
{
    DocumentSchema *document = nullptr;
    std::optional<QList<DocumentSchema *>> allItems;
};
DocumentsMimeData *documentsMimeData(const QList<DocumentWriterSpec> &writers, const std::shared_ptr<Library> &library);

// The data for `documents` (copy: one writer per document, the first with
// the payloads for all). Pre-caches the files of up to 50 documents; more
// are logged ("fillPasteboard: <n> items, skipping asset pre-cache") and
// made when a receiver asks. Nothing without a library.
DocumentsMimeData *fillPasteboard(const QList<DocumentSchema *> &documents, const std::shared_ptr<Library> &library);

// Queues the making of the decrypted copies of the documents' files on the
// library's import queue (documents without uid or files are skipped).
void precacheAssets(const QList<DocumentSchema *> &documents, const std::shared_ptr<Library> &library);

// The drag rows of the document list: which rows give a writer and which of
// them carries all dragged documents. A row that is negative, beyond the
// rows or not laid out gives none; a row of the selection: its first
// (lowest) row carries every selected row; another selected row carries
// nothing; an unselected row carries itself.
struct DragWriterRow
{
    int row = -1;
    std::optional<QList<int>> allRows;
};
std::optional<DragWriterRow> dragWriterForRow(int row, int rowCount, const QList<int> &selectedRows, bool laidOut);

} // namespace kelvara
