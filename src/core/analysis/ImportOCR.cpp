#include "core/analysis/ImportOCR.h"

#include "core/analysis/mxVisionOCR.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/image/ImageReading.h"
#include "core/pdf/LayerOverOwnText.h"
#include "core/pdf/PageImages.h"
#include "core/pdf/SmartPDFDocumentManagerGeneric.h"
#include "core/pdf/SmartPDFDocument.h"
#include "core/pdf/SmartPDFPage.h"
#include "core/pdf/WholePageScan.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

namespace kelvara {

namespace {

std::shared_ptr<mxVisionOCR> configuredRecogniser(const std::weak_ptr<SmartOCRDelegate> &weakDelegate)
{
    const std::shared_ptr<mxVisionOCR> ocr = mxVisionOCR::create();
    if (const std::shared_ptr<SmartOCRDelegate> delegate = weakDelegate.lock()) {
        if (std::optional<QString> language = delegate->language())
            ocr->setLanguage(std::move(language));
        if (const std::optional<bool> best = delegate->shouldPerformBest())
            ocr->setRecognitionLevel(*best ? mxVisionOCR::RecognitionLevel::accurate
                                           : mxVisionOCR::RecognitionLevel::fast);
        if (const std::optional<bool> correction = delegate->shouldPerformLanguageCorrection())
            ocr->setUsesLanguageCorrection(*correction);
        if (const std::optional<bool> detect = delegate->shouldAutomaticallyDetectLanguage())
            ocr->setAutomaticallyDetectsLanguage(*detect);
    }
    return ocr;
}

// One recognition in flight: its recogniser and the future of its page.
struct PageJob
{
    std::shared_ptr<mxVisionOCR> ocr;
    std::shared_ptr<std::promise<std::optional<SmartFoundPage>>> answer;
    std::future<std::optional<SmartFoundPage>> page;
};

PageJob start(const QImage &image, const ImportOCR::Options &options)
{
    PageJob job;
    job.ocr = configuredRecogniser(options.delegate);
    job.answer = std::make_shared<std::promise<std::optional<SmartFoundPage>>>();
    job.page = job.answer->get_future();
    auto once = std::make_shared<std::once_flag>();
    const auto answer = job.answer;
    const bool started = job.ocr->perform(image, [answer, once](std::optional<SmartFoundPage> page, std::optional<Error>) {
        std::call_once(*once, [&] { answer->set_value(std::move(page)); });
    });
    if (!started)
        std::call_once(*once, [&] { answer->set_value(std::nullopt); });
    return job;
}

bool hasWords(const std::optional<SmartFoundPage> &page)
{
    return page && page->items && !page->items->isEmpty();
}

// Waits for every page, up to the recogniser's deadline each; stops them
// all when the import is cancelled.
QList<std::optional<SmartFoundPage>> collect(std::vector<PageJob> &jobs, const ImportOCR::Options &options)
{
    QList<std::optional<SmartFoundPage>> pages;
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::milliseconds(qint64(mxVisionOCR::kDefaultTimeout * 1000));
    qint64 done = 0;
    const qint64 total = qint64(jobs.size()) * 100;
    for (PageJob &job : jobs) {
        bool cancelled = false;
        while (job.page.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if ((options.isCancelled && options.isCancelled()) || std::chrono::steady_clock::now() > deadline) {
                cancelled = true;
                break;
            }
        }
        if (cancelled) {
            for (PageJob &other : jobs)
                other.ocr->cancel();
            return {};
        }
        pages.append(job.page.get());
        done += 100;
        if (options.progress)
            options.progress(done, total);
    }
    return pages;
}

// The image a page is recognised from. A scanned page without text is read
// at its scan's own resolution (at least 150, at most 400 dpi), so the
// recogniser reads as many pixels as the scanner gave: a page that shows
// nothing but its scan gives that image as it is stored, any other is
// rendered at that resolution. Other pages get the toolkit's recognition
// image.
std::optional<QImage> recognitionImage(const SmartPDFPageMeta &meta)
{
    if (!meta.originalImage && meta.originalPage && !meta.originalPageHasText) {
        if (const std::optional<double> dpi = PageImages::scanResolution(*meta.originalPage)) {
            std::shared_ptr<SmartPDFPage> turned = meta.originalPage->clone();
            turned->setRotation(int((turned->rotation() + meta.rotation) % 360));
            if (*dpi >= 150 && *dpi <= 400) {
                if (std::optional<QImage> scan = WholePageScan::image(*turned, SmartPDFPage::kMaxRenderPixels))
                    return scan;
            }
            const QImage image = PageImages::smartOCRPageImage(*turned, std::clamp(*dpi, 150.0, 400.0) / 72.0);
            if (!image.isNull())
                return image;
        }
    }
    return PageImages::smartOCRImage(meta);
}

int letterCount(const QString &text)
{
    const QList<uint> codePoints = text.toUcs4();
    return int(std::count_if(codePoints.cbegin(), codePoints.cend(), [](uint c) { return QChar::isLetter(char32_t(c)); }));
}

enum class PagePlan {
    recognise,             // read its image
    recogniseWithoutLayer, // read its image, the earlier text layer taken off
    keep,                  // text of its own: left as it is
    keepWithoutLayer,      // text of its own, and the earlier text layer taken off
};

// What the recognition does with a page: a page with text of its own (more
// letters than a usable text layer needs, an earlier text layer of ours not
// counted) is not read again, which could only give its text twice; any
// other page is read, and a new text layer replaces its earlier one. The
// meta is changed to stand for the page without that earlier layer.
PagePlan planPage(SmartPDFPageMeta &meta)
{
    if (meta.originalImage || !meta.originalPage)
        return PagePlan::recognise;
    const std::shared_ptr<SmartPDFPage> layerless = meta.originalPage->withoutTextLayer();
    QString ownText;
    if (layerless) {
        ownText = layerless->string();
        meta.originalPage = layerless;
        meta.originalPageHasText = !ownText.trimmed().isEmpty();
        meta.originalAnnotations = layerless->annotations();
    } else if (meta.originalPageHasText) {
        ownText = meta.originalPage->string();
    }
    if (letterCount(ownText) <= ImportOCR::kTextLayerLetters)
        return layerless ? PagePlan::recogniseWithoutLayer : PagePlan::recognise;
    return layerless ? PagePlan::keepWithoutLayer : PagePlan::keep;
}

// A page sent to the recogniser.
struct PageRead
{
    qsizetype index;
    SmartPDFPageMeta meta; // without the earlier text layer
    bool layerTakenOff;    // the page had one
};

} // namespace

QImage ImportOCR::withinBudget(const QImage &image)
{
    const qint64 pixels = qint64(image.width()) * image.height();
    if (pixels <= kPixelBudget || pixels <= 0)
        return image;
    const double scale = std::sqrt(double(kPixelBudget) / double(pixels));
    QImage smaller = image.scaled(qMax(1, int(image.width() * scale)), qMax(1, int(image.height() * scale)),
                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    smaller.setDotsPerMeterX(qMax(1, int(image.dotsPerMeterX() * scale)));
    smaller.setDotsPerMeterY(qMax(1, int(image.dotsPerMeterY() * scale)));
    return smaller;
}

std::optional<QByteArray> ImportOCR::recognizePDFText(const QByteArray &data, const Options &options)
{
    std::optional<RecognizedPDF> recognized = recognizePDF(data, options);
    if (!recognized)
        return std::nullopt;
    return std::move(recognized->pdf);
}

std::optional<ImportOCR::RecognizedPDF> ImportOCR::recognizePDF(const QByteArray &data, const Options &options)
{
    // The manager, its pages and the recognition stay on this thread.
    SmartPDFDocumentManagerGeneric manager;
    if (options.producer)
        manager.pdfProducer = *options.producer;
    if (data.startsWith("%PDF")) {
        if (!manager.load(data)) {
            log.warning(QStringLiteral("#import OCR: the PDF cannot be read"));
            return std::nullopt;
        }
        if (!options.producer)
            manager.pdfProducer = manager.pdfDoc()->producer();
    } else {
        const Result<QImage> image = readImage(data, SmartPDFPage::kMaxRenderPixels);
        if (!image) {
            log.warning(QStringLiteral("#import OCR: ") + image.error().message);
            return std::nullopt;
        }
        manager.insert(image.value(), -1, SmartPDFPageMeta());
        if (manager.pagesMeta().isEmpty())
            return std::nullopt;
    }

    // Each page goes to the pool as soon as its image is made, so the next
    // page is rendered while the first ones are recognised.
    const QList<SmartPDFPageMeta> metas = manager.pagesMeta();
    const qsizetype maxPages = qMax(0, options.maxPages);
    qsizetype examined = qBound(qsizetype(0), qsizetype(options.firstPage), metas.size());
    std::vector<PageJob> jobs;
    QList<PageRead> jobPages;
    qsizetype chosen = 0;
    int kept = 0;
    int layersOff = 0;
    for (; examined < metas.size() && chosen < maxPages; ++examined) {
        if (options.isCancelled && options.isCancelled())
            return std::nullopt;
        SmartPDFPageMeta meta = metas[examined];
        bool layerTakenOff = false;
        switch (planPage(meta)) {
        case PagePlan::keep:
            ++kept;
            continue;
        case PagePlan::keepWithoutLayer:
            ++kept;
            ++layersOff;
            manager.updatePage(meta, false, false);
            continue;
        case PagePlan::recogniseWithoutLayer:
            layerTakenOff = true;
            break;
        case PagePlan::recognise:
            break;
        }
        ++chosen;
        const std::optional<QImage> image = recognitionImage(meta);
        if (!image || image->isNull())
            continue;
        // As the recogniser reads it: gray as gray, colour as 8-bit RGB (a
        // transparent image as it is: the recogniser lays it on white).
        const QImage flat = image->format() == QImage::Format_Grayscale8 || image->format() == QImage::Format_RGB888
                                    || image->hasAlphaChannel()
                                ? *image
                                : image->convertToFormat(QImage::Format_RGB888);
        jobs.push_back(start(withinBudget(flat), options));
        jobPages.append({examined, std::move(meta), layerTakenOff});
    }
    if (kept > 0)
        log.info(QStringLiteral("#import OCR leaves %1 pages with text of their own unread, %2 earlier text layers taken off")
                     .arg(kept)
                     .arg(layersOff));
    if (chosen == 0 && layersOff == 0) {
        log.info(QStringLiteral("#import OCR: no page to recognise"));
        return std::nullopt;
    }
    Options counted = options;
    const qint64 skipped = (examined - qint64(jobs.size())) * 100;
    const qint64 total = qint64(metas.size()) * 100;
    counted.progress = [&](qint64 done, qint64) {
        if (options.progress)
            options.progress(done + skipped, total);
    };
    const QList<std::optional<SmartFoundPage>> found = collect(jobs, counted);
    if (found.size() != qsizetype(jobs.size()))
        return std::nullopt;
    if (layersOff == 0 && std::none_of(found.cbegin(), found.cend(), hasWords)) {
        log.warning(QStringLiteral("#import OCR found no text"));
        return std::nullopt;
    }
    // A page the recogniser found no words on stays as it was, an earlier
    // text layer included. A page with text of its own gets a layer of the
    // words it does not have: drawn over its own, they would be read twice.
    int changed = layersOff;
    qsizetype wordsOwned = 0;
    QSet<qsizetype> withOwnText;
    for (qsizetype job = 0; job < found.size(); ++job) {
        if (!hasWords(found[job]))
            continue;
        const PageRead &read = jobPages[job];
        SmartPDFPageMeta meta = read.meta;
        meta.syncTextRotation();
        SmartFoundPage layer = *found[job];
        if (meta.originalPage && !meta.originalImage && meta.originalPageHasText) {
            withOwnText.insert(read.index);
            const qsizetype recognised = layer.items->size();
            layer = LayerOverOwnText::withoutOwnWords(layer, *meta.originalPage, meta.textRotation);
            wordsOwned += recognised - layer.items->size();
        }
        // Every word its own and no earlier layer: nothing to change.
        if (layer.items->isEmpty() && !read.layerTakenOff)
            continue;
        meta.foundPage = layer.items->isEmpty() ? std::nullopt : std::optional(std::move(layer));
        manager.updatePage(meta, false, false);
        ++changed;
    }
    if (wordsOwned > 0)
        log.info(QStringLiteral("#import OCR leaves out %1 words the pages show as text of their own").arg(wordsOwned));
    if (changed == 0) {
        log.info(QStringLiteral("#import OCR: every word found is the pages' own text"));
        return std::nullopt;
    }
    std::optional<QByteArray> pdf = manager.documentData(false);
    if (!pdf)
        return std::nullopt;
    RecognizedPDF recognized{*std::move(pdf), {}};
    // A squeezed output is made of other pages than the manager's.
    const QList<SmartPDFPageMeta> written = manager.pagesMeta();
    if (std::none_of(written.cbegin(), written.cend(), [](const SmartPDFPageMeta &meta) { return bool(meta.squeeze); })) {
        const QList<std::shared_ptr<SmartPDFPage>> pages = manager.pdfDoc()->smartPages();
        for (qsizetype index = 0; index < pages.size(); ++index) {
            const SmartPDFPage &page = *pages.at(index);
            if (page.foundPage && page.textRotation % 360 == 0 && (!page.watermarkText || page.watermarkText->isEmpty())
                && !withOwnText.contains(index))
                recognized.textLayers.insert(int(index), *page.foundPage);
        }
    }
    return recognized;
}

} // namespace kelvara
