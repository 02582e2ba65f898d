#pragma once

#include "core/pdf/FoundContent.h"
#include "core/pdf/PdfUndoManager.h"
#include "core/pdf/SmartPDFDocument.h"
#include "core/pdf/SmartPDFPage.h"
#include "core/pdf/SmartPDFPageMeta.h"
#include "core/pdf/SmartPDFSqueezeMode.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class SmartPDFPage;

// Told of a manager's content changes and of the pages it generates.
class SmartPDFDocumentManagerDelegate
{
public:
    virtual ~SmartPDFDocumentManagerDelegate() = default;
    virtual void contentDidChange() {}
    virtual void didGenerate(const std::shared_ptr<SmartPDFPage> & /*page*/) {}
};

// The editable PDF of one document: the document shown and edited
// (pdfDoc), one page meta per page in the same order (pagesMeta) recording
// where each page came from and what was decided for it, the bytes as
// loaded, and the size the manager would write now.
//
// Pages shown are always generated from their metas (generatePage()), so a
// page turned or recompressed twice is built once from its source. Every
// edit is undoable through the optional undo manager and ends with
// documentContentChanged().
//
// Threading: the manager, its document and pages belong to the thread that
// made it, any thread (the import recognises and writes on its worker); it
// never hops to another thread. Signals are emitted on that thread.
class SmartPDFDocumentManagerGeneric : public QObject
{
    Q_OBJECT
public:
    // Write options: PDF/A is asked for but not produced here (the output
    // is a plain PDF); asking counts as options for the size guard.
    struct WriteOptions
    {
        bool createPDFA = false;
        bool isEmpty() const { return !createPDFA; }
    };

    static constexpr qsizetype kNotFound = -1;

    explicit SmartPDFDocumentManagerGeneric(QObject *parent = nullptr);
    // A manager loaded from the file; empty (and a warning) when it cannot
    // be read.
    explicit SmartPDFDocumentManagerGeneric(const QString &path, QObject *parent = nullptr);
    ~SmartPDFDocumentManagerGeneric() override;

    const QString &id() const { return m_id; }

    std::shared_ptr<SmartPDFDocument> pdfDoc() const { return m_pdfDoc; }
    const QList<SmartPDFPageMeta> &pagesMeta() const { return m_pagesMeta; }
    qint64 originalBytes() const { return m_originalBytes; }
    qint64 documentBytes() const { return m_documentBytes; }
    const std::optional<QByteArray> &originalData() const { return m_originalData; }
    bool isDocumentPristine() const { return m_isDocumentPristine; }
    bool needsUpdateDocumentBytes() const { return m_needsUpdateDocumentBytes; }

    std::weak_ptr<SmartPDFDocumentManagerDelegate> delegate;
    // Not owned; must outlive the manager or be reset first.
    PdfUndoManager *undoManager = nullptr;
    QString pdfProducer;

    // Loading: once per manager. A second load is refused (false): its
    // metas would be appended to the first ones.
    bool load(const QByteArray &data);
    bool load(const QString &path);
    void setupFreshPDFDoc(std::shared_ptr<SmartPDFDocument> document);
    // Shows a document of these bytes (the manager's own squeezed output);
    // the metas, the original and the pristine state stay.
    void reloadVisibleDocument(const QByteArray &data);
    // Takes the bytes as the new original and shown document, undoably.
    void replaceDocument(const QByteArray &data);

    // Byte bookkeeping.
    void setDocumentBytes(qint64 bytes);
    void scheduleDocumentBytesUpdate();
    void performDocumentBytesUpdate();

    void documentContentChanged();
    // Runs the block as one undo step with one change report.
    void undoGroup(const std::function<void()> &block);

    // Queries.
    std::shared_ptr<SmartPDFPage> page(qsizetype index) const;
    std::optional<SmartPDFPageMeta> pageMeta(qsizetype index) const;
    std::optional<SmartPDFPageMeta> pageMeta(const QString &id) const;
    qsizetype index(const QString &pageID) const;
    SmartFoundDocument foundDocumentFromMeta() const;
    QVariantMap debugInfo() const;

    // Page editing; index -1 is the end. Insertions answer the meta's id.
    QString insert(std::shared_ptr<SmartPDFPage> page, qsizetype index, SmartPDFPageMeta meta);
    QString append(std::shared_ptr<SmartPDFPage> page);
    QString insert(const QImage &image, qsizetype index, SmartPDFPageMeta meta);
    QString append(const QImage &image, SmartPDFPageMeta meta);
    QStringList insert(const SmartPDFDocument &document, qsizetype index);
    QStringList append(const SmartPDFDocument &document);
    void remove(qsizetype index);
    void remove(const std::shared_ptr<SmartPDFPage> &page);
    void restore(std::shared_ptr<SmartPDFPage> page, qsizetype index, std::optional<SmartPDFPageMeta> meta);
    void replaceOriginalPage(qsizetype index, const std::shared_ptr<SmartPDFPage> &page);
    // Moves the listed pages (each once, in the listed order) to stand
    // together where the destination was.
    void move(const QList<qsizetype> &indexes, qsizetype destination);
    void rotate(qsizetype index, bool left);

    // Page generation and replacement.
    std::shared_ptr<SmartPDFPage> generatePage(const SmartPDFPageMeta &meta);
    void updatePage(const SmartPDFPageMeta &meta, bool force, bool keepsPristine);
    void replace(qsizetype index, std::shared_ptr<SmartPDFPage> page, SmartPDFPageMeta meta, bool force,
                 bool clearsPristine);

    // Gives every page the preset (none: no recompression); the pages shown
    // stay, the output bytes are recompressed with it.
    void setSqueeze(const std::shared_ptr<SmartPDFSqueezeMode> &squeeze);

    // Output bytes.
    std::optional<QByteArray> dataRepresentation() const;
    std::optional<QByteArray> documentData(bool createPDFA);
    std::optional<QByteArray> dataRepresentationApplyingSqueeze(const WriteOptions &options);
    std::optional<QByteArray> renderLegacyRasterBytes(const SmartPDFSqueezeMode &squeeze, const WriteOptions &options);
    std::optional<QByteArray> applyImageSqueeze(const SmartPDFSqueezeMode &squeeze, const WriteOptions &options);
    // A page whose only content is the image in 1 bit per pixel, at the
    // image's size in points.
    static std::shared_ptr<SmartPDFPage> makeBlackAndWhitePage(const QImage &image);

    // "id=... title="..." dpi=... quality=... method=..."
    static QString logDescription(const SmartPDFSqueezeMode &squeeze);

Q_SIGNALS:
    void SmartPDFDocumentContentChanged(std::shared_ptr<kelvara::SmartPDFDocument> document);
    void SmartPDFDocumentBytesChanged(std::shared_ptr<kelvara::SmartPDFDocument> document);

private:
    void installDocument(std::shared_ptr<SmartPDFDocument> document);
    void insertPrimitive(std::shared_ptr<SmartPDFPage> page, qsizetype index, SmartPDFPageMeta meta);
    void removePrimitive(qsizetype index);
    void registerUndo(std::function<void(SmartPDFDocumentManagerGeneric &)> action);
    // A page of an optimised image, embedding its chosen encoding.
    static std::shared_ptr<SmartPDFPage> pageFromImage(const QImage &image, const QByteArray &jpeg);

    QString m_id;
    std::shared_ptr<SmartPDFDocument> m_pdfDoc;
    QList<SmartPDFPageMeta> m_pagesMeta;
    qint64 m_originalBytes = 0;
    qint64 m_documentBytes = 0;
    std::optional<QByteArray> m_originalData;
    bool m_isDocumentPristine = false;
    bool m_needsUpdateDocumentBytes = false;
    bool m_isUpdatingDocumentBytes = false;
    bool m_loaded = false;
    int m_silent = 0;
    // Undo actions hold this flag weakly, so one outliving its manager does
    // nothing.
    std::shared_ptr<SmartPDFDocumentManagerGeneric *> m_self;
};

} // namespace kelvara
