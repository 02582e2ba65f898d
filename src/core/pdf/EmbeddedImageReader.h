#pragma once

#include "core/pdf/EmbeddedImage.h"
#include "core/pdf/EmbeddedImageBudget.h"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kelvara {

// Receives each image of a page with the name the page's resources list it
// under. Called synchronously, before extractImages() returns.
using EmbeddedImageExtractor = std::function<void(const EmbeddedImage &image, const QString &name)>;

// One entry of a page's "XObject" resources: the name and the object it
// names (an image, a form, anything).
struct EmbeddedImageEntry
{
    QString name;
    QPDFObjectHandle object;
};

// Reads the image objects listed directly in a page's resources ("XObject";
// images inside form objects and inline images are not visited).
//
// Everything read from the PDF is untrusted: every size is checked against
// the data and against the limits below before anything is read or
// allocated, so a damaged or hostile image object is refused with a
// RawDecodingError, never read past. Filters are removed by qpdf, except
// DCT and JPX (JPEG and JPEG 2000) whose bytes stay encoded; qpdf cannot
// decode CCITT and JBIG2, so an image using them is checked for its colour
// space and sizes first and then refused with cannotCopyData.
//
// One reader serves one read of one document (a page, or the pages a caller
// visits together): every image it decodes and hands out is charged to its
// EmbeddedImageBudget, an image beyond it is refused with exceedsBudget
// before its data is read, and a decode that outgrows it is stopped. Each
// stream (image, colour table, profile) is decoded once per reader; an
// object named again is handed out again from that result (or refused with
// the same error).
//
// The functions work on qpdf objects of one QPDF: the caller holds that
// QPDF's lock (PdfSource) during each call, not between calls. Owned by one
// thread at a time.
class EmbeddedImageReader
{
public:
    // Images larger than this are refused (cannotConstructImage): about
    // 11600 × 11600 pixels, a full A3 page at 900 dpi.
    static constexpr qint64 kMaxPixels = qint64(1) << 27;
    // The largest colour lookup or ICC profile read (corruptColorSpace beyond).
    static constexpr qint64 kMaxTableBytes = 16 * 1024 * 1024;
    // The most JPEG or JPEG 2000 bytes read out of a stream.
    static constexpr qint64 kMaxEncodedBytes = 256 * 1024 * 1024;

    explicit EmbeddedImageReader(EmbeddedImageBudget budget = {}) : m_budget(budget) {}
    Q_DISABLE_COPY_MOVE(EmbeddedImageReader)

    // The entries of the page's "XObject" resources in the order qpdf keeps
    // them (sorted by name); none when the page has no "XObject". Throws
    // PDFReadError when the page object is no dictionary or has no
    // "Resources" dictionary.
    static std::vector<EmbeddedImageEntry> imageEntries(QPDFObjectHandle page);

    // One entry's image; nothing when it is no image stream (a form, no
    // subtype) or cannot be read. Never throws: an image's error is logged
    // as a warning "Error <case>".
    std::optional<EmbeddedImage> readEntry(const EmbeddedImageEntry &entry);

    // The two above for every entry of the page, each image handed to the
    // extractor as soon as it is decoded. Throws what imageEntries() throws.
    void extractImages(QPDFObjectHandle page, const EmbeddedImageExtractor &extractor);

    const EmbeddedImageBudget &budget() const { return m_budget; }

private:
    friend class EmbeddedImageDecoding;

    // What became of one stream: an image (and the pixels each handing out
    // costs), no image, or the error to report each time it is named.
    struct DecodedImage
    {
        std::optional<EmbeddedImage> image;
        qint64 pixels = 0;
        std::exception_ptr error;
    };
    // The bytes of a colour table or ICC profile, or why they are refused.
    struct DecodedTable
    {
        QByteArray bytes;
        std::exception_ptr error;
    };

    // Forgets the streams of another document (object numbers are per
    // document); the budget stays spent.
    void useDocumentOf(QPDFObjectHandle object);

    EmbeddedImageBudget m_budget;
    unsigned long long m_documentId = 0; // QPDF::getUniqueId(), 0 before the first

    std::map<QPDFObjGen, DecodedImage> m_images;
    std::map<QPDFObjGen, DecodedTable> m_tables;
};

} // namespace kelvara
