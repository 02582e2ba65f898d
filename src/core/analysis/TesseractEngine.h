#pragma once

#include "core/foundation/types/Result.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace kelvara {

// The errors of Tesseract itself, domain "tesseract".
enum class TesseractError {
    unavailable = 1,       // libtesseract cannot be loaded
    languageNotLoaded = 2, // the recognition data of a language is missing or unreadable
    recognitionFailed = 3, // Tesseract gave up on the image
    stopped = 4,           // the monitor asked to stop
};

Error tesseractError(TesseractError code, const QString &message);

// One Tesseract recognition engine (a TessBaseAPI), started for a set of
// languages with or without their word lists; it recognises one image at a
// time and is reused for the next. Starting an engine reads the language
// data (tens of milliseconds), so engines are kept in a pool
// (TesseractEnginePool).
//
// The word lists are the dictionaries that steer Tesseract towards words of
// the language: what language correction means here.
//
// Owned by one thread at a time (the pool hands it to one recognition).
class TesseractEngine
{
public:
    // What an engine is started with; engines of equal setups are
    // interchangeable.
    struct Setup
    {
        QString languages; // tessdata names joined by "+": "eng", "deu+eng"
        bool wordLists = false;

        friend bool operator==(const Setup &, const Setup &) = default;
    };

    // A word found, with its box in the image's pixels (top-left origin) and
    // its confidence (0 ... 100, as Tesseract gives it).
    struct Word
    {
        QString text;
        QRect box;
        float confidence = 0;
    };

    // The words of one text line, in reading order, the line's confidence
    // (0 ... 100, as Tesseract gives it) and the quarter turns clockwise
    // that make its block upright (0 ... 3; not 0 only where the page's
    // orientation was detected and found turned).
    struct Line
    {
        QList<Word> words;
        float confidence = 0;
        int uprightTurn = 0;
    };

    // How a reading finds the lines of a page.
    enum class Layout {
        // The page as one block of lines, as a receipt is printed: nothing
        // set apart from its labels is dropped.
        blockOfLines,
        // Tesseract's own layout analysis, as the `tesseract` command reads
        // a page: columns and blocks found first, each read on its own.
        automatic,
        // The automatic layout after the page's orientation is detected.
        automaticWithOrientation,
    };

    // A text line found by the layout analysis alone, nothing recognised:
    // the boxes of its symbols (connected shapes, about one per character)
    // in reading order, in the image's pixels (top-left origin), and the
    // quarter turns clockwise that make its block upright (0 ... 3).
    struct LayoutLine
    {
        QList<QRect> symbols;
        int uprightTurn = 0;
    };

    struct Options
    {
        // recognize(): a page that reads with little confidence as upright
        // is read again with its orientation found (Tesseract's "osd" data),
        // and the more confident reading kept; otherwise the text is read as
        // upright. (read() reads with the layout it is given.)
        bool detectOrientation = false;
        // Reads doubtful lines a second time as light text on dark ground.
        bool retryInverted = true;
    };

    // Asked while words are recognised (not during the layout analysis that
    // comes first), from the recognising thread.
    class Monitor
    {
    public:
        virtual bool shouldStop() = 0;
        virtual void progressed(double fraction) = 0; // 0 ... 1

    protected:
        ~Monitor() = default;
    };

    // An engine for the setup; TesseractError::unavailable or
    // languageNotLoaded when it cannot start.
    static Result<std::unique_ptr<TesseractEngine>> create(const Setup &setup);
    ~TesseractEngine();
    Q_DISABLE_COPY_MOVE(TesseractEngine)

    const Setup &setup() const { return m_setup; }

    // Below this mean confidence (0 ... 100) an upright reading is doubted.
    static constexpr double kConfidentReading = 60;

    // The text lines of an 8-bit grey image whose resolution is `ppi`
    // pixels per inch, read as one block of lines. TesseractError::stopped when the monitor stopped it,
    // recognitionFailed when Tesseract failed. An image without text gives
    // no lines.
    Result<QList<Line>> recognize(const QImage &gray, int ppi, const Options &options, Monitor &monitor);

    // One reading of an 8-bit grey or RGB (Format_RGB888) image with the
    // layout `layout`; errors as recognize(). A `ppi` of 0 leaves the
    // resolution to Tesseract, which estimates it from the size of the text.
    Result<QList<Line>> read(const QImage &image, int ppi, Layout layout, const Options &options, Monitor &monitor);

    // The text lines of an 8-bit grey image as the layout analysis finds
    // them, a fraction of the cost of recognising their text. With
    // `detectOrientation` the page's orientation is detected first
    // (Tesseract's "osd" data) and its blocks found; without, the page is
    // taken as one upright block of lines, the cheapest analysis. recognitionFailed when the analysis failed;
    // an image without text gives no lines.
    Result<QList<LayoutLine>> layoutLines(const QImage &gray, int ppi, bool detectOrientation);

private:
    TesseractEngine(const Setup &setup, tesseract::TessBaseAPI *api) : m_setup(setup), m_api(api) {}
    QList<Line> readLines();

    Setup m_setup;
    tesseract::TessBaseAPI *m_api;
};

} // namespace kelvara
