#pragma once

#include <QList>
#include <QString>

namespace kelvara {

class DocumentSchema;
class SettingsSchema;

// The panels of the inspector, in the order the inspector stacks them.
enum class InspectorPanel {
    inOutDoc,      // MVInfoInOutDoc: expense, income or plain document
    reference,     // InfoReference
    title,         // MVInfoTitle
    date,          // InfoDate
    gross,         // MVInfoGross (receipts)
    taxValues,     // MVInfoTaxValues (receipts)
    reverseCharge, // InfoReverseCharge (receipts with a reverse-charge tag)
    contact,       // MVInfoContact
    category,      // MVInfoCategory
    tags,          // MVInfoTags
    notes,         // MVInfoNotes
    payment,       // InfoPayment (receipts)
    bank,          // MVInfoBank (receipts)
    id,            // MVInfoID
    debug,         // MVInfoDebug (the "Debug" user default)
};

// The class name of the panel ("MVInfoTitle", ...), for logs and tests.
QString inspectorPanelName(InspectorPanel panel);

// The panels a document gets: the kind switch and the date always; the
// gross for a receipt (no `doctype`); the others as the settings' display
// flags say (taxes, reverse charge, payment and bank only for a receipt,
// reverse charge only while `sReverseCharge` names a tag); the debug panel
// in debug mode. Without a settings record: kind switch, date, gross for a
// receipt, debug in debug mode.
//
// A pure function of its arguments; run it where the records may be read.
QList<InspectorPanel> inspectorPanels(const DocumentSchema &document, const SettingsSchema *settings, bool debug);

} // namespace kelvara
