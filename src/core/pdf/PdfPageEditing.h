#pragma once

#include <QString>

namespace kelvara {

class SmartPDFDocument;

// The page edits of the document viewer on a SmartPDFDocument. Each answers
// whether it changed the document; an index outside the allowed range, the
// only page of a document, or a bound that a move would cross changes
// nothing. Same threading as the document.
namespace PdfPageEditing {

// Turns the page by -90 (left) or +90 (right) degrees; four turns bring it
// back to its first rotation.
bool rotatePage(SmartPDFDocument &document, int index, bool left);
// Removes the page; never the last one left.
bool removePage(SmartPDFDocument &document, int index);
// Moves the page one place up (toward index 0) or down.
bool movePage(SmartPDFDocument &document, int index, bool up);
// Appends the pages of the file: all pages of a PDF (extension "pdf", any
// case) in order, else one page made of the image. A file that is neither
// a readable PDF nor a readable image appends nothing. Answers how many
// pages were appended.
int appendFile(SmartPDFDocument &document, const QString &path);

} // namespace PdfPageEditing

} // namespace kelvara
