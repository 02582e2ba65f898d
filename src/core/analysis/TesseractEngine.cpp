/*
 * Drives Tesseract through the functions of TesseractLibrary and turns its iterators into lists of
 * lines. create() starts a handle and the destructor ends it, both under one process-wide mutex.
 * recognize() calls read() once or twice; read() sets mode, image and resolution, runs the
 * recognition under a monitor, and collects the words with readLines() before clearing.
 * layoutLines() takes the same steps but finds only symbol boxes, without reading text. All of
 * them work on the engine's single handle, so calls on one engine must not overlap.
 */
#include "core/analysis/TesseractEngine.h"

#include "core/analysis/TesseractLibrary.h"

#include <QByteArray>

#include <array>
#include <mutex>

namespace kelvara {

namespace {

// What Tesseract's monitor callbacks reach through their context pointer.
struct MonitorContext
{
    const TesseractLibrary &library;
    TesseractEngine::Monitor &monitor;
    // Kept apart from Tesseract's status so that read() can tell a requested stop from a failed
    // recognition.
    bool stopped = false;
};

// Tesseract calls this repeatedly while it recognises, and a return of true ends the work.
bool shouldCancelRecognition(void *context, int /*words*/)
{
    auto *monitorContext = static_cast<MonitorContext *>(context);
    // The first yes is final and the monitor is not asked again, so one that changes its mind
    // cannot have a partly read page returned as a complete one.
    if (!monitorContext->stopped)
        monitorContext->stopped = monitorContext->monitor.shouldStop();
    return monitorContext->stopped;
}

// This callback receives only the description, so the context is fetched back from the cancel
// pointer that read() stored in it.
bool reportRecognitionProgress(ETEXT_DESC *description, int, int, int, int)
{
    const TesseractLibrary &library = TesseractLibrary::shared();
    auto *monitorContext = static_cast<MonitorContext *>(library.monitorGetCancelThis(description));
    // Percent becomes a fraction from 0 to 1: 37 is reported as 0.37, and a value above 100 as 1.
    monitorContext->monitor.progressed(std::clamp(library.monitorGetProgress(description), 0, 100) / 100.0);
    return true;
}

// Some of the variables an engine is started with ("debug_file" among them)
// are Tesseract's process-wide parameters: engines starting or ending at once
// would write them from two threads.
std::mutex &startAndEndMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

Error tesseractError(TesseractError code, const QString &message)
{
    return Error::make(QStringLiteral("tesseract"), code, message);
}

Result<std::unique_ptr<TesseractEngine>> TesseractEngine::create(const Setup &setup)
{
    const TesseractLibrary &library = TesseractLibrary::shared();
    // Checked before any other library function is called.
    if (!library.isLoaded())
        return tesseractError(TesseractError::unavailable, library.loadError());
    // Held until every return below, so the clean-up after a failed start is covered as well.
    const std::lock_guard locker(startAndEndMutex());
    TessBaseAPI *api = library.baseApiCreate();
    // Tesseract writes its notes to stderr unless given a file for them.
    const QByteArray wordLists = setup.wordLists ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
    // Names and values are paired by position. Both arrays hold bare pointers, so the byte arrays
    // behind them must live until the init call returns.
    std::array<const char *, 3> names = {"debug_file", "load_system_dawg", "load_freq_dawg"};
    std::array<const char *, 3> values = {"/dev/null", wordLists.constData(), wordLists.constData()};
    const QByteArray languages = setup.languages.toUtf8();
    // The word lists are loaded during this call, so their two variables have to be passed here;
    // setting them on a started engine would come too late.
    const int status = library.baseApiInit(api, nullptr, languages.constData(), tesseract::OEM_DEFAULT, nullptr, 0,
                                           const_cast<char **>(names.data()), const_cast<char **>(values.data()),
                                           names.size(), 0);
    if (status != 0) {
        // No engine owns the handle yet, so it has to be released here.
        library.baseApiEnd(api);
        library.baseApiDelete(api);
        return tesseractError(TesseractError::languageNotLoaded,
                              QStringLiteral("Tesseract could not load the recognition data \"%1\"").arg(setup.languages));
    }
    // From here on the engine owns the handle, and its destructor releases it.
    return std::unique_ptr<TesseractEngine>(new TesseractEngine(setup, api));
}

TesseractEngine::~TesseractEngine()
{
    const TesseractLibrary &library = TesseractLibrary::shared();
    const std::lock_guard locker(startAndEndMutex());
    library.baseApiEnd(m_api);
    library.baseApiDelete(m_api);
}

namespace {

// The confidence of a reading, its lines' confidences weighted by their words.
double meanConfidence(const QList<TesseractEngine::Line> &lines)
{
    double sum = 0;
    qsizetype words = 0;
    for (const TesseractEngine::Line &line : lines) {
        sum += double(line.confidence) * double(line.words.size());
        words += line.words.size();
    }
    // Three words at 90 and one at 50 give (270 + 50) / 4 = 80, where a plain mean of the two
    // lines would give 70. A reading without words gets 0 and so loses to one with any confidence
    // above that.
    return words > 0 ? sum / double(words) : 0;
}

} // namespace

Result<QList<TesseractEngine::Line>> TesseractEngine::recognize(const QImage &gray, int ppi, const Options &options,
                                                                Monitor &monitor)
{
    Q_ASSERT_X(gray.format() == QImage::Format_Grayscale8, "TesseractEngine::recognize", "expects an 8-bit grey image");
    // A page is read as one block of lines, as a receipt is printed: the
    // automatic layout, and even the one-column layout, drop a right-aligned
    // column of amounts set apart from its labels. (The words keep their
    // boxes; the feature script finds rows and columns from those.) A page that reads badly that way may be turned; with
    // orientation detection it is read again with the automatic layout and
    // its orientation found, and the more confident reading is kept.
    Result<QList<Line>> upright = read(gray, ppi, Layout::blockOfLines, options, monitor);
    // A failed or stopped first reading is returned at once: a stop must not start a second
    // recognition, and the confidence can be taken only from a reading that succeeded.
    if (!options.detectOrientation || !upright || meanConfidence(upright.value()) >= kConfidentReading)
        return upright;
    Result<QList<Line>> turned = read(gray, ppi, Layout::automaticWithOrientation, options, monitor);
    // The first reading still stands when the second fails. Only a stop is passed on, so that the
    // caller learns its request was followed.
    if (!turned)
        return turned.error().code == int(TesseractError::stopped) ? turned : upright;
    // On a tie the upright reading is kept.
    return meanConfidence(turned.value()) > meanConfidence(upright.value()) ? turned : upright;
}

Result<QList<TesseractEngine::Line>> TesseractEngine::read(const QImage &image, int ppi, Layout layout,
                                                           const Options &options, Monitor &monitor)
{
    Q_ASSERT_X(image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_RGB888,
               "TesseractEngine::read", "expects an 8-bit grey or RGB image");
    TessPageSegMode pageSegmentation = tesseract::PSM_SINGLE_BLOCK;
    switch (layout) {
    case Layout::blockOfLines:
        pageSegmentation = tesseract::PSM_SINGLE_BLOCK;
        break;
    case Layout::automatic:
        pageSegmentation = tesseract::PSM_AUTO;
        break;
    case Layout::automaticWithOrientation:
        pageSegmentation = tesseract::PSM_AUTO_OSD;
        break;
    }
    const TesseractLibrary &library = TesseractLibrary::shared();
    library.keepOpenMPOnCallingThread();
    library.baseApiSetPageSegMode(m_api, pageSegmentation);
    // Variables stay set on the handle between pages, so this one is written both ways instead of
    // only when wanted.
    library.baseApiSetVariable(m_api, "tessedit_do_invert", options.retryInverted ? "1" : "0");
    // The line stride is passed because QImage pads lines to four bytes: ten RGB pixels take 30
    // bytes, but the next line starts after 32.
    library.baseApiSetImage(m_api, image.constBits(), image.width(), image.height(),
                            image.format() == QImage::Format_RGB888 ? 3 : 1, int(image.bytesPerLine()));
    // Has to follow the image, since the resolution applies to the image already set.
    library.baseApiSetSourceResolution(m_api, ppi);

    // Lives on this stack frame while Tesseract holds a pointer to it, which is sound because the
    // description is deleted before the function returns.
    MonitorContext context{library, monitor};
    ETEXT_DESC *description = library.monitorCreate();
    library.monitorSetCancelThis(description, &context);
    library.monitorSetCancelFunc(description, &shouldCancelRecognition);
    library.monitorSetProgressFunc(description, &reportRecognitionProgress);
    const int status = library.baseApiRecognize(m_api, description);
    library.monitorDelete(description);

    // The stop is tested first, since an interrupted recognition may end with either status, and
    // its words must not pass for a whole page.
    Result<QList<Line>> result = context.stopped ? tesseractError(TesseractError::stopped, QStringLiteral("Stopped"))
        : status != 0 ? tesseractError(TesseractError::recognitionFailed, QStringLiteral("Tesseract could not read the image"))
                      : Result<QList<Line>>(readLines());
    // Comes after readLines(), which needs the results this frees. The loaded recognition data
    // stays for the next page.
    library.baseApiClear(m_api);
    return result;
}

Result<QList<TesseractEngine::LayoutLine>> TesseractEngine::layoutLines(const QImage &gray, int ppi, bool detectOrientation)
{
    Q_ASSERT_X(gray.format() == QImage::Format_Grayscale8, "TesseractEngine::layoutLines", "expects an 8-bit grey image");
    const TesseractLibrary &library = TesseractLibrary::shared();
    library.keepOpenMPOnCallingThread();
    library.baseApiSetPageSegMode(m_api, detectOrientation ? tesseract::PSM_AUTO_OSD : tesseract::PSM_SINGLE_BLOCK);
    library.baseApiSetImage(m_api, gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    library.baseApiSetSourceResolution(m_api, ppi);
    TessPageIterator *iterator = library.baseApiAnalyseLayout(m_api);
    if (!iterator) {
        // No iterator is also the answer for a page without any text.
        library.baseApiClear(m_api);
        return QList<LayoutLine>();
    }
    QList<LayoutLine> lines;
    // Makes the first symbol open a line whatever the iterator says, so lines.last() below never
    // meets an empty list.
    bool lineStarts = true;
    do {
        if (lineStarts || library.pageIteratorIsAtBeginningOf(iterator, tesseract::RIL_TEXTLINE)) {
            TessOrientation orientation = tesseract::ORIENTATION_PAGE_UP;
            TessWritingDirection direction = tesseract::WRITING_DIRECTION_LEFT_TO_RIGHT;
            TessTextlineOrder order = tesseract::TEXTLINE_ORDER_TOP_TO_BOTTOM;
            float deskew = 0;
            library.pageIteratorOrientation(iterator, &orientation, &direction, &order, &deskew);
            // Tesseract names where the text's top points: to the right
            // wants a quarter turn counter-clockwise (three clockwise).
            lines.append(LayoutLine{{}, (4 - int(orientation)) % 4});
            lineStarts = false;
        }
        int left = 0, top = 0, right = 0, bottom = 0;
        // Tesseract gives edges and QRect wants a size: left 10 and right 25 make a box 15 wide.
        if (library.pageIteratorBoundingBox(iterator, tesseract::RIL_SYMBOL, &left, &top, &right, &bottom))
            lines.last().symbols.append(QRect(left, top, right - left, bottom - top));
    } while (library.pageIteratorNext(iterator, tesseract::RIL_SYMBOL));
    library.pageIteratorDelete(iterator);
    library.baseApiClear(m_api);
    // Drops lines for whose symbols no box was given.
    lines.removeIf([](const LayoutLine &line) { return line.symbols.isEmpty(); });
    return lines;
}

QList<TesseractEngine::Line> TesseractEngine::readLines()
{
    const TesseractLibrary &library = TesseractLibrary::shared();
    TessResultIterator *iterator = library.baseApiGetIterator(m_api);
    if (!iterator)
        return {};
    // This is a view of the result iterator, not a second one: it moves along with
    // resultIteratorNext() and must not be deleted separately.
    const TessPageIterator *page = library.resultIteratorPageIterator(iterator);
    QList<Line> lines;
    do {
        if (lines.isEmpty() || library.pageIteratorIsAtBeginningOf(page, tesseract::RIL_TEXTLINE)) {
            TessOrientation orientation = tesseract::ORIENTATION_PAGE_UP;
            TessWritingDirection direction = tesseract::WRITING_DIRECTION_LEFT_TO_RIGHT;
            TessTextlineOrder order = tesseract::TEXTLINE_ORDER_TOP_TO_BOTTOM;
            float deskew = 0;
            library.pageIteratorOrientation(const_cast<TessPageIterator *>(page), &orientation, &direction, &order,
                                            &deskew);
            // Clockwise quarter turns that bring the line upright: orientation 0 gives 0, 1 (top
            // to the right) gives 3, 2 gives 2 and 3 gives 1; the modulo turns the 4 of an upright
            // line into 0.
            lines.append(Line{{}, library.resultIteratorConfidence(iterator, tesseract::RIL_TEXTLINE),
                              (4 - int(orientation)) % 4});
        }
        const QString text = library.takeText(library.resultIteratorText(iterator, tesseract::RIL_WORD)).trimmed();
        int left = 0, top = 0, right = 0, bottom = 0;
        // A word needs both text and a box; one lacking either is skipped, though its line has
        // already been opened.
        if (!text.isEmpty() && library.pageIteratorBoundingBox(page, tesseract::RIL_WORD, &left, &top, &right, &bottom))
            lines.last().words.append(Word{text, QRect(left, top, right - left, bottom - top),
                                           library.resultIteratorConfidence(iterator, tesseract::RIL_WORD)});
    } while (library.resultIteratorNext(iterator, tesseract::RIL_WORD));
    library.resultIteratorDelete(iterator);
    // Empty lines are removed only after the loop, because until then words are appended to
    // whichever line is last.
    lines.removeIf([](const Line &line) { return line.words.isEmpty(); });
    return lines;
}

} // namespace kelvara
