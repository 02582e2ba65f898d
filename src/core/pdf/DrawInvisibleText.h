#pragma once

#include "core/pdf/FoundContent.h"
#include "core/pdf/PdfCanvas.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace kelvara {

// Conversions between found-content records and page geometry.
// A found size with w = width and h = height.
SmartFoundSize foundSize(double width, double height);
// A found page with that size and no items, fonts or dpi.
SmartFoundPage foundPage(const SmartFoundSize &size);
// x, w and h from the rectangle; y = pageHeight − y − height with `flip`
// (an absent page height counts as 0), else the rectangle's y.
SmartFoundBox foundBox(const QRectF &rect, std::optional<double> pageHeight, bool flip);

// One item as mxDrawInvisibleText draws it: its text at `size` from
// `baseline`, scaled horizontally by `horizontalScale`, each character
// filling a cell of InvisibleTextFont::kAdvance thousandths of the size
// (before the scale) from the baseline up to the size; `box` is the item's
// box on the page; `item` its index in the found page's items.
struct InvisibleTextRun
{
    QString text;
    QRectF box;
    QPointF baseline;
    double size = 0;
    double horizontalScale = 0;
    qsizetype item = -1;
};

// The items of a found page that mxDrawInvisibleText draws, where it draws
// them, in drawing order (see there for the arguments and what is skipped).
QList<InvisibleTextRun> invisibleTextRuns(const SmartFoundPage &foundPage, const QRectF &pageRect, bool topLeftOrigin);

// Draws the items of a found page as invisible text, each stretched to the
// box it was found in, so that the page looks unchanged but its text can be
// selected, searched and copied (see InvisibleTextFont).
//
// Found boxes (top-left origin, the found page's own unit) are scaled by
// pageRect's size ÷ the found size; with topLeftOrigin false (a PDF page,
// y upwards) they are flipped first. They are placed relative to pageRect's
// origin, so a page whose box does not start at (0, 0) gets its text where
// it was found. Each item's text is drawn at the size of its box's height,
// from the box's bottom left, scaled horizontally to the box's width.
//
// Nothing is drawn (and nothing logged) without a positive size or an item
// list; otherwise the debug line "Draws <n> found items. debug = <debug>".
// Items without text or a complete box, or whose text is only white space,
// are skipped. With `debug` the layer is visible: each drawn item's box is
// filled green and cyan in turn with an opacity rising from 0.1 by 0.8 ÷ the
// number of items, and the text is red at opacity 0.5.
void mxDrawInvisibleText(const SmartFoundPage &foundPage, const QRectF &pageRect, PdfCanvas &context,
                         bool topLeftOrigin, bool debug);

} // namespace kelvara
