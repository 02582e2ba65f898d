#pragma once

#include "core/foundation/types/Result.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara::PageOrientation {

// Decides by how many quarter turns a page must be turned to stand upright,
// from its text read in two ways: the direction of lines read with the
// page's orientation detection (line geometry), and, when that gives no
// clear answer, recognitions of the page under each of the four turns,
// keeping the turn that reads the most real words.

// The turn that makes the page upright.
enum class QuarterTurn { none = 0, clockwise = 1, upsideDown = 2, counterClockwise = 3 };
inline constexpr QuarterTurn allTurns[] = {QuarterTurn::none, QuarterTurn::clockwise, QuarterTurn::upsideDown, QuarterTurn::counterClockwise};
std::optional<QuarterTurn> quarterTurn(int rawValue);
// 0, −90, 180, 90 (negative: clockwise).
double degrees(QuarterTurn turn);

struct Options
{
    int measureSize = 900;
    double minimumAgreement = 0.8;
    int minimumCharactersPerLine = 3;
    int minimumCharacters = 12;
};

struct Measurement
{
    QuarterTurn turn = QuarterTurn::none;
    double agreement = 0;
    int charactersRead = 0;
    friend bool operator==(const Measurement &, const Measurement &) = default;
};

// A line found with the page's orientation detected: how many characters it
// holds and the direction it runs in, from `start` to `end` (pixels, y up).
struct ReadLine
{
    int characters = 0;
    QPointF start;
    QPointF end;
};

// The recognitions the measurements use; Tesseract by default.
class TextReader
{
public:
    virtual ~TextReader() = default;
    // The lines with their directions, the page's orientation detected
    // (the text need not be recognised for that).
    virtual Result<QList<ReadLine>> accurateLines(const QImage &image) = 0;
    // The text lines of the image read as if turned by `turn`.
    virtual Result<QStringList> fastLines(const QImage &image, QuarterTurn turn) = 0;

    static TextReader &shared();
};

std::optional<QImage> downscaled(const QImage &image, int maximumSide);
std::optional<Measurement> fromLineGeometry(const QImage &image, const Options &options = {}, TextReader &reader = TextReader::shared());
std::optional<Measurement> fromTrialOrientations(const QImage &image, const Options &options = {}, TextReader &reader = TextReader::shared());
std::optional<Measurement> measure(const QImage &image, const Options &options = {}, TextReader &reader = TextReader::shared());
// The image turned; the very same image for `none`.
std::optional<QImage> turned(const QImage &image, QuarterTurn turn);
QImage upright(const QImage &image, const Options &options = {}, TextReader &reader = TextReader::shared());

// Whether line geometry has been given up for this process (its
// recognition failed once).
bool accurateRecognitionUnavailable();
// For tests: forget that it failed.
void resetAccurateRecognitionForTesting();

// The one-time warm-up: reads a small probe page once per program path,
// remembered in the user default "mxPageOrientationPrepared".
void prepare(TextReader &reader = TextReader::shared());

} // namespace kelvara::PageOrientation
