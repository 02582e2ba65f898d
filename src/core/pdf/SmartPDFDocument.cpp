/*
 * Reads a PDF through a shared qpdf source into a list of page objects and an attribute map, lets
 * callers change both, and writes them back with PdfWriter. Text takes a detour: the pages are
 * first written to a copy without their layers, and PdfTextExtractor reads that copy. The
 * functions that return found content start from one common header and differ in where a page's
 * content comes from: the page itself, its stored found page, or the words in the written bytes.
 */
#include "core/pdf/SmartPDFDocument.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/DrawInvisibleText.h"
#include "core/pdf/PdfTextExtractor.h"
#include "core/pdf/PdfWriter.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QFile>

#include <exception>

namespace kelvara {

namespace {

// The /Info dictionary as attributes: texts, numbers and flags; other
// values (names, arrays, dictionaries) have no attribute form.
std::optional<QVariantMap> readAttributes(QPDF &qpdf)
{
    QPDFObjectHandle info = qpdf.getTrailer().getKey("/Info");
    // A missing /Info comes back as a null object and gives nothing, which stays distinct from a
    // dictionary that is present but empty.
    if (!info.isDictionary())
        return std::nullopt;
    QVariantMap attributes;
    for (auto [key, value] : info.ditems()) {
        // qpdf keys begin with a slash, so "/Title" is stored as "Title", the form the title and
        // author accessors ask for.
        const QString name = QString::fromStdString(key).mid(1);
        if (value.isString())
            attributes.insert(name, QString::fromStdString(value.getUTF8Value()));
        else if (value.isInteger())
            attributes.insert(name, qint64(value.getIntValue()));
        else if (value.isReal())
            attributes.insert(name, value.getNumericValue());
        else if (value.isBool())
            attributes.insert(name, value.getBoolValue());
    }
    return attributes;
}

} // namespace

std::shared_ptr<SmartPDFDocument> SmartPDFDocument::make()
{
    return std::make_shared<SmartPDFDocument>();
}

std::shared_ptr<SmartPDFDocument> SmartPDFDocument::fromData(const QByteArray &data)
{
    std::shared_ptr<PdfSource> source = PdfSource::open(data);
    if (!source)
        return nullptr;
    auto document = make();
    std::vector<QPDFObjGen> objects;
    try {
        // One lock covers the page list and /Info together. It ends with the try block, before the
        // page objects are made below.
        auto lock = source->lock();
        for (const QPDFObjectHandle &page : source->qpdf().getAllPages())
            objects.push_back(page.getObjGen());
        document->m_attributes = readAttributes(source->qpdf());
    } catch (const std::exception &error) {
        log.debug(QStringLiteral("#pdf Not a readable PDF: ") + QString::fromUtf8(error.what()));
        return nullptr;
    }
    document->m_encrypted = source->isEncrypted();
    document->m_allowsCopying = source->allowsCopying();
    for (const QPDFObjGen &object : objects)
        document->m_pages.append(SmartPDFPage::fromSource(source, object));
    return document;
}

std::shared_ptr<SmartPDFDocument> SmartPDFDocument::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return fromData(file.readAll());
}

std::shared_ptr<SmartPDFPage> SmartPDFDocument::smartPage(int index) const
{
    if (index < 0 || index >= m_pages.size())
        return nullptr;
    return m_pages.at(index);
}

bool SmartPDFDocument::insertPage(std::shared_ptr<SmartPDFPage> page, int index)
{
    // An index equal to the page count is accepted and appends: with 3 pages, 3 works and 4 is
    // refused.
    if (!page || index < 0 || index > m_pages.size())
        return false;
    m_pages.insert(index, std::move(page));
    return true;
}

bool SmartPDFDocument::removePage(int index)
{
    if (index < 0 || index >= m_pages.size())
        return false;
    m_pages.removeAt(index);
    return true;
}

QString SmartPDFDocument::attribute(const QString &key) const
{
    if (!m_attributes)
        return {};
    const QVariant value = m_attributes->value(key);
    // A number or flag under this key reads as empty text, though it stays in the map as it is.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void SmartPDFDocument::setAttribute(const QString &key, const QString &value)
{
    QVariantMap attributes = m_attributes.value_or(QVariantMap());
    attributes.insert(key, value);
    m_attributes = attributes;
}

std::optional<QByteArray> SmartPDFDocument::dataRepresentation() const
{
    return PdfWriter::write(m_pages, m_attributes, {.drawLayers = true, .debugLayers = mxIsDebug()});
}

std::optional<QString> SmartPDFDocument::string() const
{
    // The layers are left out so that text drawn over a page is not read as the page's own.
    const std::optional<QByteArray> bytes = PdfWriter::write(m_pages, std::nullopt, {.drawLayers = false});
    if (!bytes)
        return std::nullopt;
    return allText(PdfTextExtractor(*bytes));
}

std::optional<QString> SmartPDFDocument::allText(const PdfTextExtractor &extractor)
{
    QStringList texts;
    for (int i = 0; i < extractor.pageCount(); ++i)
        texts.append(extractor.text(i));
    // Pages without text still hold their place: "a", "" and "b" join to "a", two line breaks and
    // "b". The result is nothing only when all pages are empty.
    if (texts.join(QString()).isEmpty())
        return std::nullopt;
    return texts.join(QLatin1Char('\n'));
}

SmartFoundDocument SmartPDFDocument::foundDocumentHeader() const
{
    SmartFoundDocument document;
    document.author = author();
    document.creator = creator();
    document.source = QStringLiteral("pdf");
    document.pages = QList<SmartFoundPage>();
    return document;
}

SmartFoundDocument SmartPDFDocument::extractFoundDocument() const
{
    SmartFoundDocument document = foundDocumentHeader();
    for (const auto &page : m_pages)
        document.pages->append(page->extractFoundPage());
    return document;
}

SmartFoundDocument SmartPDFDocument::foundDocument() const
{
    SmartFoundDocument document = foundDocumentHeader();
    for (const auto &page : m_pages) {
        // A stored found page with an empty item list counts as none, and the page is read
        // instead.
        if (page->foundPage && page->foundPage->items && !page->foundPage->items->isEmpty())
            document.pages->append(*page->foundPage);
        else
            document.pages->append(page->extractFoundPage());
    }
    return document;
}

SmartFoundDocument SmartPDFDocument::extractFoundDocument(int maxPages, const QHash<int, SmartFoundPage> &textLayers,
                                                          const std::optional<QByteArray> &writtenBytes) const
{
    SmartFoundDocument document = foundDocumentHeader();
    // One written copy without the layers gives the whole text and the
    // words; QtPdf reads each page's text once.
    const std::optional<QByteArray> bytes =
        writtenBytes ? writtenBytes : PdfWriter::write(m_pages, std::nullopt, {.drawLayers = false});
    std::optional<PdfTextExtractor> extractor;
    if (bytes) {
        extractor.emplace(*bytes);
        document.text = allText(*extractor);
    }
    // A negative maxPages gives no pages, and 10 on a document of 3 gives 3. The limit holds for
    // the word lists only; the text above covers the whole document.
    const int count = std::min(std::max(maxPages, 0), pageCount());
    for (int i = 0; i < count; ++i) {
        const QRectF box = m_pages.at(i)->mediaBox();
        if (extractor) {
            // Stays empty when the page has no entry in textLayers or layerWords() gives nothing;
            // the general word reading then takes over.
            std::optional<SmartFoundPage> words;
            if (const auto layer = textLayers.constFind(i); layer != textLayers.constEnd())
                words = extractor->layerWords(i, box, invisibleTextRuns(*layer, box, false));
            document.pages->append(words ? *std::move(words) : extractor->words(i, box));
        } else {
            // With no bytes to read, the page still gets an entry with its size and an empty item
            // list, so entries keep matching page indexes.
            SmartFoundPage empty = foundPage(foundSize(box.width(), box.height()));
            empty.items = QList<SmartFoundItem>();
            document.pages->append(empty);
        }
    }
    return document;
}

} // namespace kelvara
