#pragma once

#include "core/documents/MVFoundElement.h"
#include "core/foundation/decimal/Decimal.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace kelvara {

class DocumentSchema;

// The highlight colour of a found value's button (the view turns each into
// its colour).
enum class FoundValueColor {
    iban,
    vatId,
    tax,
    date,
    amount,
    ident,
};

// One button to lay over a page: the element it carries, its tint, its tool
// tip, whether it is framed (its value is already the document's), and the
// value's rectangle in page space (PDF points, origin at the bottom left of
// the page's media box, unrotated), as the feature script answers it.
struct FoundValueItem
{
    std::shared_ptr<MVFoundElement> element;
    FoundValueColor color = FoundValueColor::amount;
    QString toolTip;
    bool highlighted = false;
    QRectF pageBox;
};

// The document's values that decide the frames and tints, read once per
// render (on the thread that may read the document).
struct FoundValueDocumentValues
{
    std::optional<Decimal> gross;
    QList<Decimal> taxAmounts; // `tax`, then the amount of each tax line
    std::optional<qint64> date;
    std::optional<QString> iban;
    std::optional<QString> title;
    std::optional<QString> contactIban;
    std::optional<QString> contactVatId;

    static FoundValueDocumentValues of(const DocumentSchema &document);
};

// The amount a found number stands for: the decimal of the double's
// shortest round-trip digits, rounded half-even to cents (0.125 -> 0.12,
// 0.375 -> 0.38).
Decimal foundAmount(double value);

// The amount as the viewer shows it: "0.00" with the locale's decimal mark.
QString foundAmountText(const Decimal &amount);

// The buttons of one page from the script's answer ({"info": {"found":
// [{"type", "box": {"x","y","w","h"}, "value"}...]}}), in item order. Items
// of an unknown type, without a box of four numbers, or whose value is
// missing or of the wrong type are skipped one by one. `optionDown` tints an
// amount that matches nothing as a tax. Thread-safe.
QList<FoundValueItem> foundValueItems(const QVariantMap &answer, const FoundValueDocumentValues &values,
                                      bool optionDown);

} // namespace kelvara
