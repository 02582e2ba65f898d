/*
 * Rebuilds the pages of several PDFs on new pages of one paper size, with an optional frame and
 * stamps, and saves them as one file. pdf() turns documents into plain sources of bytes and
 * expanded texts. writeFormattedPDF() parses one source after another with qpdf, copies its pages
 * into the output as form XObjects and lets QPainter draw a separate overlay PDF beside them. Both
 * are joined by page index at the end, so the page list and the overlay must grow in step. The
 * result is built in memory and reaches the disk in one last step.
 */
#include "core/exporter/FormattedPdf.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/exporter/SharedPrintSettings.h"
#include "core/exporter/TemplateTokens.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/SettingsSchema.h"
#include "core/storage/AssetLoading.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvara {
namespace {

// Page geometry in PDF points (origin at the lower left, y upwards).
constexpr double kMarginLeft = 56.7;
constexpr double kMarginsHorizontal = 85.05; // left 56.7 + right 28.35
constexpr double kMarginBottom = 42.525;
constexpr double kMarginsVertical = 85.05; // bottom and top 42.525 each
constexpr double kBandHeight = 20;
// Distance from the frame's lower edge down to the lower edge of the bottom band. With a band 20
// points high this leaves a gap of 4 points under the frame, while the top band stands directly on
// it.
constexpr double kBottomBandOffset = 24;
constexpr double kStampFontSize = 10;
constexpr double kFrameGrey = 0.298;
// The overlay of frames and stamps is drawn at this resolution, so that the
// text layout is not rounded to whole points.
constexpr int kOverlayResolution = 1200;

// The writer must be set to memory output and have finished write() before this is called. The
// bytes are copied, so the result outlives the writer and its buffer.
QByteArray bytesOf(QPDFWriter &writer)
{
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

QPDFObjectHandle rectangleArray(double llx, double lly, double urx, double ury)
{
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(llx, lly, urx, ury));
}

// The frames and stamps of every output page, drawn by QPainter into a PDF
// of its own whose pages are then laid over the placed document pages. Its
// pages have the paper's size; a page without frame stays empty.
class StampOverlay
{
public:
    StampOverlay(QSizeF paper, QRectF content) : m_paper(paper), m_content(content) {}

    // The next page; with `stamps` it gets the frame and those stamps.
    void addPage(const FormattedPdfSource *stamps)
    {
        if (m_pages++ == 0) {
            // Without an application the instance is null and qobject_cast gives null too, so that
            // case and a console application take the same branch. The test runs for the first
            // page alone, which keeps the warning to one per file.
            m_canDraw = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
            if (!m_canDraw)
                log.warning(QStringLiteral("Export: formatted PDF pages get no frames and stamps without a graphical session"));
        }
        if (!m_canDraw)
            return;
        // Beginning the painter already opens page one of the PDF, so the first call starts the
        // writer and later calls ask for a new page. If addPage() is never called, nothing is
        // started and finish() returns no bytes.
        if (!m_painter.isActive()) {
            m_buffer.open(QIODevice::WriteOnly);
            m_writer = std::make_unique<QPdfWriter>(&m_buffer);
            m_writer->setResolution(kOverlayResolution);
            const bool landscape = m_paper.width() > m_paper.height();
            // QPageLayout wants the portrait size and a separate orientation: paper of 842 x 595
            // is passed as 595 x 842 with Landscape. ExactMatch keeps Qt from swapping in a
            // standard size that is merely close, and the empty margins put the painter's origin
            // at the paper's corner.
            const QSizeF portrait = landscape ? m_paper.transposed() : m_paper;
            m_writer->setPageLayout(QPageLayout(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                                landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                                QMarginsF(), QPageLayout::Point));
            if (!m_painter.begin(m_writer.get())) {
                log.warning(QStringLiteral("Export: the frames and stamps of a formatted PDF could not be drawn"));
                // From here on addPage() returns at once and the painter stays inactive, so
                // finish() gives no bytes and the output is still written, without frames and
                // stamps.
                m_canDraw = false;
                return;
            }
            m_font = stampFont();
        } else {
            m_writer->newPage();
        }
        // The page exists by now even when `stamps` is null. Skipping it for blank pages would
        // shift the stamps of the pages behind it.
        if (stamps)
            drawFrameAndStamps(*stamps);
    }

    // The drawn PDF; empty when nothing could be drawn.
    QByteArray finish()
    {
        if (!m_painter.isActive())
            return {};
        // Ending the painter completes the PDF in the buffer; bytes taken before that would lack
        // the end of the file.
        m_painter.end();
        return m_buffer.data();
    }

private:
    static QFont stampFont()
    {
        QFont font(QStringLiteral("Helvetica"));
        // Qt would quietly substitute a family that is not installed, so the database is asked
        // first and the system's general font is chosen openly. The size is set afterwards to
        // apply to either font.
        if (!QFontDatabase::hasFamily(QStringLiteral("Helvetica")))
            font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSizeF(kStampFontSize);
        return font;
    }

    // A rectangle in PDF points as the painter's device rectangle (y down).
    QRectF device(double x, double y, double width, double height) const
    {
        // One point is 1200 / 72 = 16.67 device units. PDF gives a rectangle by its lower edge and
        // the painter by its upper one, so the height is subtracted as well: on paper 842 points
        // high, a band at y 800 with height 20 starts 22 points from the top, at about 367 units.
        const double f = kOverlayResolution / 72.0;
        return QRectF(x * f, (m_paper.height() - y - height) * f, width * f, height * f);
    }

    void drawFrameAndStamps(const FormattedPdfSource &stamps)
    {
        const double f = kOverlayResolution / 72.0;
        m_painter.save();
        // The painter works in device units, so a line one point wide needs the factor. The pen is
        // dropped again by restore() and does not reach the stamps.
        QPen pen(QColor::fromRgbF(kFrameGrey, kFrameGrey, kFrameGrey, 1.0), 1 * f);
        pen.setCapStyle(Qt::SquareCap);
        m_painter.setPen(pen);
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawRect(device(m_content.x(), m_content.y(), m_content.width(), m_content.height()));
        m_painter.restore();

        const QRectF top = device(m_content.x(), m_content.y() + m_content.height(), m_content.width(), kBandHeight);
        const QRectF bottom =
            device(m_content.x(), m_content.y() - kBottomBandOffset, m_content.width(), kBandHeight);
        m_painter.save();
        drawText(stamps.topLeft, top, Qt::AlignLeft);
        drawText(stamps.topRight, top, Qt::AlignRight);
        m_painter.restore();
        m_painter.save();
        drawText(stamps.bottomLeft, bottom, Qt::AlignLeft);
        drawText(stamps.bottomRight, bottom, Qt::AlignRight);
        m_painter.restore();
    }

    // Lays the text out from the band's top, wrapped within its width; lines
    // that do not fit the band's height are not drawn.
    void drawText(const std::optional<QString> &text, const QRectF &band, Qt::Alignment alignment)
    {
        if (!text || text->isEmpty())
            return;
        // Passing the writer makes the layout measure the font at the overlay's resolution.
        // Measured for the screen instead, the lines would not match the band's device units.
        QTextLayout layout(*text, m_font, m_writer.get());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setAlignment(alignment);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        int fitting = 0;
        double y = 0;
        layout.beginLayout();
        // The first line that would pass the band's lower edge ends the loop; it has been created
        // but is not counted in `fitting`. The band is about 333 units high, so with lines of 200
        // units one is drawn and a second, ending at 400, is not.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(band.width());
            if (y + line.height() > band.height())
                break;
            line.setPosition(QPointF(0, y));
            y += line.height();
            ++fitting;
        }
        layout.endLayout();
        m_painter.setPen(Qt::black);
        // Line positions are relative to the layout, so the band's corner is added when drawing.
        for (int i = 0; i < fitting; ++i)
            layout.lineAt(i).draw(&m_painter, band.topLeft());
    }

    QSizeF m_paper;
    QRectF m_content;
    bool m_canDraw = false;
    int m_pages = 0;
    // Buffer, writer and painter are declared in this order because members are destroyed in
    // reverse. If an exception drops the overlay while it is being drawn, the painter still ends
    // before its writer goes, and the writer before the buffer it writes to.
    QBuffer m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
    QFont m_font;
};

// A page of a document as a form XObject that draws the page's crop box
// (cut to its media box) turned by its rotation; nothing when the page
// cannot be drawn. The page's contents are read now, so a damaged page
// shows up here and not while the whole file is written.
std::optional<QPDFObjectHandle> pageForm(QPDFPageObjectHelper &page)
{
    try {
        const QPDFObjectHandle::Rectangle media = page.getMediaBox(false).getArrayAsRectangle();
        const QPDFObjectHandle::Rectangle crop = page.getCropBox(false).getArrayAsRectangle();
        // A PDF box may name its corners in either order, so each side is sorted before the two
        // boxes are intersected. A media box from 0 to 595 and a crop box from 50 to 700 give 50
        // to 595.
        const double llx = std::max(std::min(media.llx, media.urx), std::min(crop.llx, crop.urx));
        const double lly = std::max(std::min(media.lly, media.ury), std::min(crop.lly, crop.ury));
        const double urx = std::min(std::max(media.llx, media.urx), std::max(crop.llx, crop.urx));
        const double ury = std::min(std::max(media.lly, media.ury), std::max(crop.lly, crop.ury));
        // Boxes that do not overlap leave no area to draw. The negated test also catches values
        // that are not numbers.
        if (!(urx > llx && ury > lly))
            return std::nullopt;
        // With true, qpdf puts the page's rotation into the form's matrix, so the caller can place
        // the form like an upright page. The box set next is in the page's own unrotated
        // coordinates.
        QPDFObjectHandle form = page.getFormXObjectForPage(true);
        form.getDict().replaceKey("/BBox", rectangleArray(llx, lly, urx, ury));
        // Decoding here forces a damaged stream to throw inside this try. The decoded bytes then
        // replace the stream data, with null for filter and parameters because they are no longer
        // encoded.
        const std::shared_ptr<Buffer> contents = form.getStreamData(qpdf_dl_generalized);
        form.replaceStreamData(contents, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        return form;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Draws the visible annotations of the document's pages into their
// contents, as a viewer shows them, since only the contents are placed on
// the output pages. Form fields that ask for it get appearances first. A
// document whose annotations cannot be drawn keeps its pages as they are.
void showAnnotations(QPDF &document)
{
    try {
        // This step has a try of its own so that a failure in the form fields does not keep the
        // other annotations from being drawn below.
        QPDFAcroFormDocumentHelper(document).generateAppearancesIfNeeded();
    } catch (const std::exception &) {
    }
    try {
        QPDFPageDocumentHelper(document).flattenAnnotations();
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("Export: the annotations of a document could not be drawn: ") + QString::fromUtf8(error.what()));
    }
}

// What one output page shows of its document: its page as a form XObject of
// the output file, none when the page could not be taken. Frame and stamps
// are on the overlay page of the same index.
struct OutputPage
{
    std::optional<QPDFObjectHandle> form;
    bool stamped = false;
};

// An absent or empty template is not expanded at all. drawText() treats a missing text and an
// empty one alike, so an expansion to nothing needs no extra check.
std::optional<QString> expandStamp(DocumentSchema &document, const std::optional<QString> &templateText)
{
    if (!templateText || templateText->isEmpty())
        return std::nullopt;
    return stringForObject(TemplateObject{&document, {}}, QVariant(*templateText));
}

} // namespace

PdfStampTemplates PdfStampTemplates::from(const SettingsSchema *share)
{
    PdfStampTemplates templates;
    if (!share)
        return templates;
    templates.topLeft = share->sTemplatePDFTopLeft();
    templates.topRight = share->sTemplatePDFTopRight();
    templates.bottomLeft = share->sTemplatePDFBottomLeft();
    templates.bottomRight = share->sTemplatePDFBottomRight();
    return templates;
}

QByteArray placeholderPDFData()
{
    static std::once_flag once;
    static QByteArray data;
    // The exceptions are caught inside the call because call_once would run again after one that
    // escapes. A failure is therefore kept as empty data and the warning appears once.
    std::call_once(once, [] {
        try {
            QPDF pdf;
            pdf.emptyPDF();
            QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
            page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 595.2756 841.8898]"));
            page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, std::string()));
            QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
            QPDFWriter writer(pdf);
            writer.setOutputMemory();
            // The file ID is derived from the content instead of the time, so that repeated runs
            // can give the same bytes.
            writer.setDeterministicID(true);
            writer.write();
            data = bytesOf(writer);
        } catch (const std::exception &) {
            log.warning(QStringLiteral("Failed to create placeholder PDF context"));
            data.clear();
        }
    });
    return data;
}

// The paper size is taken once, at construction; a later change of the shared settings does not
// reach this writer unless setPaperSize() is called.
FormattedPdfWriter::FormattedPdfWriter(PdfStampTemplates stamps)
    : m_stamps(std::move(stamps)),
      m_paper(SharedPrintSettings::shared().paperSizePoints()),
      m_source([](DocumentSchema &document) { return mxAssetData(document); })
{
}

void FormattedPdfWriter::setPaperSize(QSizeF points)
{
    if (!points.isEmpty())
        m_paper = points;
}

void FormattedPdfWriter::setDataSource(DataSource source)
{
    // An empty function is ignored, so m_source can be called without a check in pdf().
    if (source)
        m_source = std::move(source);
}

std::optional<QString> writeFormattedPDF(const QList<FormattedPdfSource> &sources, QSizeF paper, bool duplex,
                                         bool numbers, bool createPlaceholder, const QString &path)
{
    const double width = paper.width();
    const double height = paper.height();
    // A folder that cannot take the file is found before any page is built.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (paper.isEmpty() || !folder.isDir() || !folder.isWritable()) {
        log.warning(QStringLiteral("Failed to create PDF context"));
        return std::nullopt;
    }
    // On A4 (595.28 x 841.89) with numbers this is a rectangle of 510.23 x 756.84 points at (56.7,
    // 42.525). The same rectangle places the pages and is framed by the overlay, which keeps the
    // two aligned.
    const QRectF content = numbers ? QRectF(kMarginLeft, kMarginBottom, width - kMarginsHorizontal,
                                            height - kMarginsVertical)
                                   : QRectF(0, 0, width, height);
    try {
        QPDF output;
        output.emptyPDF();
        output.setSuppressWarnings(true);
        StampOverlay overlay(paper, content);
        std::vector<OutputPage> pages;

        for (const FormattedPdfSource &source : sources) {
            std::optional<QByteArray> data = source.data;
            if (!data) {
                if (!createPlaceholder)
                    continue;
                // Should the placeholder be empty because it could not be made, parsing it fails
                // below and the document is left out.
                data = placeholderPDFData();
            }
            // One document at a time: what its pages use is copied into the
            // output at once, so the document can go before the next one.
            QPDF document;
            std::vector<QPDFPageObjectHelper> sourcePages;
            try {
                document.setSuppressWarnings(true);
                document.setImmediateCopyFrom(true);
                // qpdf reads from these bytes without copying them, so `data` has to outlive
                // `document`; it is declared first for that reason.
                document.processMemoryFile("document", data->constData(), size_t(data->size()));
                sourcePages = QPDFPageDocumentHelper(document).getAllPages();
            } catch (const std::exception &) {
                continue; // no readable PDF: left out
            }
            // The page helpers were fetched before, but they refer to the document's own objects
            // and so see the annotations drawn into the contents here.
            showAnnotations(document);
            const size_t count = sourcePages.size();
            // Duplex rounds an odd count up to the next even one: 3 pages give 4, 2 stay 2, and a
            // document without pages adds nothing.
            const size_t emitted = count + (duplex && count % 2 == 1 ? 1 : 0);
            for (size_t k = 0; k < emitted; ++k) {
                OutputPage page;
                if (k < count) {
                    // A page that cannot be drawn or copied still takes its place, with frame and
                    // stamps if asked for. Dropping it would change the page count and upset the
                    // front and back sides already worked out.
                    if (std::optional<QPDFObjectHandle> form = pageForm(sourcePages[k])) {
                        try {
                            page.form = output.copyForeignObject(*form);
                        } catch (const std::exception &) {
                        }
                    }
                    page.stamped = numbers;
                }
                // The blank back side of duplex stays empty.
                if (numbers)
                    overlay.addPage(page.stamped ? &source : nullptr);
                pages.push_back(std::move(page));
            }
        }
        std::vector<QPDFPageObjectHelper> overlayPages;
        QPDF overlayPdf;
        // Empty when numbers are off or drawing was not possible; overlayPages then stays empty
        // and the loop below adds no stamps.
        const QByteArray overlayBytes = overlay.finish();
        if (!overlayBytes.isEmpty()) {
            overlayPdf.setSuppressWarnings(true);
            overlayPdf.processMemoryFile("overlay", overlayBytes.constData(), size_t(overlayBytes.size()));
            overlayPages = QPDFPageDocumentHelper(overlayPdf).getAllPages();
        }

        QPDFPageDocumentHelper outputPages(output);
        const QPDFObjectHandle::Rectangle rect(content.x(), content.y(), content.x() + content.width(),
                                               content.y() + content.height());
        for (size_t i = 0; i < pages.size(); ++i) {
            // qpdf handles share the object they refer to, so entries added to `xobjects` and
            // `dictionary` further down still reach the page made from them.
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
            dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            dictionary.replaceKey("/MediaBox", rectangleArray(0, 0, width, height));
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            dictionary.replaceKey("/Resources", resources);
            QPDFPageObjectHelper page(output.makeIndirectObject(dictionary));
            std::string stream;
            if (pages[i].form) {
                xobjects.replaceKey("/Page", *pages[i].form);
                // The flags after the rectangle mean: no correction for a rotation of the new
                // page, as it has none, shrinking allowed, enlarging not allowed.
                stream += page.placeFormXObject(*pages[i].form, "/Page", rect, false, true, false);
            }
            if (pages[i].stamped && i < overlayPages.size()) {
                // The overlay page has the paper's size and the same origin, so it is drawn
                // without a matrix, after the document's page and thus on top of it. Its streams
                // may be read as late as write(), so the overlay's bytes must stay alive until
                // then.
                QPDFObjectHandle form = overlayPages[i].getFormXObjectForPage(false);
                xobjects.replaceKey("/Stamps", output.copyForeignObject(form));
                stream += "q /Stamps Do Q\n";
            }
            dictionary.replaceKey("/Contents", QPDFObjectHandle::newStream(&output, stream));
            outputPages.addPage(page, false);
        }

        QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
        info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Kelvara"));
        info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString("Kelvara"));
        output.getTrailer().replaceKey("/Info", output.makeIndirectObject(info));

        QPDFWriter writer(output);
        writer.setOutputMemory();
        writer.write();
        const QByteArray bytes = bytesOf(writer);
        // The file is touched only once the whole PDF exists in memory, so an error while building
        // it leaves a file already at `path` as it was.
        if (const Result<void> written = writeFileAtomically(path, bytes); !written) {
            log.warning(QStringLiteral("Export: the formatted PDF could not be written to ") + path + QStringLiteral(": ")
                        + written.error().message);
            return std::nullopt;
        }
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("Export: the formatted PDF could not be made: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    return path;
}

std::optional<QString> FormattedPdfWriter::pdf(const QList<DocumentSchema *> &documents, bool duplex, bool numbers,
                                               bool createPlaceholder, const QString &path) const
{
    // The bytes and stamp texts of the documents are collected before the first page is built, so
    // writeFormattedPDF() needs no access to the records. Null entries are skipped, and templates
    // are expanded just when numbers are on.
    QList<FormattedPdfSource> sources;
    for (DocumentSchema *document : documents) {
        if (!document)
            continue;
        FormattedPdfSource source{m_source(*document), {}, {}, {}, {}};
        if (numbers) {
            source.topLeft = expandStamp(*document, m_stamps.topLeft);
            source.topRight = expandStamp(*document, m_stamps.topRight);
            source.bottomLeft = expandStamp(*document, m_stamps.bottomLeft);
            source.bottomRight = expandStamp(*document, m_stamps.bottomRight);
        }
        sources.append(std::move(source));
    }
    return writeFormattedPDF(sources, m_paper, duplex, numbers, createPlaceholder, path);
}

std::optional<QString> pdfForPositions(const QList<DocumentSchema *> &documents, bool duplex, bool numbers,
                                       bool createPlaceholder, const QString &path, const SettingsSchema *share)
{
    return FormattedPdfWriter(PdfStampTemplates::from(share)).pdf(documents, duplex, numbers, createPlaceholder, path);
}

} // namespace kelvara
