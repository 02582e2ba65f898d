#pragma once

#include "core/navigation/DocumentListRules.h"

#include <QDate>
#include <QStyledItemDelegate>

#include <functional>

namespace kelvara {

struct DocumentRow;

// The one cell of the document list ("ItemCell"): the contact's name, the
// amount, the date and title (a document without any of them shows when it
// was added instead), and the status marks (star, unconfirmed or
// duplicate, unpaid with its urgency and the days since the document's
// date) that documentRowMarks() chooses for the node the list shows.
//
// The marks' heights are counted from the cell's bottom edge (20 for one
// mark, 31 and 10 for two); here they are turned into distances from the
// top. The contact's label is 100 pixels narrower for a document in another
// currency than the library's, room for the currency code; a long contact
// is cut short ("…") at least kAmountGap pixels before the amount's text.
//
// Main thread only.
class MVDocumentTableCellView : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 50;
    static constexpr int kMarkSize = 12;
    static constexpr int kAmountGap = 8;

    struct Context
    {
        QString nodeUid;
        bool showPayment = false;
        QDate today;
    };

    explicit MVDocumentTableCellView(QObject *parent = nullptr);

    // Asked for every painted row.
    void setContextSource(std::function<Context()> source) { m_contextSource = std::move(source); }

    // The row's facts as the marks need them.
    static DocumentRowFacts factsOf(const DocumentRow &row, const Context &context);
    // Top-down y of a mark whose bottom-up origin is `y`, in a cell of `height`.
    static int topDownY(int y, int height) { return height - y - kMarkSize; }
    // The contact label's rectangle in a cell of `width` and `height`.
    static QRect contactLabelRect(int width, int height, bool defaultCurrency);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    std::function<Context()> m_contextSource;
};

} // namespace kelvara
