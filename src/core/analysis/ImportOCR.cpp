#include "core/analysis/ImportOCR.h"

#include "core/analysis/mxVisionOCR.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/pdf/ScannedPagesPdf.h"
#include "core/pdf/SmartPDFDocument.h"
#include "core/pdf/SmartPDFPage.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>

#include <cmath>
#include <future>
#include <vector>

namespace kelvara {

namespace {

constexpr double kInchesPerMetre = 39.3700787;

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

QImage ImportOCR::pageImage(QPdfDocument &document, int page)
{
    const QSizeF points = document.pagePointSize(page);
    if (points.isEmpty())
        return {};
    double scale = kDotsPerInch / 72.0;
    const double pixels = points.width() * scale * points.height() * scale;
    if (pixels > double(kPixelBudget))
        scale *= std::sqrt(double(kPixelBudget) / pixels);
    const QSize size(qMax(1, int(std::lround(points.width() * scale))), qMax(1, int(std::lround(points.height() * scale))));
    const QImage rendered = document.render(page, size);
    if (rendered.isNull())
        return {};
    QImage ground(size, QImage::Format_RGB32);
    ground.fill(Qt::white);
    {
        QPainter painter(&ground);
        painter.drawImage(0, 0, rendered);
    }
    // The nominal size (pixels at this resolution) is the page in points.
    const int dotsPerMetre = int(std::lround(size.width() / points.width() * 72.0 * kInchesPerMetre));
    ground.setDotsPerMeterX(dotsPerMetre);
    ground.setDotsPerMeterY(int(std::lround(size.height() / points.height() * 72.0 * kInchesPerMetre)));
    return ground;
}

std::optional<QByteArray> ImportOCR::recognizePDFText(const QByteArray &data, const Options &options)
{
    QByteArray pdfBytes;
    QList<QImage> images;
    if (data.startsWith("%PDF")) {
        pdfBytes = data;
        QByteArray bytes = data;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        if (document.status() != QPdfDocument::Status::Ready) {
            log.warning(QStringLiteral("#import OCR: the PDF cannot be read"));
            return std::nullopt;
        }
        const int pages = qMin(document.pageCount(), qMax(0, options.maxPages));
        for (int page = 0; page < pages; ++page)
            images.append(pageImage(document, page));
    } else {
        const QImage image = QImage::fromData(data);
        if (image.isNull())
            return std::nullopt;
        std::optional<QByteArray> page = ScannedPagesPdf::build({data});
        if (!page)
            return std::nullopt;
        pdfBytes = *page;
        images.append(withinBudget(image.convertToFormat(QImage::Format_RGB32)));
    }

    // Every page goes to the pool at once; the pool runs one per core.
    std::vector<PageJob> jobs;
    for (const QImage &image : std::as_const(images)) {
        if (options.isCancelled && options.isCancelled())
            return std::nullopt;
        jobs.push_back(start(image, options));
    }
    const QList<std::optional<SmartFoundPage>> found = collect(jobs, options);
    if (found.size() != images.size())
        return std::nullopt;
    if (std::none_of(found.cbegin(), found.cend(), hasWords)) {
        log.warning(QStringLiteral("#import OCR found no text"));
        return std::nullopt;
    }

    const std::shared_ptr<SmartPDFDocument> document = SmartPDFDocument::fromData(pdfBytes);
    if (!document)
        return std::nullopt;
    for (int index = 0; index < found.size() && index < document->pageCount(); ++index) {
        if (!hasWords(found[index]))
            continue;
        SmartFoundPage page = *found[index];
        document->smartPage(index)->foundPage = std::move(page);
    }
    if (options.producer)
        document->setProducer(*options.producer);
    return document->dataRepresentation();
}

} // namespace kelvara
