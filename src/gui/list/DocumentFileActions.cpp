/*
 * Hands documents' files to the desktop or writes copies where the user chooses. The static
 * methods work at once on the documents given: openFiles() opens what temporaryCopies() made,
 * while openSources() and sourceFiles() build on sourceUrl(). saveFiles() is the one path that
 * waits: it opens a panel, remembers the documents by uid and the library weakly, and looks both
 * up again when the panel is accepted. Throughout, `originals` picks the original file over the
 * current one.
 */
#include "gui/list/DocumentFileActions.h"

#include "core/documents/DocumentFiles.h"
#include "core/foundation/files/FileNameSanitizer.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/model/DocumentSchema.h"
#include "gui/ui/FileManagerReveal.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>

namespace kelvara {

namespace {

DocumentFile fileOf(bool originals) { return originals ? DocumentFile::original : DocumentFile::current; }

QString extensionOf(const DocumentSchema &document, bool originals)
{
    return DocumentFiles::extension(document, fileOf(originals));
}

bool writeCopy(DocumentSchema &document, const QUrl &file, bool originals)
{
    return DocumentFiles::copyTo(document, fileOf(originals), file);
}

QStringList uidsOf(const QList<DocumentSchema *> &documents)
{
    QStringList uids;
    for (DocumentSchema *document : documents)
        uids.append(document->uid().value_or(QString()));
    return uids;
}

// The documents again, by uid, when the panel is answered (some may be gone).
QList<DocumentSchema *> documentsOf(const std::weak_ptr<Library> &weakLibrary, const QStringList &uids)
{
    QList<DocumentSchema *> documents;
    const std::shared_ptr<Library> library = weakLibrary.lock();
    if (!library || !library->moc())
        return documents;
    for (const QString &uid : uids) {
        if (DocumentSchema *document = DocumentSchema::mxGetRecord(library->moc().get(), uid))
            documents.append(document);
    }
    return documents;
}

} // namespace

DocumentFileActions::DocumentFileActions(QObject *parent) : QObject(parent) {}

// The panel's parent is the window, not this object, so it would stay open here with its answer no
// longer connected to anything.
DocumentFileActions::~DocumentFileActions()
{
    if (m_dialog)
        m_dialog->deleteLater();
}

QList<QUrl> DocumentFileActions::temporaryCopies(const DocumentFiles &files, const QList<DocumentSchema *> &documents,
                                                 bool originals)
{
    QList<QUrl> copies;
    for (DocumentSchema *document : documents) {
        // A document that yields no copy is left out, so the result can be shorter than the input
        // and positions in the two lists need not match.
        if (const std::optional<QUrl> copy = files.temporaryCopy(*document, fileOf(originals)))
            copies.append(*copy);
    }
    return copies;
}

void DocumentFileActions::openFiles(const DocumentFiles &files, const QList<DocumentSchema *> &documents, bool originals)
{
    for (const QUrl &file : temporaryCopies(files, documents, originals))
        QDesktopServices::openUrl(file);
}

// Trims the text and answers nothing unless it is a strictly valid URL with a scheme. A bare
// "invoice.pdf" parses as a relative URL, has no scheme and is refused; strict parsing also
// refuses a raw space instead of repairing it.
std::optional<QUrl> DocumentFileActions::sourceUrl(const DocumentSchema &document)
{
    const QString text = document.urlString().value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

void DocumentFileActions::openSources(const QList<DocumentSchema *> &documents)
{
    for (DocumentSchema *document : documents) {
        if (const std::optional<QUrl> url = sourceUrl(*document))
            QDesktopServices::openUrl(*url);
    }
}

QList<QUrl> DocumentFileActions::sourceFiles(const QList<DocumentSchema *> &documents)
{
    QList<QUrl> files;
    for (DocumentSchema *document : documents) {
        const std::optional<QUrl> url = sourceUrl(*document);
        // QUrl keeps schemes in lower case, so a text beginning with "FILE:" passes this test too.
        if (url && url->scheme() == u"file")
            files.append(*url);
    }
    return files;
}

void DocumentFileActions::showSources(const QList<DocumentSchema *> &documents)
{
    const QList<QUrl> files = sourceFiles(documents);
    if (!files.isEmpty())
        revealInFileManager(files);
}

bool DocumentFileActions::hasStoredOriginal(const DocumentSchema &document)
{
    const std::optional<QUrl> file = DocumentFiles::fileUrl(document.assetOriginal());
    if (!file || !file->isLocalFile())
        return false;
    // A file url in the record is not enough: the file must be on disk now, and a folder in its
    // place does not count.
    const QFileInfo info(file->toLocalFile());
    return info.exists() && !info.isDir();
}

QList<QUrl> DocumentFileActions::saveCopiesInFolder(const QList<DocumentSchema *> &documents, const QUrl &folder,
                                                    bool originals)
{
    QList<QUrl> written;
    for (DocumentSchema *document : documents) {
        const Result<QString> path = fileInsideFolder(
            folder.toLocalFile(), DocumentFiles::copyFileName(*document, fileOf(originals)));
        // A document whose name gives no path inside the folder is skipped and the others are
        // still written.
        if (!path)
            continue;
        // Asked just before each write, so it also sees the copies this loop has already made: two
        // documents that both want "Invoice.pdf" end up as "Invoice.pdf" and "Invoice 2.pdf".
        const QUrl file = mxUnusedURL(QUrl::fromLocalFile(path.value()));
        if (writeCopy(*document, file, originals))
            written.append(file);
    }
    return written;
}

void DocumentFileActions::saveFiles(const std::shared_ptr<Library> &library, const QList<DocumentSchema *> &documents,
                                    QWidget *window, bool originals)
{
    QList<DocumentSchema *> candidates;
    for (DocumentSchema *document : documents) {
        // The two tests differ: an original has to exist on disk, while for the current file a
        // non-empty asset in the record is enough.
        const bool has = originals ? hasStoredOriginal(*document) : !document->asset().value_or(QString()).isEmpty();
        if (has)
            candidates.append(document);
    }
    if (candidates.isEmpty() || !window)
        return;
    // One panel at a time: a second call takes away the one still open, unanswered.
    if (m_dialog)
        m_dialog->deleteLater();
    auto *dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The open panel must not keep the library alive, nor hold pointers to documents that may be
    // deleted before the user answers.
    const std::weak_ptr<Library> weakLibrary = library;
    const QStringList uids = uidsOf(candidates);
    // The choice rests on the candidates, not on the documents passed in: of three documents with
    // one stored file between them, one candidate remains and the save dialog for a single file
    // opens.
    if (candidates.size() > 1) {
        dialog->setObjectName(QStringLiteral("saveFolderDialog"));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setLabelText(QFileDialog::Accept, lc(QStringLiteral("menu.save-here")));
        connect(dialog, &QFileDialog::accepted, this, [dialog, weakLibrary, uids, originals] {
            const QList<QUrl> chosen = dialog->selectedUrls();
            if (chosen.isEmpty() || !chosen.first().isLocalFile())
                return;
            saveCopiesInFolder(documentsOf(weakLibrary, uids), chosen.first(), originals);
        });
    } else {
        DocumentSchema &document = *candidates.first();
        const QString extension = extensionOf(document, originals);
        dialog->setObjectName(QStringLiteral("saveFileDialog"));
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // The type comes from the extension alone, so the made-up name "file." needs no file
        // behind it. An unknown extension gives the default type and sets no filter; otherwise the
        // octet-stream entry is added as the choice that shows all files.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(u"file." + extension, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault())
            dialog->setMimeTypeFilters({type.name(), QStringLiteral("application/octet-stream")});
        dialog->selectFile(DocumentFiles::copyFileName(document, fileOf(originals)));
        connect(dialog, &QFileDialog::accepted, this, [dialog, weakLibrary, uids, originals] {
            const QList<QUrl> chosen = dialog->selectedUrls();
            const QList<DocumentSchema *> found = documentsOf(weakLibrary, uids);
            if (chosen.isEmpty() || !chosen.first().isLocalFile() || found.isEmpty())
                return;
            // The path is used as chosen, without looking for a free name, since the save dialog
            // itself asks before an existing file is replaced.
            writeCopy(*found.first(), chosen.first(), originals);
        });
    }
    m_dialog = dialog;
    dialog->open();
}

} // namespace kelvara
