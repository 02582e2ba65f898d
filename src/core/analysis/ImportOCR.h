#pragma once

#include "core/analysis/SmartOCR.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPdfDocument;

namespace kelvara {

// The text recognition of an import: an image, or the first pages of a PDF,
// recognised on the Tesseract pool (all pages of the document at once) and
// written back as a PDF whose pages carry the words as invisible text at
// their places.
//
// Page images are made in memory and handed to the recogniser as they are
// (never through an encoded file): an image as it came, a PDF page rendered
// at 300 dots per inch, both within kPixelBudget.
//
// Blocking: call it from a worker (the import's queue), never the GUI
// thread. Reentrant.
class ImportOCR
{
public:
    static constexpr int kMaxPages = 3;
    static constexpr qint64 kPixelBudget = 80'000'000;
    static constexpr double kDotsPerInch = 300;

    struct Options
    {
        // The recognition settings (languages, level); defaults without.
        std::weak_ptr<SmartOCRDelegate> delegate;
        // The PDF's producer ("<name>/<version>"); none keeps the PDF's own.
        std::optional<QString> producer;
        // Asked between pages; true stops the recognition with no result.
        std::function<bool()> isCancelled;
        // Pages done of pages to do, counted 100 per page.
        std::function<void(qint64 done, qint64 total)> progress;
        int maxPages = kMaxPages;
    };

    // The PDF with the recognised text; nothing when the bytes are neither
    // a PDF nor an image, when no page gave words, or when cancelled.
    static std::optional<QByteArray> recognizePDFText(const QByteArray &data, const Options &options);

    // A PDF page as the recogniser's image: 300 dots per inch, less when
    // the page would take more than the pixel budget, white ground, with
    // the resolution set so its nominal size is the page's size in points.
    static QImage pageImage(QPdfDocument &document, int page);
    // An image reduced to the pixel budget (resolution adjusted), or as it is.
    static QImage withinBudget(const QImage &image);
};

} // namespace kelvara
