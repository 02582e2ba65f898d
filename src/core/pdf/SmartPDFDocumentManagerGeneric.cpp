/*
 * Edits a PDF while keeping, beside the shown pages, the originals they came from, so that a page
 * can be built again after a rotation or a new setting. Two lists run in step: the pages of the
 * shown document and the metas that hold the originals. Page edits go through insertPrimitive(),
 * removePrimitive() and replace(), which change both lists at one index, register the opposite
 * step for undo and report the change. generatePage() turns a meta into a shown page. Output
 * starts at documentData(), which writes the shown document or applies the first squeeze mode
 * found among the metas.
 */
#include "core/pdf/SmartPDFDocumentManagerGeneric.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/Identifiers.h"
#include "core/image/ImageHelpers.h"
#include "core/pdf/PageImages.h"
#include "core/pdf/PdfImageRecompressor.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <utility>

namespace kelvara {

namespace {

// Text made of white space alone counts as no text, so such a page is treated like a plain picture
// when the squeeze decides how to build it.
bool hasText(const SmartPDFPage &page)
{
    return !page.string().trimmed().isEmpty();
}

QString methodName(SmartPDFSqueezeMethod method)
{
    return rawValue(method);
}

} // namespace

// m_self is a shared pointer to a cell holding this object's address. Undo actions keep weak
// pointers to that cell, which expire when the manager is destroyed, so a late undo does nothing.
SmartPDFDocumentManagerGeneric::SmartPDFDocumentManagerGeneric(QObject *parent)
    : QObject(parent), m_id(uuid()), m_pdfDoc(SmartPDFDocument::make()),
      m_self(std::make_shared<SmartPDFDocumentManagerGeneric *>(this))
{
    pdfProducer = QStringLiteral("Kelvara");
}

// A failed load is not reported to the caller here: the manager then simply holds the empty
// document made by the delegated constructor.
SmartPDFDocumentManagerGeneric::SmartPDFDocumentManagerGeneric(const QString &path, QObject *parent)
    : SmartPDFDocumentManagerGeneric(parent)
{
    (void)load(path);
}

SmartPDFDocumentManagerGeneric::~SmartPDFDocumentManagerGeneric() = default;

// Loading ---------------------------------------------------------------------

bool SmartPDFDocumentManagerGeneric::load(const QByteArray &data)
{
    // Pages added by hand block a load just as an earlier load does, because setupFreshPDFDoc()
    // appends its metas and would no longer line up with the new document's pages.
    if (m_loaded || !m_pagesMeta.isEmpty()) {
        log.warning(QStringLiteral("load: the manager holds a document already; a second load is refused"));
        return false;
    }
    std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::fromData(data);
    if (!document)
        return false;
    m_loaded = true;
    m_originalBytes = data.size();
    m_originalData = data;
    // The new document has to be in place before setDocumentBytes() below, since the signal sent
    // there carries m_pdfDoc. The bytes are kept as well, because the size guard may return them
    // unchanged.
    setupFreshPDFDoc(std::move(document));
    m_isDocumentPristine = true;
    setDocumentBytes(m_originalBytes);
    return true;
}

bool SmartPDFDocumentManagerGeneric::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log.warning(QStringLiteral("Error loading document from ") + path);
        return false;
    }
    return load(file.readAll());
}

void SmartPDFDocumentManagerGeneric::installDocument(std::shared_ptr<SmartPDFDocument> document)
{
    m_pdfDoc = std::move(document);
    m_pdfDoc->setProducer(pdfProducer);
}

void SmartPDFDocumentManagerGeneric::setupFreshPDFDoc(std::shared_ptr<SmartPDFDocument> document)
{
    // Registered undo actions refer to pages by index in the document being replaced, so they are
    // dropped before the new one goes in.
    if (undoManager)
        undoManager->removeAllActions();
    installDocument(std::move(document));
    for (int i = 0; i < m_pdfDoc->pageCount(); ++i) {
        const std::shared_ptr<SmartPDFPage> page = m_pdfDoc->smartPage(i);
        if (!page) {
            log.warning(QStringLiteral("Failed to get page at index %1 during setupFreshPDFDoc").arg(i));
            continue;
        }
        // Records the page as it was read: its text, rotation and annotations are needed later,
        // when generatePage() replaces it with an image that no longer tells them.
        SmartPDFPageMeta meta;
        meta.fresh = false;
        meta.originalPage = page;
        meta.originalPageHasText = hasText(*page);
        meta.originalPageRotation = page->rotation();
        meta.originalAnnotations = page->annotations();
        m_pagesMeta.append(std::move(meta));
    }
}

void SmartPDFDocumentManagerGeneric::reloadVisibleDocument(const QByteArray &data)
{
    // Only the shown document is swapped. The metas, their originals and the original bytes stay,
    // so later squeezes still start from the originals and not from squeezed pages. Data that
    // cannot be parsed changes nothing.
    std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::fromData(data);
    if (!document) {
        log.warning(QStringLiteral("reloadVisibleDocument: could not parse squeezed data (%1 bytes)").arg(data.size()));
        return;
    }
    log.info(QStringLiteral("reloadVisibleDocument: swap pdfDoc pages=%1 bytes=%2").arg(document->pageCount()).arg(data.size()));
    installDocument(std::move(document));
    documentContentChanged();
    // Has to follow documentContentChanged(): that call marks the byte count as stale, and this
    // one stores the known size and clears the mark again.
    setDocumentBytes(data.size());
}

void SmartPDFDocumentManagerGeneric::replaceDocument(const QByteArray &data)
{
    // Parsed before anything is changed, so unreadable data leaves the document, the original
    // bytes and the undo list as they were.
    std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::fromData(data);
    if (!document)
        return;
    // The output of the document being replaced, taken while its own
    // original is still in place (the size guard may hand that back).
    const std::optional<QByteArray> previous = documentData(false);
    m_originalBytes = data.size();
    m_originalData = data;
    m_isDocumentPristine = true;
    // The action owns a copy of the earlier output. Running it calls replaceDocument() again,
    // which in turn registers the step back to the bytes being replaced now.
    if (previous)
        registerUndo([bytes = *previous](SmartPDFDocumentManagerGeneric &self) { self.replaceDocument(bytes); });
    installDocument(std::move(document));
    setDocumentBytes(m_originalBytes);
}

// Byte bookkeeping --------------------------------------------------------------

void SmartPDFDocumentManagerGeneric::setDocumentBytes(qint64 bytes)
{
    // The stale mark is cleared even when the size is unchanged; the signal goes out only for a
    // different size.
    m_needsUpdateDocumentBytes = false;
    log.debug(QStringLiteral("setDocumentBytes ") + QLocale::c().formattedDataSize(bytes));
    if (bytes == m_documentBytes)
        return;
    m_documentBytes = bytes;
    Q_EMIT SmartPDFDocumentBytesChanged(m_pdfDoc);
}

void SmartPDFDocumentManagerGeneric::scheduleDocumentBytesUpdate()
{
    // The update runs at once, inside this call, so a size signal may be sent before it returns.
    performDocumentBytesUpdate();
}

void SmartPDFDocumentManagerGeneric::performDocumentBytesUpdate()
{
    // Does nothing unless a change has marked the size as stale. The second flag stops re-entry: a
    // slot connected to the size signal may call back into this function while the first call is
    // still running.
    if (!m_needsUpdateDocumentBytes || m_isUpdatingDocumentBytes)
        return;
    m_isUpdatingDocumentBytes = true;
    // The size is found by producing the whole output, squeeze included, which is costly on large
    // documents. When that fails the stale mark stays set, so the next call tries again.
    if (const std::optional<QByteArray> bytes = documentData(false)) {
        log.debug(QStringLiteral("setDocumentBytes ") + QLocale::c().formattedDataSize(bytes->size()));
        if (bytes->size() != m_documentBytes) {
            m_documentBytes = bytes->size();
            Q_EMIT SmartPDFDocumentBytesChanged(m_pdfDoc);
        }
        m_needsUpdateDocumentBytes = false;
    }
    m_isUpdatingDocumentBytes = false;
}

void SmartPDFDocumentManagerGeneric::documentContentChanged()
{
    // Set before the check for silence, so that edits inside a group still mark the size as stale
    // although nobody is told of them yet.
    m_needsUpdateDocumentBytes = true;
    if (m_silent > 0)
        return;
    if (const std::shared_ptr<SmartPDFDocumentManagerDelegate> d = delegate.lock())
        d->contentDidChange();
    Q_EMIT SmartPDFDocumentContentChanged(m_pdfDoc);
}

void SmartPDFDocumentManagerGeneric::undoGroup(const std::function<void()> &block)
{
    // A counter, not a flag, because groups can nest. An inner group brings it from 2 back to 1
    // and its closing documentContentChanged() stays silent; the outermost one reaches 0 and sends
    // a single notice for the whole block.
    ++m_silent;
    if (undoManager)
        undoManager->beginUndoGrouping();
    block();
    if (undoManager)
        undoManager->endUndoGrouping();
    --m_silent;
    documentContentChanged();
}

void SmartPDFDocumentManagerGeneric::registerUndo(std::function<void(SmartPDFDocumentManagerGeneric &)> action)
{
    if (!undoManager)
        return;
    // The action gets the manager as an argument and must not capture it, since only the weak
    // pointer here can tell whether it still exists.
    undoManager->registerUndo([weak = std::weak_ptr<SmartPDFDocumentManagerGeneric *>(m_self), action = std::move(action)] {
        if (const std::shared_ptr<SmartPDFDocumentManagerGeneric *> self = weak.lock())
            action(**self);
    });
}

// Queries -------------------------------------------------------------------------

std::shared_ptr<SmartPDFPage> SmartPDFDocumentManagerGeneric::page(qsizetype index) const
{
    // Checked at full width before the index is narrowed to int. A result of -1 from a search ends
    // here as a null page.
    if (index < 0 || index >= m_pdfDoc->pageCount())
        return nullptr;
    return m_pdfDoc->smartPage(int(index));
}

std::optional<SmartPDFPageMeta> SmartPDFDocumentManagerGeneric::pageMeta(qsizetype index) const
{
    if (index < 0 || index >= m_pagesMeta.size())
        return std::nullopt;
    return m_pagesMeta[index];
}

std::optional<SmartPDFPageMeta> SmartPDFDocumentManagerGeneric::pageMeta(const QString &id) const
{
    return pageMeta(index(id));
}

qsizetype SmartPDFDocumentManagerGeneric::index(const QString &pageID) const
{
    for (qsizetype i = 0; i < m_pagesMeta.size(); ++i) {
        if (m_pagesMeta[i].id() == pageID)
            return i;
    }
    return kNotFound;
}

SmartFoundDocument SmartPDFDocumentManagerGeneric::foundDocumentFromMeta() const
{
    SmartFoundDocument document;
    QList<SmartFoundPage> pages;
    // A page without found content adds an empty entry, so positions in the result match page
    // positions.
    for (const SmartPDFPageMeta &meta : m_pagesMeta)
        pages.append(meta.foundPage.value_or(SmartFoundPage()));
    document.pages = pages;
    return document;
}

QVariantMap SmartPDFDocumentManagerGeneric::debugInfo() const
{
    QVariantList pages;
    for (int i = 0; i < m_pdfDoc->pageCount(); ++i) {
        const std::shared_ptr<SmartPDFPage> shown = m_pdfDoc->smartPage(i);
        // A page without a meta still adds an empty map, which keeps the list as long as the
        // reported count.
        if (!shown || i >= m_pagesMeta.size()) {
            pages.append(QVariantMap());
            continue;
        }
        const SmartPDFPageMeta &meta = m_pagesMeta[i];
        const QVariantMap metaInfo{{QStringLiteral("id"), meta.id()},
                                   {QStringLiteral("fresh"), meta.fresh},
                                   {QStringLiteral("rotation"), meta.rotation},
                                   {QStringLiteral("textRotation"), meta.textRotation},
                                   {QStringLiteral("hasFoundPage"), meta.foundPage.has_value()}};
        pages.append(QVariantMap{{QStringLiteral("meta"), metaInfo},
                                 {QStringLiteral("page"), QVariantMap{{QStringLiteral("stringCount"), shown->string().size()}}}});
    }
    return {{QStringLiteral("count"), m_pdfDoc->pageCount()}, {QStringLiteral("pages"), pages}};
}

// Page editing --------------------------------------------------------------------

void SmartPDFDocumentManagerGeneric::insertPrimitive(std::shared_ptr<SmartPDFPage> page, qsizetype index,
                                                     SmartPDFPageMeta meta)
{
    // An index of -1 means the end. It is resolved before the range check, and the undo step below
    // needs the real position.
    if (index == -1)
        index = m_pdfDoc->pageCount();
    // The index must fit both lists, because the page and its meta go in at the same place. A
    // refused insertion changes nothing and registers no undo.
    if (index < 0 || index > m_pdfDoc->pageCount() || index > m_pagesMeta.size()) {
        log.warning(QStringLiteral("Tried to insert a page out of index: %1").arg(index));
        return;
    }
    m_isDocumentPristine = false;
    // Comes before the page is moved into the document, as the pointer is empty after that.
    meta.adoptOriginal(page);
    m_pdfDoc->insertPage(std::move(page), int(index));
    m_pagesMeta.insert(index, std::move(meta));
    // Undoing calls remove(), which registers restore(), which inserts again through this
    // function. Each step thus registers its own opposite, and undo and redo need no separate
    // code.
    registerUndo([index](SmartPDFDocumentManagerGeneric &self) { self.remove(index); });
    documentContentChanged();
}

void SmartPDFDocumentManagerGeneric::removePrimitive(qsizetype index)
{
    const std::shared_ptr<SmartPDFPage> shown = page(index);
    if (!shown) {
        log.warning(QStringLiteral("Tried to remove a page out of index: %1").arg(index));
        return;
    }
    m_isDocumentPristine = false;
    // Copied before the removal, so the undo step can put back the same meta with its id and
    // original. The captured page pointer keeps the page alive once the document has let go of it.
    std::optional<SmartPDFPageMeta> meta = pageMeta(index);
    registerUndo([shown, index, meta](SmartPDFDocumentManagerGeneric &self) { self.restore(shown, index, meta); });
    if (meta)
        m_pagesMeta.removeAt(index);
    m_pdfDoc->removePage(int(index));
    documentContentChanged();
}

QString SmartPDFDocumentManagerGeneric::insert(std::shared_ptr<SmartPDFPage> page, qsizetype index, SmartPDFPageMeta meta)
{
    // A meta that took its original already keeps it: the page shown may
    // carry the meta's rotation, which a regeneration would add again.
    if (!meta.originalImage && !meta.originalPage) {
        meta.originalPage = page;
        meta.originalAnnotations = page ? std::optional(page->annotations()) : std::nullopt;
    }
    // Taken first, because the meta is moved away on the next line. The id is returned even when
    // insertPrimitive() refuses the index, so it does not prove that a page was added.
    const QString id = meta.id();
    insertPrimitive(std::move(page), index, std::move(meta));
    return id;
}

QString SmartPDFDocumentManagerGeneric::append(std::shared_ptr<SmartPDFPage> page)
{
    return insert(std::move(page), -1, SmartPDFPageMeta());
}

QString SmartPDFDocumentManagerGeneric::insert(const QImage &image, qsizetype index, SmartPDFPageMeta meta)
{
    const QString id = meta.id();
    if (image.isNull()) {
        log.warning(QStringLiteral("Failed to get CGImage from SmartImage for PDF insertion"));
        return id;
    }
    // An original already in the meta wins over the image passed in, which may be a processed form
    // of it; later generations start from the original.
    if (!meta.originalImage)
        meta.originalImage = image;
    std::shared_ptr<SmartPDFPage> shown = SmartPDFPage::fromImage(image);
    if (!shown) {
        log.error(QStringLiteral("Failed to create SmartPDFPage from image"));
        return id;
    }
    // With an original image set, the page overload leaves originalPage empty, so generatePage()
    // takes the image branch for this page.
    insert(std::move(shown), index, std::move(meta));
    return id;
}

QString SmartPDFDocumentManagerGeneric::append(const QImage &image, SmartPDFPageMeta meta)
{
    return insert(image, -1, std::move(meta));
}

QStringList SmartPDFDocumentManagerGeneric::insert(const SmartPDFDocument &document, qsizetype index)
{
    // The presence of the key decides, not its value. Pages of such a document are inserted as the
    // image they hold, not as PDF pages, so that the image becomes the original.
    const bool sidecar = document.userInfo.contains(QStringLiteral("sidecar"));
    if (index == -1)
        index = m_pdfDoc->pageCount();
    if (index < 0 || index > m_pdfDoc->pageCount()) {
        log.warning(QStringLiteral("Tried to insert document at invalid index: %1").arg(index));
        return {};
    }
    QStringList ids;
    // The insertion point moves on with each page added, which keeps the document's page order
    // from the index onwards.
    qsizetype at = index;
    // The whole document becomes one undo step and one change notice, however many pages it has.
    undoGroup([&] {
        for (int j = 0; j < document.pageCount(); ++j) {
            const std::shared_ptr<SmartPDFPage> source = document.smartPage(j);
            if (!source)
                continue;
            if (sidecar) {
                // Overwritten for each image the page delivers, so the last one is used when there
                // are several.
                QImage kept;
                try {
                    source->extractImages([&kept](const EmbeddedImage &image, const QString &) {
                        if (!image.isRaw()) {
                            kept = QImage::fromData(image.jpg());
                            return;
                        }
                        const EmbeddedRawImage &raw = image.raw();
                        // The size is cut to whole points: 2480 by 3508 pixels times 0.24 is 595.2
                        // by 841.92, stored as 595 by 841.
                        kept = raw.toImage();
                        // The bitmap is taken as 300 dots per inch.
                        setImageSize(kept, QSizeF(double(qint64(raw.width * 0.24)), double(qint64(raw.height * 0.24))));
                    });
                } catch (const PDFReadError &error) {
                    // Not fatal: an image delivered before the error is still used, and without
                    // one the page is inserted as it is.
                    log.warning(QStringLiteral("Problem extracting images ") + error.description());
                }
                if (!kept.isNull()) {
                    // The id returned by insert() does not tell success from failure, so the page
                    // count before and after the call does.
                    const int before = m_pdfDoc->pageCount();
                    const QString id = insert(kept, at, SmartPDFPageMeta());
                    // Only an inserted page moves the insertion point; a
                    // failed one falls back to the page as it is.
                    if (m_pdfDoc->pageCount() > before) {
                        ids.append(id);
                        ++at;
                        continue;
                    }
                }
            }
            SmartPDFPageMeta meta;
            meta.originalPage = source;
            meta.originalAnnotations = source->annotations();
            ids.append(meta.id());
            // Page and original are the same object here, shared with the source document. Later
            // changes to the meta build a separate page and leave this one as it is.
            insertPrimitive(source, at, std::move(meta));
            ++at;
        }
    });
    return ids;
}

QStringList SmartPDFDocumentManagerGeneric::append(const SmartPDFDocument &document)
{
    return insert(document, -1);
}

void SmartPDFDocumentManagerGeneric::remove(qsizetype index)
{
    removePrimitive(index);
}

void SmartPDFDocumentManagerGeneric::remove(const std::shared_ptr<SmartPDFPage> &shown)
{
    const QList<std::shared_ptr<SmartPDFPage>> pages = m_pdfDoc->smartPages();
    // Compares pointers, not content. A page that is not in the document gives -1, which
    // removePrimitive() refuses with a warning.
    const qsizetype at = pages.indexOf(shown);
    removePrimitive(at);
}

void SmartPDFDocumentManagerGeneric::restore(std::shared_ptr<SmartPDFPage> shown, qsizetype index,
                                             std::optional<SmartPDFPageMeta> meta)
{
    insertPrimitive(std::move(shown), index, meta.value_or(SmartPDFPageMeta()));
}

void SmartPDFDocumentManagerGeneric::replaceOriginalPage(qsizetype index, const std::shared_ptr<SmartPDFPage> &source)
{
    if (index < 0 || index >= m_pagesMeta.size() || !source)
        return;
    // Starting from the current meta keeps the page's id, so callers that hold it still find the
    // page.
    SmartPDFPageMeta meta = m_pagesMeta[index];
    // A clone separates this document from the one the source belongs to; changes made there to
    // the page object do not reach the original kept here.
    std::shared_ptr<SmartPDFPage> copy = source->clone();
    meta.fresh = false;
    meta.originalPage = copy;
    meta.originalPageHasText = hasText(*copy);
    meta.originalPageRotation = copy->rotation();
    // All that was derived from the old original is cleared from here on, including the rotation:
    // the copy brings its own, and the meta's rotation is counted on top of that.
    meta.originalPageSize.reset();
    meta.originalAnnotations = copy->annotations();
    meta.originalImage.reset();
    meta.foundPage.reset();
    meta.rotation = 0;
    meta.textRotation = 0;
    meta.thumbnailImage.reset();
    replace(index, std::move(copy), std::move(meta), false, true);
}

void SmartPDFDocumentManagerGeneric::move(const QList<qsizetype> &requested, qsizetype destination)
{
    // Each index counts once: a repeated one would remove a further page.
    QList<qsizetype> indexes;
    for (const qsizetype index : requested) {
        if (!indexes.contains(index))
            indexes.append(index);
    }
    QStringList listed;
    for (const qsizetype index : requested)
        listed.append(QString::number(index));
    log.info(QStringLiteral("Move pages at [%1] to %2").arg(listed.join(QStringLiteral(", "))).arg(destination));
    undoGroup([&] {
        // Collected in the order requested and before any removal, while the indexes still point
        // at the intended pages.
        QList<std::pair<std::shared_ptr<SmartPDFPage>, std::optional<SmartPDFPageMeta>>> moved;
        for (const qsizetype index : std::as_const(indexes))
            moved.append({page(index), pageMeta(index)});
        // The destination is a position in the list before the move, so pages taken from in front
        // of it shift it down. Moving 0 and 1 of A B C D E to 4 gives below = 2 and target = 2: C
        // D E remain, and the result is C D A B E.
        const qsizetype below = std::count_if(indexes.cbegin(), indexes.cend(), [&](qsizetype i) { return i < destination; });
        const qsizetype target = destination - below;
        QList<qsizetype> sorted = indexes;
        std::sort(sorted.begin(), sorted.end());
        // Removing from the highest index down keeps the lower ones valid; going upwards, each
        // removal would shift the pages still to come.
        for (auto index = sorted.crbegin(); index != sorted.crend(); ++index)
            removePrimitive(*index);
        // Counts only the pages put back, so a skipped index leaves no gap between the others.
        qsizetype n = 0;
        for (auto &[shown, meta] : moved) {
            if (!shown || !meta)
                continue;
            // The meta keeps its original: the page shown already carries
            // the meta's rotation, which a regeneration would add again.
            insertPrimitive(shown, target + n, *meta);
            ++n;
        }
    });
}

void SmartPDFDocumentManagerGeneric::rotate(qsizetype index, bool left)
{
    log.info(QStringLiteral("Rotate page at index %1 %2").arg(index).arg(left ? QStringLiteral("left") : QStringLiteral("right")));
    if (index < 0 || index >= m_pagesMeta.size())
        return;
    SmartPDFPageMeta meta = m_pagesMeta[index];
    // The sign is kept: a left turn from 0 stores -90, and a right turn from 270 stores 0. The
    // value is the total turn since the original, because updatePage() builds the page anew from
    // the original and does not turn the shown one further.
    meta.rotation = (meta.rotation + (left ? -90 : 90)) % 360;
    updatePage(meta, false, false);
}

// Generation and replacement ------------------------------------------------------

std::shared_ptr<SmartPDFPage> SmartPDFDocumentManagerGeneric::pageFromImage(const QImage &image, const QByteArray &jpeg)
{
    return SmartPDFPage::fromImage(image, {}, jpeg);
}

namespace {

// Maps the user space of `page` onto `box` as a rendering of the page shows
// it there: its crop box turned by its rotation and stretched over the box.
QTransform shownPageTransform(const SmartPDFPage &page, const QRectF &box)
{
    const QRectF crop = page.cropBox();
    const double w = crop.width();
    const double h = crop.height();
    // User space has y up. For a crop box of 600 by 800 at the origin and a rotation of 90, x
    // becomes y and y becomes 600 - x, so the top left corner (0, 800) goes to (800, 600), the top
    // right corner of the turned page.
    QTransform turn;
    switch (page.rotation()) {
    case 90:
        turn = QTransform(0, -1, 1, 0, 0, w);
        break;
    case 180:
        turn = QTransform(-1, 0, 0, -1, w, h);
        break;
    case 270:
        turn = QTransform(0, 1, -1, 0, h, 0);
        break;
    default:
        break;
    }
    // A quarter turn swaps the sides, so 600 by 800 is shown as 800 by 600. The scale below must
    // use these turned sides.
    const QSizeF shown = page.rotation() % 180 == 0 ? QSizeF(w, h) : QSizeF(h, w);
    // Qt applies the leftmost factor first: move the crop box to the origin, turn it, stretch it
    // to the box's size, then move it to the box's place. Another order would turn or scale about
    // the wrong point.
    return QTransform::fromTranslate(-crop.left(), -crop.top()) * turn
           * QTransform::fromScale(box.width() / shown.width(), box.height() / shown.height())
           * QTransform::fromTranslate(box.left(), box.top());
}

} // namespace

std::shared_ptr<SmartPDFPage> SmartPDFDocumentManagerGeneric::generatePage(const SmartPDFPageMeta &meta)
{
    std::shared_ptr<SmartPDFPage> built;
    // An original image takes precedence over an original page. With neither, or with an image
    // that cannot be prepared, the result is null and updatePage() leaves the shown page alone.
    if (meta.originalImage) {
        const SmartImageMeta optimized = PageImages::optimizeImage(*meta.originalImage, meta.squeeze, QSizeF(0, 0));
        if (optimized.image.isNull()) {
            log.warning(QStringLiteral("Failed to create PDFPage: optimized image has no valid CGImage"));
            return nullptr;
        }
        // The encoded bytes go along only in jpg mode; in other modes an empty array is passed, so
        // they are not mistaken for a JPEG.
        built = pageFromImage(optimized.image, optimized.mode == SmartImageMetaMode::jpg ? optimized.encoded : QByteArray());
        if (!built)
            return nullptr;
        built->foundPage = meta.foundPage;
        built->textRotation = meta.textRotation;
    } else if (meta.originalPage) {
        const std::shared_ptr<SmartPDFPage> &original = meta.originalPage;
        // Such a page has text of its own and a found page as well. The size comparison below is
        // skipped for it, as keeping the original would leave both texts in the page.
        const bool keepsText = meta.foundPage && meta.originalPageHasText;
        if (meta.squeeze && isBitmap(meta.squeeze->method)) {
            if (const std::optional<SmartImageMeta> optimized = PageImages::optimizeImage(*original, meta.squeeze)) {
                bool vector = false;
                if (meta.squeeze->sizeGuard && !keepsText) {
                    // The original is written alone as a one-page PDF to learn its real cost. If
                    // that takes 40000 bytes and the image 120000, the original stays; on a tie,
                    // or if writing fails, the image is used.
                    const std::optional<QByteArray> own = original->singlePageDocument()->dataRepresentation();
                    vector = own && qint64(own->size()) < optimized->count;
                }
                if (!vector && optimized->image.isNull()) {
                    log.warning(QStringLiteral("Squeezed image has no valid CGImage, falling back to original page"));
                } else if (!vector) {
                    built = pageFromImage(optimized->image,
                                          optimized->mode == SmartImageMetaMode::jpg ? optimized->encoded : QByteArray());
                    if (built) {
                        // The image has lost the page's text, so without a found page the
                        // original's own lines are extracted to serve as its text layer.
                        built->foundPage = meta.foundPage ? meta.foundPage : std::optional(original->extractFoundPage());
                        // The image shows the page already turned by its own rotation, so that
                        // part is taken off: a text rotation of 90 on a page rotated by 90 leaves
                        // 0.
                        built->textRotation = meta.textRotation - meta.originalPageRotation;
                    }
                }
            }
        }
        // All paths that gave no image page end here: no bitmap squeeze, a failed rendering, or an
        // original that is smaller. Working on a clone keeps the original free of the rotation and
        // layers set below.
        if (!built) {
            built = original->clone();
            built->foundPage = meta.foundPage;
            built->textRotation = meta.textRotation;
        }
    } else {
        return nullptr;
    }
    // A clone shows the original's annotations already; a page made of an
    // image gets copies, placed where the original page showed them.
    if (built->source() != (meta.originalPage ? meta.originalPage->source() : nullptr) && meta.originalAnnotations)
        built->addAnnotations(*meta.originalAnnotations,
                              meta.originalPage ? shownPageTransform(*meta.originalPage, built->mediaBox()) : QTransform());
    // Added to what the page already has. A clone of a page rotated by 90 with a meta rotation of
    // 270 ends at 0.
    built->setRotation(int((built->rotation() + meta.rotation) % 360));
    built->watermarkText = meta.watermarkText;
    // Called last, so the delegate sees the finished page before it enters the document, and its
    // changes to the page are shown.
    if (const std::shared_ptr<SmartPDFDocumentManagerDelegate> d = delegate.lock())
        d->didGenerate(built);
    return built;
}

void SmartPDFDocumentManagerGeneric::updatePage(const SmartPDFPageMeta &meta, bool force, bool keepsPristine)
{
    // When generation fails, both the page and its stored meta stay as they were, so a rotation
    // that could not be built is not recorded either.
    std::shared_ptr<SmartPDFPage> built = generatePage(meta);
    if (!built)
        return;
    replace(index(meta.id()), std::move(built), meta, force, !keepsPristine);
}

void SmartPDFDocumentManagerGeneric::replace(qsizetype index, std::shared_ptr<SmartPDFPage> replacement,
                                             SmartPDFPageMeta meta, bool force, bool clearsPristine)
{
    const std::shared_ptr<SmartPDFPage> old = page(index);
    if (!old || !replacement || index >= m_pagesMeta.size())
        return;
    // A copy, not a reference: the undo step needs the old values after the entry is overwritten
    // below.
    const SmartPDFPageMeta oldMeta = m_pagesMeta[index];
    if (clearsPristine)
        m_isDocumentPristine = false;
    if (old == replacement) {
        log.warning(QStringLiteral("Replacing pages only allowed with different page object, not equal ones!"));
        return;
    }
    // Writes the page with its layers drawn and reads it back, so that the page shown is made from
    // finished PDF content. If either step fails, the page is used directly and the replacement
    // still happens.
    if (force) {
        std::shared_ptr<SmartPDFPage> materialized;
        if (const std::optional<QByteArray> bytes = replacement->singlePageDocument()->dataRepresentation()) {
            if (const std::shared_ptr<SmartPDFDocument> reopened = SmartPDFDocument::fromData(*bytes))
                materialized = reopened->smartPage(0);
        }
        if (materialized)
            replacement = std::move(materialized);
        else
            log.warning(QStringLiteral("Forced page materialization failed at index %1, using direct page replacement").arg(index));
    }
    // The undo step runs replace() with the old page and meta, which registers the way forward
    // again. It clears the pristine mark even if the first replacement kept it.
    registerUndo([index, old, oldMeta, force](SmartPDFDocumentManagerGeneric &self) {
        self.replace(index, old, oldMeta, force, true);
    });
    m_pagesMeta[index] = std::move(meta);
    // Done on the document directly and not through the primitives, which would register two more
    // undo steps and shift the metas.
    m_pdfDoc->removePage(int(index));
    m_pdfDoc->insertPage(std::move(replacement), int(index));
    documentContentChanged();
}

// Output bytes ------------------------------------------------------------------------

QString SmartPDFDocumentManagerGeneric::logDescription(const SmartPDFSqueezeMode &squeeze)
{
    return QStringLiteral("id=%1 title=\"%2\" dpi=%3 quality=%4 method=%5")
        .arg(squeeze.id(), squeeze.title)
        .arg(squeeze.dpi)
        .arg(squeeze.quality)
        .arg(methodName(squeeze.method));
}

void SmartPDFDocumentManagerGeneric::setSqueeze(const std::shared_ptr<SmartPDFSqueezeMode> &squeeze)
{
    // The pages share one mode object, and a null pointer turns squeezing off. Shown pages are not
    // rebuilt here; only the size is marked as stale, to be measured by the next
    // performDocumentBytesUpdate().
    for (SmartPDFPageMeta &meta : m_pagesMeta)
        meta.squeeze = squeeze;
    m_needsUpdateDocumentBytes = true;
}

std::optional<QByteArray> SmartPDFDocumentManagerGeneric::dataRepresentation() const
{
    // The document as shown, with no squeeze and no size guard; documentData() is the way to the
    // squeezed output.
    return m_pdfDoc->dataRepresentation();
}

std::optional<QByteArray> SmartPDFDocumentManagerGeneric::documentData(bool createPDFA)
{
    // Set again at each output, because pdfProducer may have changed since the document was
    // installed and the creator still names whatever made the file.
    m_pdfDoc->setProducer(pdfProducer);
    m_pdfDoc->setCreator(pdfProducer);
    return dataRepresentationApplyingSqueeze(WriteOptions{.createPDFA = createPDFA});
}

std::optional<QByteArray> SmartPDFDocumentManagerGeneric::dataRepresentationApplyingSqueeze(const WriteOptions &options)
{
    std::shared_ptr<SmartPDFSqueezeMode> squeeze;
    // The first mode found governs the whole output, also for pages whose meta has a different
    // mode or none.
    for (const SmartPDFPageMeta &meta : std::as_const(m_pagesMeta)) {
        if (meta.squeeze) {
            squeeze = meta.squeeze;
            break;
        }
    }
    if (!squeeze)
        return m_pdfDoc->dataRepresentation();
    log.info(QStringLiteral("squeeze dispatch: method=%1 %2 pages=%3 sizeGuard=%4")
                 .arg(methodName(squeeze->method), logDescription(*squeeze))
                 .arg(m_pagesMeta.size())
                 .arg(squeeze->sizeGuard ? QStringLiteral("true") : QStringLiteral("false")));
    // The two routes start from different places: imagesOnly works on the bytes of the shown
    // document, while the other methods build the pages again from the originals in the metas.
    std::optional<QByteArray> result = squeeze->method == SmartPDFSqueezeMethod::imagesOnly
                                           ? applyImageSqueeze(*squeeze, options)
                                           : renderLegacyRasterBytes(*squeeze, options);
    // The original bytes may stand in only while the document is pristine, since after an edit
    // they would lack the change. A squeeze of 500000 bytes against an original of 480000 returns
    // the original, and so does a tie.
    if (squeeze->sizeGuard && options.isEmpty() && m_isDocumentPristine && m_originalData && result
        && result->size() >= m_originalData->size()) {
        log.info(QStringLiteral("size guard: squeeze %1 >= original %2, keeping original (no gain)")
                     .arg(result->size())
                     .arg(m_originalData->size()));
        return m_originalData;
    }
    return result;
}

std::shared_ptr<SmartPDFPage> SmartPDFDocumentManagerGeneric::makeBlackAndWhitePage(const QImage &image)
{
    const QSizeF size = imageSize(image);
    // Written as a negated comparison so that a size that is not a number is refused too. The
    // caller then keeps the page it already built.
    if (!(size.width() > 0) || !(size.height() > 0))
        return nullptr;
    std::optional<QImage> mono = PageImages::makeBlackAndWhiteImage(image);
    if (!mono)
        return nullptr;
    // The new bitmap gets the size of the source image, so the page keeps its dimensions whatever
    // the conversion made of them.
    setImageSize(*mono, size);
    std::shared_ptr<SmartPDFPage> built = SmartPDFPage::fromImage(*mono);
    if (built)
        log.info(QStringLiteral("bw 1-bit page: %1 x %2 pixels").arg(mono->width()).arg(mono->height()));
    return built;
}

std::optional<QByteArray> SmartPDFDocumentManagerGeneric::renderLegacyRasterBytes(const SmartPDFSqueezeMode &mode,
                                                                                  const WriteOptions & /*options*/)
{
    log.info(QStringLiteral("bitmap squeeze start: ") + logDescription(mode));
    const auto squeeze = std::make_shared<SmartPDFSqueezeMode>(mode);
    // Pages are collected in a separate document, so the shown document and the metas stay
    // unchanged by producing output.
    const std::shared_ptr<SmartPDFDocument> output = SmartPDFDocument::make();
    // Replaces the whole attribute map, so it has to come before the producer and creator are set.
    output->setDocumentAttributes(m_pdfDoc->documentAttributes());
    output->setProducer(pdfProducer);
    output->setCreator(pdfProducer);
    for (const SmartPDFPageMeta &meta : std::as_const(m_pagesMeta)) {
        std::shared_ptr<SmartPDFPage> built;
        std::optional<SmartFoundPage> found;
        qint64 textRotation = 0;
        QImage image;
        if (meta.originalImage) {
            const SmartImageMeta optimized = PageImages::optimizeImage(*meta.originalImage, squeeze, QSizeF(0, 0));
            if (optimized.image.isNull())
                continue;
            image = optimized.image;
            built = pageFromImage(image, optimized.mode == SmartImageMetaMode::jpg ? optimized.encoded : QByteArray());
            found = meta.foundPage;
            textRotation = meta.textRotation;
        } else if (meta.originalPage) {
            const std::shared_ptr<SmartPDFPage> &original = meta.originalPage;
            const std::optional<SmartImageMeta> optimized = PageImages::optimizeImage(*original, squeeze);
            // A page that could not be turned into an image is copied as it is, so it is not lost
            // from the output.
            bool copy = !optimized || optimized->image.isNull();
            if (!copy && mode.sizeGuard && !(meta.foundPage && meta.originalPageHasText)) {
                const std::optional<QByteArray> own = original->singlePageDocument()->dataRepresentation();
                // If the original cannot be written alone, the largest value makes the comparison
                // below fail, and the image is used.
                const qint64 ownBytes = own ? qint64(own->size()) : std::numeric_limits<qint64>::max();
                copy = ownBytes < optimized->count;
            }
            if (copy) {
                built = original->clone();
                found = meta.foundPage;
                textRotation = meta.textRotation;
            } else {
                image = optimized->image;
                built = pageFromImage(image, optimized->mode == SmartImageMetaMode::jpg ? optimized->encoded : QByteArray());
                found = meta.foundPage ? meta.foundPage : std::optional(original->extractFoundPage());
                textRotation = meta.textRotation - meta.originalPageRotation;
            }
        } else {
            continue;
        }
        // A copied page leaves the image null and skips this, so it keeps its colours. If the
        // conversion fails, the page made from the optimized image stays.
        if (!image.isNull() && mode.method == SmartPDFSqueezeMethod::bitmapBlackAndWhite) {
            if (std::shared_ptr<SmartPDFPage> mono = makeBlackAndWhitePage(image))
                built = std::move(mono);
        }
        if (!built)
            continue;
        // Set only now, because the black and white step may have put a new page object in place
        // of the first one.
        built->foundPage = found;
        built->textRotation = textRotation;
        built->setRotation(int((built->rotation() + meta.rotation) % 360));
        built->watermarkText = meta.watermarkText;
        output->insertPage(built, output->pageCount());
    }
    std::optional<QByteArray> bytes = output->dataRepresentation();
    log.info(QStringLiteral("bitmap squeeze done: bytes=%1").arg(bytes ? qint64(bytes->size()) : qint64(-1)));
    return bytes;
}

std::optional<QByteArray> SmartPDFDocumentManagerGeneric::applyImageSqueeze(const SmartPDFSqueezeMode &mode,
                                                                            const WriteOptions & /*options*/)
{
    log.info(QStringLiteral("imagesOnly squeeze start: ") + logDescription(mode));
    const std::optional<QByteArray> plain = m_pdfDoc->dataRepresentation();
    // From 100 upwards images are not encoded again, and the plain bytes are returned as they are,
    // also when writing them gave nothing.
    if (mode.quality >= 100) {
        log.info(QStringLiteral("imagesOnly squeeze: quality=100, lossless passthrough (no re-encode)"));
        return plain;
    }
    if (!plain) {
        log.warning(QStringLiteral("applyQuartzImageSqueeze: plain dataRepresentation returned nil"));
        return std::nullopt;
    }
    // Turns a percentage into a fraction: 75 becomes 0.75, and a negative value becomes 0.
    const double quality = std::clamp(double(mode.quality) / 100.0, 0.0, 1.0);
    const std::optional<QByteArray> filtered = PdfImageRecompressor::recompress(*plain, int(mode.dpi), quality);
    if (!filtered) {
        // A failed filter does not fail the output: the plain bytes are complete and serve in its
        // place.
        log.warning(QStringLiteral("applyQuartzImageSqueeze: filtered dataRepresentation returned nil, using plain"));
        return plain;
    }
    // Encoding images again can make them larger, so the filtered bytes are used only when they
    // are smaller. This check compares with the shown document's bytes, while the size guard in
    // the caller compares with the loaded file.
    if (filtered->size() >= plain->size()) {
        log.info(QStringLiteral("imagesOnly squeeze done: filtered %1 >= plain %2, keeping plain (no gain)")
                     .arg(filtered->size())
                     .arg(plain->size()));
        return plain;
    }
    log.info(QStringLiteral("imagesOnly squeeze done: %1 -> %2 (%3%)")
                 .arg(plain->size())
                 .arg(filtered->size())
                 .arg(qint64(double(filtered->size()) * 100.0 / double(plain->size()))));
    return filtered;
}

} // namespace kelvara
