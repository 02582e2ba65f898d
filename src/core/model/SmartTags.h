#pragma once

#include <QString>

namespace kelvara {

class Context;
class TagSchema;

// The automatic tags whose uids the shared settings record keeps, in this
// order: the tag of e-invoices ("e-invoice", `sTagEInvoice`), of imports from
// the invoicing application ("GrandTotal", `sTagGrandTotal`) and of
// transactions pasted from the banking application ("MoneyMoney",
// `sTagMoneyMoney`).
enum class ProjectionSmartTag { eInvoice, grandTotal, moneyMoney };

// The tag's title ("e-invoice", "GrandTotal", "MoneyMoney").
QString smartTagTitle(ProjectionSmartTag kind);
// The SettingsSchema attribute holding the tag's uid.
QString smartTagSettingsKey(ProjectionSmartTag kind);

// `mxSmartTag(_:)`: the automatic tag as `moc` sees it.
//  - nothing when the context has no store or tears down;
//  - nothing when the settings attribute holds the empty text (switched off:
//    no tag is looked up or made);
//  - the tag the attribute names when it is an active (not soft-deleted) tag;
//  - otherwise (attribute absent, or naming no active tag) the tag of the
//    kind's title, found or created through mxGetOrCreateTagUID(), whose uid
//    is then stored in the attribute and the context saved.
// Any thread; runs inside the context's perform.
TagSchema *mxSmartTag(Context *moc, ProjectionSmartTag kind);

} // namespace kelvara
