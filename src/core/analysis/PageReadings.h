#pragma once

#include "core/analysis/TesseractEngine.h"

#include <QList>

namespace kelvara {

// Two readings of one page made into one: the page read as one block of
// lines, and read with Tesseract's automatic layout (what the `tesseract`
// command reads).
//
// Each reading loses what the other keeps. The block of lines keeps a
// receipt's right-aligned amounts, which the automatic layout drops as a
// column set apart from its labels; the automatic layout reads each column
// and block on its own, and reads what the block misreads on a long,
// crooked or smudged line ("24-01-18" as "24-01-19", "09/02/2018" as
// "0902/2018"). So a word that only one reading has is kept, and where both
// read words at the same place (their boxes overlap on one line) the
// automatic reading's are kept unless they drop a mark the block's have
// ("RM8 60" for "RM8.60"), cover clearly less of it (a dropped part: "11."
// for "11.05") or the block's are clearly more confident there (their
// confidences averaged over their characters); the block's likewise lose
// to the automatic reading's marks. The lines are the block's,
// in its order, a word of the automatic reading joining the line it lies
// in, or a line of its own where none does.
//
// Plain functions of their arguments: any thread.
namespace PageReadings {

// The lines of `block` and `automatic` as one reading.
QList<TesseractEngine::Line> combined(const QList<TesseractEngine::Line> &block,
                                      const QList<TesseractEngine::Line> &automatic);

// The confidence of a reading: its words' confidences averaged over their
// characters; 0 for no words.
double confidence(const QList<TesseractEngine::Line> &lines);

// Whether most words of a reading lie in blocks its orientation detection
// found turned.
bool readsTurned(const QList<TesseractEngine::Line> &lines);

} // namespace PageReadings

} // namespace kelvara
