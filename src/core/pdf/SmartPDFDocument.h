#pragma once

#include "core/pdf/FoundContent.h"
#include "core/pdf/SmartPDFPage.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace kelvara {

class PdfTextExtractor;

// A PDF document: an ordered list of pages and the document's attributes
// (the /Info dictionary: "Title", "Author", "Creator", "Producer", ... with
// text, number and flag values), read with qpdf and written back by
// dataRepresentation() with every page's layers drawn.
//
// Pages are shared objects; a page may be in several documents. Owned by
// one thread at a time (the pages' sources lock themselves).
class SmartPDFDocument
{
public:
    // An empty document without attributes.
    static std::shared_ptr<SmartPDFDocument> make();
    // The document in these bytes or that file; nothing when they are not a
    // readable PDF.
    static std::shared_ptr<SmartPDFDocument> fromData(const QByteArray &data);
    static std::shared_ptr<SmartPDFDocument> fromFile(const QString &path);

    // A free slot for callers; never read here.
    QVariantMap userInfo;

    int pageCount() const { return int(m_pages.size()); }
    // The page at the index; nothing outside the range.
    std::shared_ptr<SmartPDFPage> smartPage(int index) const;
    // Every page, in order.
    QList<std::shared_ptr<SmartPDFPage>> smartPages() const { return m_pages; }
    // Inserts at the index (0 ... pageCount()); other indexes are refused.
    bool insertPage(std::shared_ptr<SmartPDFPage> page, int index);
    bool removePage(int index);

    // The attribute dictionary; nothing when the document has none.
    const std::optional<QVariantMap> &documentAttributes() const { return m_attributes; }
    void setDocumentAttributes(std::optional<QVariantMap> attributes) { m_attributes = std::move(attributes); }
    // One attribute as text: "" when missing or not a text. Setting one
    // keeps the other attributes (and makes the dictionary when missing).
    QString title() const { return attribute(QStringLiteral("Title")); }
    QString author() const { return attribute(QStringLiteral("Author")); }
    QString creator() const { return attribute(QStringLiteral("Creator")); }
    QString producer() const { return attribute(QStringLiteral("Producer")); }
    void setTitle(const QString &value) { setAttribute(QStringLiteral("Title"), value); }
    void setAuthor(const QString &value) { setAttribute(QStringLiteral("Author"), value); }
    void setCreator(const QString &value) { setAttribute(QStringLiteral("Creator"), value); }
    void setProducer(const QString &value) { setAttribute(QStringLiteral("Producer"), value); }

    bool isEncrypted() const { return m_encrypted; }
    bool allowsCopying() const { return m_allowsCopying; }

    // The PDF bytes with the pages' layers drawn (debug colours when the
    // debug default is on); nothing, and a warning, when writing fails.
    std::optional<QByteArray> dataRepresentation() const;

    // The text of all pages, one line break between pages (as QtPdf reads
    // it, without the layers); nothing when no page has text.
    std::optional<QString> string() const;

    // Found content with author, creator ("" when missing), source "pdf" and
    // every page's lines (SmartPDFPage::extractFoundPage()).
    SmartFoundDocument extractFoundDocument() const;
    // The same, except that a page with a stored found page that holds at
    // least one item gives that found page instead.
    SmartFoundDocument foundDocument() const;
    // Author, creator, the whole text and the words of the first maxPages
    // pages (at least 0). `textLayers` names pages (by index) whose only
    // text is the found page drawn over them as their invisible text layer
    // (without a text rotation): their words' boxes are taken from where the
    // layer drew them (PdfTextExtractor::layerWords()). `writtenBytes`: the
    // bytes the document was read from, when this program's writer made
    // them with every layer drawn (a recognised PDF): they are read as they
    // are instead of from a copy written first.
    SmartFoundDocument extractFoundDocument(int maxPages, const QHash<int, SmartFoundPage> &textLayers = {},
                                            const std::optional<QByteArray> &writtenBytes = std::nullopt) const;

private:
    // The text of the extractor's pages as string() gives it.
    static std::optional<QString> allText(const PdfTextExtractor &extractor);

    QString attribute(const QString &key) const;
    void setAttribute(const QString &key, const QString &value);
    SmartFoundDocument foundDocumentHeader() const;

    QList<std::shared_ptr<SmartPDFPage>> m_pages;
    std::optional<QVariantMap> m_attributes;
    bool m_encrypted = false;
    bool m_allowsCopying = true;
};

} // namespace kelvara
