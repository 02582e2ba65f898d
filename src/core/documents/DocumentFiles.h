#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kelvara {

class AssetStore;
class DocumentSchema;

// Which of a document's two files: the current one ("asset", a PDF) or the
// one as imported ("assetOriginal").
enum class DocumentFile {
    current,
    original,
};

// A library's document files as the screens reach them: where the stored
// file lies, the decrypted copies other programs open, opening, writing a
// copy out, the file's name and its bytes. The screens go through here
// rather than to the package storage.
//
// An instance belongs to one library (made on its assetStore()) and is valid
// as long as that library; the static members work on the current library,
// as the asset code does.
//
// Threading: as the document's context.
class DocumentFiles
{
public:
    explicit DocumentFiles(AssetStore &store) : m_store(&store) {}

    // The decrypted copy of the file in the library's temporary folders,
    // written unless a valid copy is there already; nothing without such a
    // file or when the folder cannot be made.
    std::optional<QUrl> temporaryCopy(DocumentSchema &document, DocumentFile which) const;
    // Opens the copy of the current file with the opener the user interface
    // installed (setOpener(); none: nothing happens).
    void open(DocumentSchema &document) const;

    static void setOpener(std::function<void(const QUrl &)> opener);

    // The stored package file of an asset URL (sealed bytes in an encrypted
    // library); nothing for no or an empty text, no library or a path the
    // storage refuses.
    static std::optional<QUrl> fileUrl(const std::optional<QString> &assetUrl);

    // Writes the file's plain bytes atomically to `url`; false when there
    // are none or the write failed (logged).
    static bool copyTo(DocumentSchema &document, DocumentFile which, const QUrl &url);
    // The file's extension: "pdf" for the current file; the original's name's,
    // else its type's, else "bin".
    static QString extension(const DocumentSchema &document, DocumentFile which);
    // The document's file name without extension, from the library's export
    // name template (folders of the template kept, "/" between them).
    static QString nameTorso(DocumentSchema &document);
    // The name a copy of the file takes in a folder: the torso's last
    // piece and the extension, one confined file name.
    static QString copyFileName(DocumentSchema &document, DocumentFile which);

    // The plain bytes of the current file, read now (waiting for nothing
    // the sync client has not delivered); nothing after a note for the user.
    static std::optional<QByteArray> data(DocumentSchema &document);

private:
    AssetStore *m_store;
};

} // namespace kelvara
