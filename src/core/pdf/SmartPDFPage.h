#pragma once

#include "core/pdf/EmbeddedImageReader.h"
#include "core/pdf/FoundContent.h"
#include "core/pdf/PdfSource.h"

#include <qpdf/QPDFObjGen.hh>

#include <QByteArray>

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

namespace kelvara {

class PdfCanvas;
class SmartPDFDocument;

// An annotation of a page, as the page's source holds it (read under the
// source's lock).
struct SmartPDFAnnotation
{
    std::shared_ptr<PdfSource> source;
    QPDFObjGen object;
};

// How SmartPDFPage::fromImage() makes a page of an image.
struct SmartPDFPageImageOptions
{
    std::optional<QRectF> mediaBox; // default: the image's size in points
    int rotation = 0;
    bool upscaleIfSmaller = false;  // draw a small image enlarged to fill the box
    std::optional<double> compressionQuality; // 0 ... 1: JPEG; default: lossless
};

// One page of a PDF document with the state the toolkit keeps beside its
// content: an id, a watermark text and colours, the found content of the
// page and the rotation of its text layer.
//
// The content is the page object in a PdfSource, which is never changed:
// the page's rotation and its two layers, the found content drawn as
// invisible text (rotated by textRotation) and the watermark above it, are
// applied when a document is written (PdfWriter). Because the layers are
// drawn only there, a clone, a re-inserted page or a page written twice
// never carries them twice.
//
// Pages are shared (std::shared_ptr), like the pages of a document that
// other documents hold too; the fields are plain data: a page is used by one
// thread at a time. Reading the content locks the page's source.
class SmartPDFPage : public std::enable_shared_from_this<SmartPDFPage>
{
    struct Key
    {
    };

public:
    // The default watermark colours.
    static QColor defaultWatermarkForegroundColor() { return QColor::fromRgbF(0.65f, 0, 0, 1); }
    static QColor defaultWatermarkBackgroundColor() { return QColor(Qt::white); }

    // An empty page (612 × 792 points).
    static std::shared_ptr<SmartPDFPage> make();
    // A page showing the image, centred in the media box and scaled down to
    // fit it (up as well with upscaleIfSmaller); nothing for a null image.
    // A 1-bit image (Format_Mono) is embedded with one bit per pixel;
    // `encodedJpeg`, the JPEG bytes the image was decoded from, is embedded
    // as it is (compressionQuality is then not used).
    static std::shared_ptr<SmartPDFPage> fromImage(const QImage &image, const SmartPDFPageImageOptions &options = {},
                                                   const QByteArray &encodedJpeg = {});
    // The page object `object` of the source (used by SmartPDFDocument).
    static std::shared_ptr<SmartPDFPage> fromSource(std::shared_ptr<PdfSource> source, QPDFObjGen object);

    SmartPDFPage(Key, std::shared_ptr<PdfSource> source, QPDFObjGen object);

    // The toolkit's state; changing a field draws nothing by itself.
    std::optional<QString> id;
    std::optional<QString> watermarkText;
    QColor watermarkBackgroundColor = defaultWatermarkBackgroundColor(); // carried, not drawn
    QColor watermarkForegroundColor = defaultWatermarkForegroundColor(); // carried, not drawn
    qint64 textRotation = 0;
    std::optional<SmartFoundPage> foundPage;

    // The page's boxes in user space, normalised; the crop box is the media
    // box when the page has none.
    QRectF mediaBox() const { return m_mediaBox; }
    QRectF cropBox() const { return m_cropBox; }
    // Rotation in degrees, a multiple of 90 in 0 ... 270.
    int rotation() const { return m_rotation; }
    void setRotation(int degrees);

    const std::shared_ptr<PdfSource> &source() const { return m_source; }
    QPDFObjGen pageObject() const { return m_object; }

    // The page's annotations.
    std::vector<SmartPDFAnnotation> annotations() const;
    // Gives the page copies of the annotations, placed by `transform` (from
    // the user space they were made for into this page's), with the form
    // fields of widgets. Only for a page just made, whose source no other
    // page shares yet: a page handed out never changes its content.
    // Annotations that cannot be copied are left out with a warning.
    void addAnnotations(const std::vector<SmartPDFAnnotation> &annotations, const QTransform &transform);
    // The text of the page's content (without the layers), as QtPdf reads it.
    QString string() const;

    // A new, empty document with this page at index 0.
    std::shared_ptr<SmartPDFDocument> singlePageDocument();
    // An independent copy: the same content and rotation, the watermark, its
    // colours, text rotation and found page copied; no id.
    std::shared_ptr<SmartPDFPage> clone() const;
    // The page as it was before a write drew its invisible text layer over
    // it: a copy like clone() whose content has no such layer (every layer
    // the writer drew, WrittenTextLayer), in a source of its own; nothing
    // when the page's content has none, or the copy cannot be made.
    std::shared_ptr<SmartPDFPage> withoutTextLayer() const;
    // The most pixels a rendering of a page may have.
    static constexpr qint64 kMaxRenderPixels = 80'000'000;
    // A rendering of the media box (layers included) about `size` pixels
    // large, whose size in points equals its size in pixels; a null image
    // above kMaxRenderPixels.
    QImage thumbnail72DPI(QSizeF size) const;

    // Draws the layers over the page's media box: the found page as
    // invisible text (turned by textRotation), then the watermark.
    void drawLayers(PdfCanvas &context, bool debug) const;
    // What drawLayers() turns the text layer by, from where the layer lays
    // out its items over `mediaBox` (user space) to where they stand: turned
    // by `textRotation` about the box's centre, and for a quarter turn
    // stretched so that a layer laid out for the page on its side fills the
    // box. The identity for a multiple of 360.
    static QTransform textLayerTransform(const QRectF &mediaBox, qint64 textRotation);
    bool hasLayers() const;

    // The words of the page (QtPdf), boxes in media-box points with a
    // top-left origin; never fails, problems leave words out.
    SmartFoundPage extractFoundWords() const;
    // The lines of the page, trimmed; never fails.
    SmartFoundPage extractFoundPage() const;

    // Hands each image of the page's resources to the extractor; throws
    // PDFReadError when the page cannot be read (see EmbeddedImageReader).
    // Within the budget of a reader of its own.
    void extractImages(const EmbeddedImageExtractor &extractor) const;
    // The same within the reader's budget and with its decoded streams, for
    // a caller that reads the images of several pages of one document.
    void extractImages(EmbeddedImageReader &reader, const EmbeddedImageExtractor &extractor) const;
    // The last image of the page's resources that the reader can read (as
    // extractImages() would hand it out last); the images before it are not
    // read. Throws as extractImages() does.
    std::optional<EmbeddedImage> lastImage(EmbeddedImageReader &reader) const;
    // The embedded images as QImages at 300 dpi, in extraction order; never
    // throws (a page that cannot be read gives none and a warning).
    QList<QImage> extractEmbeddedImages() const;

private:
    // The entries of the page's "XObject" resources; throws PDFReadError.
    std::vector<EmbeddedImageEntry> imageEntries() const;
    // Gives `copy` what this page draws over its content and what was found on it.
    void copyOverlaysTo(SmartPDFPage &copy) const;

    std::shared_ptr<PdfSource> m_source;
    QPDFObjGen m_object;
    QRectF m_mediaBox;
    QRectF m_cropBox;
    int m_rotation = 0;
};

} // namespace kelvara
