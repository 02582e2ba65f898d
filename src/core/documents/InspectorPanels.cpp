/*
 * Decides which panels the inspector stacks for one document and gives each panel a printable
 * name. The list is built by appending in display order, so the sequence of the if statements is
 * the order on screen. Three things gate a panel: whether the document is a receipt, what the
 * settings record says, and the debug switch. Nothing is cached or changed here, so a caller has
 * to ask again once one of them changes.
 */
#include "core/documents/InspectorPanels.h"

#include "core/model/DocumentKinds.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsSchema.h"

namespace kelvara {

QString inspectorPanelName(InspectorPanel panel)
{
    // There is no default case, so a compiler can warn when a new enumerator has no name yet. The
    // return after the switch is reached only by a value outside the enumerators and gives a null
    // string.
    switch (panel) {
    case InspectorPanel::inOutDoc:
        return QStringLiteral("MVInfoInOutDoc");
    case InspectorPanel::reference:
        return QStringLiteral("InfoReference");
    case InspectorPanel::title:
        return QStringLiteral("MVInfoTitle");
    case InspectorPanel::date:
        return QStringLiteral("InfoDate");
    case InspectorPanel::gross:
        return QStringLiteral("MVInfoGross");
    case InspectorPanel::taxValues:
        return QStringLiteral("MVInfoTaxValues");
    case InspectorPanel::reverseCharge:
        return QStringLiteral("InfoReverseCharge");
    case InspectorPanel::contact:
        return QStringLiteral("MVInfoContact");
    case InspectorPanel::category:
        return QStringLiteral("MVInfoCategory");
    case InspectorPanel::tags:
        return QStringLiteral("MVInfoTags");
    case InspectorPanel::notes:
        return QStringLiteral("MVInfoNotes");
    case InspectorPanel::payment:
        return QStringLiteral("InfoPayment");
    case InspectorPanel::bank:
        return QStringLiteral("MVInfoBank");
    case InspectorPanel::id:
        return QStringLiteral("MVInfoID");
    case InspectorPanel::debug:
        return QStringLiteral("MVInfoDebug");
    }
    return {};
}

QList<InspectorPanel> inspectorPanels(const DocumentSchema &document, const SettingsSchema *settings, bool debug)
{
    const bool receipt = mxReadIsReceipt(document);
    // Calls the given flag getter on the settings. Without a record it answers false before
    // anything is dereferenced, so the panels that depend on it drop out.
    const auto shows = [settings](bool (SettingsSchema::*flag)() const) { return settings && (settings->*flag)(); };

    // For example, a receipt with only sShowTax and sShowNotes set, no sReverseCharge and debug
    // off gives inOutDoc, date, gross, taxValues, notes. The same settings on a document that is
    // no receipt give inOutDoc, date, notes.
    QList<InspectorPanel> panels{InspectorPanel::inOutDoc};
    if (shows(&SettingsSchema::sShowReference))
        panels.append(InspectorPanel::reference);
    if (shows(&SettingsSchema::sShowTitle))
        panels.append(InspectorPanel::title);
    panels.append(InspectorPanel::date);
    if (receipt)
        panels.append(InspectorPanel::gross);
    if (receipt && shows(&SettingsSchema::sShowTax))
        panels.append(InspectorPanel::taxValues);
    // sReverseCharge is an optional text and not a flag, so it cannot go through shows() and needs
    // its own null check first. Unset and empty count the same.
    if (receipt && settings && !settings->sReverseCharge().value_or(QString()).isEmpty())
        panels.append(InspectorPanel::reverseCharge);
    if (shows(&SettingsSchema::sShowContact))
        panels.append(InspectorPanel::contact);
    if (shows(&SettingsSchema::sShowCategory))
        panels.append(InspectorPanel::category);
    if (shows(&SettingsSchema::sShowTag))
        panels.append(InspectorPanel::tags);
    if (shows(&SettingsSchema::sShowNotes))
        panels.append(InspectorPanel::notes);
    if (receipt && shows(&SettingsSchema::sShowPayment))
        panels.append(InspectorPanel::payment);
    if (receipt && shows(&SettingsSchema::sShowBank))
        panels.append(InspectorPanel::bank);
    if (shows(&SettingsSchema::sShowID))
        panels.append(InspectorPanel::id);
    if (debug)
        panels.append(InspectorPanel::debug);
    return panels;
}

} // namespace kelvara
