/*
 * Drops from a page's found words those that the page's own text already covers. Both sets of
 * boxes are brought into one space, user space with y up, and the runs the layer would draw are
 * measured against the page's words. Each run's item index then marks the entry that is left out.
 */
#include "core/pdf/LayerOverOwnText.h"

#include "core/pdf/DrawInvisibleText.h"
#include "core/pdf/SmartPDFPage.h"

#include <QList>
#include <QRectF>
#include <QTransform>

namespace kelvara::LayerOverOwnText {

SmartFoundPage withoutOwnWords(const SmartFoundPage &found, const SmartPDFPage &page, qint64 textRotation)
{
    if (!found.items || found.items->isEmpty())
        return found;
    const QRectF mediaBox = page.mediaBox();
    // The page's own words in user space (y up): a found box's top edge
    // stands the media box's height less its y.
    QList<QRectF> ownBoxes;
    const SmartFoundPage own = page.extractFoundWords();
    for (const SmartFoundItem &word : own.items.value_or(QList<SmartFoundItem>())) {
        const std::optional<QRectF> box = word.box ? word.box->rect() : std::nullopt;
        if (box && box->width() > 0 && box->height() > 0)
            ownBoxes.append(QRectF(box->x(), mediaBox.height() - box->y() - box->height(), box->width(), box->height()));
    }
    if (ownBoxes.isEmpty())
        return found;

    const QTransform turn = SmartPDFPage::textLayerTransform(mediaBox, textRotation);
    QList<bool> repeated(found.items->size(), false);
    for (const InvisibleTextRun &run : invisibleTextRuns(found, mediaBox, false)) {
        const QRectF drawn = turn.mapRect(run.box);
        double covered = 0;
        // Several own words can cover one run together: two of 30 × 10 inside a run of 100 × 10
        // give 600 of 1000, above the half. Boxes that do not meet intersect in a null rectangle
        // and add 0.
        for (const QRectF &box : std::as_const(ownBoxes)) {
            const QRectF common = drawn.intersected(box);
            covered += common.width() * common.height();
        }
        repeated[run.item] = covered >= kCovered * drawn.width() * drawn.height();
    }
    SmartFoundPage kept = found;
    kept.items->clear();
    for (qsizetype i = 0; i < found.items->size(); ++i) {
        if (!repeated.at(i))
            kept.items->append(found.items->at(i));
    }
    return kept;
}

} // namespace kelvara::LayerOverOwnText
