/*
 * Draws one document of the list as a single cell. The style paints the background and selection
 * first, then the text lines and the marks at the left edge go over it. Each paint reads the row
 * through the model's kRowRole and asks the context source for the current settings. factsOf()
 * reduces both to plain facts, from which documentRowMarks() decides the marks and where they
 * stand. The delegate keeps no state about a row between paints.
 */
#include "gui/list/MVDocumentTableCellView.h"

#include "core/models/DocumentListModel.h"
#include "gui/ui/ApplicationImages.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace kelvara {

MVDocumentTableCellView::MVDocumentTableCellView(QObject *parent) : QStyledItemDelegate(parent) {}

// Dates are whole numbers read as year, month, day: 20240315 gives 2024, 20240315 / 100 % 100 = 3
// and 20240315 % 100 = 15. The day count is positive for a date before today.
DocumentRowFacts MVDocumentTableCellView::factsOf(const DocumentRow &row, const Context &context)
{
    DocumentRowFacts facts;
    facts.star = row.star;
    facts.confirmed = row.confirmed;
    facts.duplicateStatus = row.statusCode == 333;
    facts.hasDoctype = row.hasDoctype;
    facts.hasPaymentDate = row.paymentDate.has_value();
    facts.showPayment = context.showPayment;
    // Without a date, or without a valid today, daysSinceDate keeps its default.
    if (row.date && *row.date > 0 && context.today.isValid()) {
        const QDate day(int(*row.date / 10000), int(*row.date / 100 % 100), int(*row.date % 100));
        // Digits that form no real day, such as month 13, count as 0 days.
        facts.daysSinceDate = day.isValid() ? day.daysTo(context.today) : 0;
    }
    return facts;
}

// In a cell 280 wide the label starts at 28 and is 240 wide, or 140 when the currency has to be
// shown too. Its bottom edge stays 9 above the cell's.
QRect MVDocumentTableCellView::contactLabelRect(int width, int height, bool defaultCurrency)
{
    const int labelHeight = 17;
    return QRect(28, height - 9 - labelHeight, width - (defaultCurrency ? 40 : 140), labelHeight);
}

void MVDocumentTableCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    QStyleOptionViewItem base(option);
    initStyleOption(&base, index);
    // Must follow initStyleOption(), which fills in the model's display text; otherwise the style
    // would draw that text beneath ours.
    base.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const auto *row = static_cast<const DocumentRow *>(index.data(DocumentListModel::kRowRole).value<const void *>());
    // Leaves before save(), so save() and restore() stay paired; such a row shows only its
    // background.
    if (!row || row->uid.isEmpty())
        return;
    const Context context = m_contextSource ? m_contextSource() : Context{};
    const DocumentRowMarks marks = documentRowMarks(factsOf(*row, context), context.nodeUid);

    const QRect cell = option.rect;
    const int height = cell.height();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    // From here on coordinates are relative to the cell, until restore().
    painter->translate(cell.topLeft());

    // Contact (else title) on the lower line, date and title above it.
    QFont font = option.font;
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(option.palette.color(textRole));
    const QRect contactRect = contactLabelRect(cell.width(), height, row->defaultCurrency);
    // The amount, with the currency when it is not the library's, stands
    // right on the same line; the contact is cut short before it.
    const QString amount = row->defaultCurrency ? row->gross : row->gross + u' ' + row->currencyCode;
    const QRect amountRect(cell.width() - 140, contactRect.top(), 132, contactRect.height());
    // Measured in the plain font, since the amount is drawn after the bold one is put back.
    const int amountWidth = QFontMetrics(option.font, painter->device()).horizontalAdvance(amount);
    // right() is the last pixel inside, hence the + 1: 280 wide, the rectangle ends at 272, so an
    // amount 60 wide starts at 212.
    const int amountLeft = amountRect.right() + 1 - amountWidth;
    QRect contactTextRect = contactRect;
    if (!amount.isEmpty())
        contactTextRect.setRight(std::min(contactRect.right(), amountLeft - 1 - kAmountGap));
    const QString contact = row->contactTitle.isEmpty() ? row->title : row->contactTitle;
    // A long amount in a narrow cell can leave no room at all for the contact.
    if (contactTextRect.width() > 0) {
        painter->drawText(contactTextRect, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(contact, Qt::ElideRight, contactTextRect.width()));
    }
    painter->setFont(option.font);
    QString upper;
    if (row->date && *row->date > 0) {
        const QDate day(int(*row->date / 10000), int(*row->date / 100 % 100), int(*row->date % 100));
        upper = QLocale().toString(day, QLocale::ShortFormat);
    } else if (contact.isEmpty() && row->dateCreated.isValid()) {
        // A document nothing was found on yet (a scan while its text is
        // recognised): when it was added, rather than an empty row.
        const QDateTime added = row->dateCreated.toLocalTime();
        upper = QLocale().toString(added.date(), QLocale::ShortFormat) + u' ' + QLocale().toString(added.time(), QLocale::ShortFormat);
    }
    // The title is added only if it isn't already standing in as the contact.
    if (!row->title.isEmpty() && row->title != contact)
        upper += (upper.isEmpty() ? QString() : QStringLiteral("  ")) + row->title;
    const QRect upperRect(28, 6, cell.width() - 40, 16);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(upperRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(upper, Qt::ElideRight, upperRect.width()));
    painter->setPen(option.palette.color(textRole));
    painter->drawText(amountRect, Qt::AlignRight | Qt::AlignVCenter, amount);

    auto drawMark = [&](const QString &name, int y) {
        // Asked for at the device's pixel ratio, so the mark stays sharp on high-density screens.
        const QImage image = applicationImage(name, QSize(kMarkSize, kMarkSize), painter->device()->devicePixelRatioF());
        painter->drawImage(QRect(8, topDownY(y, height), kMarkSize, kMarkSize), image);
    };
    if (marks.starVisible)
        drawMark(QStringLiteral("ListStar"), marks.starY);
    if (marks.statusVisible)
        drawMark(marks.statusImage, marks.statusY);
    if (marks.unpaidVisible)
        drawMark(marks.unpaidImage, marks.unpaidY);
    if (marks.dueDays) {
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.8);
        painter->setFont(small);
        // Placed by unpaidY, directly beneath the spot of the unpaid mark.
        painter->drawText(QRect(2, topDownY(marks.unpaidY, height) + kMarkSize, 24, 12), Qt::AlignCenter,
                          QString::number(*marks.dueDays));
    }
    painter->restore();
}

// Every row has the same height, whatever its content.
QSize MVDocumentTableCellView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index)
    return QSize(option.rect.width(), kRowHeight);
}

} // namespace kelvara
