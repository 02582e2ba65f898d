#pragma once

#include <QFileDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class QWidget;

namespace kelvara {

class DocumentFiles;
class DocumentSchema;
class Library;

// Taking documents' files out of the library: opening plain copies of the
// current or original files with the desktop's default applications,
// opening or revealing the sources they came from, saving copies where the
// user chooses, and the copies handed to other programs (share).
//
// Copies for opening and sharing live in the library's temporary asset
// folders and are reused while they are valid. Saving never overwrites a
// file in a folder the user chose for several documents: clashing names get
// " 2", " 3", ... before the extension.
//
// Main thread only.
class DocumentFileActions : public QObject
{
    Q_OBJECT

public:
    explicit DocumentFileActions(QObject *parent = nullptr);
    ~DocumentFileActions() override;

    // The temporary copies of the documents' files (skipping documents
    // without such a file), written unless valid already.
    static QList<QUrl> temporaryCopies(const DocumentFiles &files, const QList<DocumentSchema *> &documents,
                                       bool originals);
    static void openFiles(const DocumentFiles &files, const QList<DocumentSchema *> &documents, bool originals);

    // The URL of the document's source, when its text forms one.
    static std::optional<QUrl> sourceUrl(const DocumentSchema &document);
    static void openSources(const QList<DocumentSchema *> &documents);
    // The "file" sources, in order.
    static QList<QUrl> sourceFiles(const QList<DocumentSchema *> &documents);
    static void showSources(const QList<DocumentSchema *> &documents);

    // Whether the document's original file is stored in the library.
    static bool hasStoredOriginal(const DocumentSchema &document);

    // Asks where to save copies, on `window`: a save dialog for one
    // document, a folder chooser for several. Nothing without candidates or
    // window.
    void saveFiles(const std::shared_ptr<Library> &library, const QList<DocumentSchema *> &documents,
                   QWidget *window, bool originals);
    // Writes the copies of the documents into `folder` under free names;
    // the files written.
    static QList<QUrl> saveCopiesInFolder(const QList<DocumentSchema *> &documents, const QUrl &folder,
                                          bool originals);
    // The panel saveFiles() shows while it is open.
    QFileDialog *dialog() const { return m_dialog; }

private:
    QPointer<QFileDialog> m_dialog;
};

} // namespace kelvara
