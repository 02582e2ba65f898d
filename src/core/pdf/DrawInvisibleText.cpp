/*
 * Places recognised text over a page so that it fills the boxes it was found in.
 * invisibleTextRuns() does the geometry and decides which items count; mxDrawInvisibleText() only
 * paints its runs, in their order, with coloured boxes beneath them when debugging. The small
 * functions at the top build found-content records from plain numbers and rectangles.
 */
#include "core/pdf/DrawInvisibleText.h"

#include "core/foundation/logging/MxLogger.h"

namespace kelvara {

SmartFoundSize foundSize(double width, double height)
{
    SmartFoundSize size;
    size.w = width;
    size.h = height;
    return size;
}

SmartFoundPage foundPage(const SmartFoundSize &size)
{
    SmartFoundPage page;
    page.size = size;
    return page;
}

// Flipping turns the lower edge into the upper one: on a page 800 high, y 100 and height 20 give
// 800 − 100 − 20 = 680. The same step on 680 gives 100 again.
SmartFoundBox foundBox(const QRectF &rect, std::optional<double> pageHeight, bool flip)
{
    SmartFoundBox box;
    box.x = rect.x();
    box.y = flip ? pageHeight.value_or(0) - rect.y() - rect.height() : rect.y();
    box.w = rect.width();
    box.h = rect.height();
    return box;
}

QList<InvisibleTextRun> invisibleTextRuns(const SmartFoundPage &found, const QRectF &pageRect, bool topLeftOrigin)
{
    QList<InvisibleTextRun> runs;
    if (!found.size || !found.size->w || !found.size->h || !found.items)
        return runs;
    const double foundWidth = *found.size->w;
    const double foundHeight = *found.size->h;
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(foundWidth > 0) || !(foundHeight > 0))
        return runs;
    const double sx = pageRect.width() / foundWidth;
    const double sy = pageRect.height() / foundHeight;
    for (qsizetype index = 0; index < found.items->size(); ++index) {
        const SmartFoundItem &item = found.items->at(index);
        if (!item.text || !item.box)
            continue;
        const std::optional<QRectF> box = item.box->rect();
        if (!box)
            continue;
        if (item.text->trimmed().isEmpty())
            continue;
        // For a found page 1000 × 2000 on a PDF page 500 × 1000 at the origin, a box with y 100
        // and height 40 flips to 1860, then scales by 0.5 to y 930 and height 20. Its baseline is
        // 930, the smaller y, as y points upwards.
        const double y = topLeftOrigin ? box->y() : foundHeight - box->y() - box->height();
        const QRectF r(pageRect.x() + box->x() * sx, pageRect.y() + y * sy, box->width() * sx, box->height() * sy);
        if (!(r.width() > 0) || !(r.height() > 0))
            continue;
        // The width the text takes unscaled at this size. If that is 200 and the box is 150 wide,
        // the run's horizontal scale is 0.75.
        const double textWidth = double(InvisibleTextFont::characterCount(*item.text)) * InvisibleTextFont::kAdvance
                                 / 1000 * r.height();
        // Guards the division by textWidth below.
        if (!(textWidth > 0))
            continue;
        // A top-left context has y downwards: the baseline is the box's
        // lower edge there as well, which is its larger y.
        const QPointF baseline(r.x(), topLeftOrigin ? r.bottom() : r.top());
        // The index is stored because skipped items make a run's position differ from its item's.
        runs.append({*item.text, r, baseline, r.height(), r.width() / textWidth, index});
    }
    return runs;
}

void mxDrawInvisibleText(const SmartFoundPage &found, const QRectF &pageRect, PdfCanvas &context, bool topLeftOrigin,
                         bool debug)
{
    // Repeats the checks of invisibleTextRuns() so that nothing is logged for a page that cannot
    // be drawn.
    if (!found.size || !found.size->w || !found.size->h || !found.items)
        return;
    if (!(*found.size->w > 0) || !(*found.size->h > 0))
        return;
    const QList<SmartFoundItem> &items = *found.items;
    log.debug(QStringLiteral("Draws %1 found items. debug = %2")
                  .arg(items.size())
                  .arg(debug ? QStringLiteral("true") : QStringLiteral("false")));
    if (items.isEmpty())
        return;

    double alpha = 0.1;
    // Counts all items, skipped ones included, so the opacity stays below 0.9: ten items give
    // steps of 0.08 and at most 0.82 for the last box.
    const double step = 0.8 / double(items.size());
    bool toggle = true;
    for (const InvisibleTextRun &run : invisibleTextRuns(found, pageRect, topLeftOrigin)) {
        if (debug) {
            // Filled before the text is shown, so the red letters lie on top.
            context.fillRect(run.box, QColor::fromRgbF(0, 1, toggle ? 0 : 1, float(alpha)));
            alpha += step;
            toggle = !toggle;
        }
        const std::optional<QColor> color = debug ? std::optional(QColor::fromRgbF(1, 0, 0, 0.5)) : std::nullopt;
        context.showInvisibleText(run.text, run.baseline, run.size, run.horizontalScale, color);
    }
}

} // namespace kelvara
