/*
 * Builds the general tab as a column of sections whose controls are bound to the library's
 * records. The make functions create each control and use the helpers of LibrarySettingsForm,
 * which pair a write on a user's action with a closure that shows the stored value. The device
 * title goes to the local record, while the other controls bound here use the shared settings
 * record. The constructor adds the separate tag, Spotlight and reference folder views, then calls
 * refresh() to fill in the controls.
 */
#include "gui/settings/library/GeneralSettingsView.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/text/Localization.h"
#include "core/model/LocalSchema.h"
#include "core/model/Schema.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "gui/settings/library/AppHelp.h"
#include "gui/settings/library/ReferenceFoldersSettingsView.h"
#include "gui/settings/library/SpotlightSettingsSection.h"
#include "gui/settings/library/TagsSettingsView.h"
#include "gui/settings/library/TaxRatesSettingsView.h"
#include "gui/settings/library/TypedEditCommit.h"
#include "gui/ui/AppDocTypeSegmentedControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

namespace kelvara {
namespace {

using Choices = QList<std::pair<QString, QVariant>>;

// Builds the three choices from one key prefix: "s.contactAssignment" gives the keys
// "s.contactAssignmentOff", "s.contactAssignmentMostFrequent" and "s.contactAssignmentNewest". The
// numbers 0, 1 and 2 are the values written to the record, so they must not follow a change in the
// order of the entries.
Choices assignmentChoices(const QString &prefix)
{
    return {{lc(prefix + QStringLiteral("Off")), 0},
            {lc(prefix + QStringLiteral("MostFrequent")), 1},
            {lc(prefix + QStringLiteral("Newest")), 2}};
}

// The segment of the stored default document kind: anything but the
// income and document uids (a missing value included) is an expense.
DoctypeSegment doctypeOfUid(const std::optional<QString> &uid)
{
    // An empty optional compares unequal to both constants, so a missing uid falls through to
    // debit without being dereferenced.
    if (uid == QLatin1String(kDocumentKindDocumentUid))
        return DoctypeSegment::document;
    if (uid == QLatin1String(kDocumentKindIncomeUid))
        return DoctypeSegment::credit;
    return DoctypeSegment::debit;
}

// The reverse of doctypeOfUid() for the three known kinds. An unknown uid does not survive the
// round trip: it is shown as debit, and a click on that segment stores the expense uid. The final
// return also gives a result for a value outside the enum.
QString uidOfDoctype(DoctypeSegment segment)
{
    switch (segment) {
    case DoctypeSegment::credit:
        return QString::fromLatin1(kDocumentKindIncomeUid);
    case DoctypeSegment::document:
        return QString::fromLatin1(kDocumentKindDocumentUid);
    case DoctypeSegment::debit:
        break;
    }
    return QString::fromLatin1(kDocumentKindExpenseUid);
}

} // namespace

// Empty text counts as not set. A stored "CHF" is returned as it is; with nothing stored, a German
// locale gives "EUR", and a locale without a currency code gives "USD". The fallback is for
// display and is not written to the record.
QString librarySettingsCurrencyText(const std::optional<QString> &stored)
{
    if (stored && !stored->isEmpty())
        return *stored;
    const QString local = QLocale().currencySymbol(QLocale::CurrencyIsoCode);
    return local.isEmpty() ? QStringLiteral("USD") : local;
}

// `library` is copied into the base rather than moved, because the three views created below still
// need it. The order of the addWidget() calls is the order on screen.
GeneralSettingsView::GeneralSettingsView(std::shared_ptr<Library> library, QWidget *parent)
    : LibrarySettingsForm(library, parent)
{
    setObjectName(QStringLiteral("generalSettings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);
    layout->addWidget(makeGeneralSection());
    layout->addWidget(makeDocumentSection());
    layout->addWidget(makeFeatureSection());
    layout->addWidget(new TagsSettingsView(library, this));
    layout->addWidget(new SpotlightSettingsSection(library, this)); // hidden without an index controller
    layout->addWidget(new ReferenceFoldersSettingsView(library, this));
    // Comes last because it runs the closures that the make functions have registered; before them
    // there would be nothing to fill in.
    refresh();
}

QWidget *GeneralSettingsView::makeGeneralSection()
{
    auto *section = new AppHelpSection(lc(QStringLiteral("s.general")), helpPageURL(), false, this);

    auto *deviceTitle = new QLineEdit;
    deviceTitle->setObjectName(QStringLiteral("deviceTitle"));
    deviceTitle->setMinimumWidth(220);
    // The typed text goes to the local record, so the closure looks that record up when the edit
    // is committed and does nothing if it is gone by then.
    bindTypedText(deviceTitle, lc(QStringLiteral("s.deviceTitle")), [this](const QString &text) {
        // An emptied field stores empty text, never a missing value.
        if (LocalSchema *local = locals())
            local->setTitle(text);
    });
    // Ignores the settings record it is handed and reads the local one. It still depends on the
    // shared record being there, since refresh() runs no closure without it.
    onRefresh([this, deviceTitle](const SettingsSchema &) {
        const LocalSchema *local = locals();
        const QString shown = local ? local->title().value_or(QString()) : QString();
        // Setting equal text again would move the cursor, and setting it during an edit would
        // discard what the user has typed but not yet committed.
        if (deviceTitle->text() != shown && !TypedEditCommit::isEditing(deviceTitle))
            deviceTitle->setText(shown);
    });
    section->addRow(new AppHelpLabel(lc(QStringLiteral("s.deviceTitle")), QStringLiteral("deviceid"), deviceTitle));

    // The record holds a 16-bit number while the choices hold int, so the value is converted both
    // ways. Clicking the second segment passes 1, stores qint16(1), and the next refresh reads int
    // 1 and checks that segment again.
    SegmentedChoice *revisionSafety = bindSegments(
        lc(QStringLiteral("s.revisionSafetyMode")),
        {{lc(QStringLiteral("s.revisionSafetyModeOff")), 0}, {lc(QStringLiteral("s.revisionSafetyModeOn")), 1}},
        [](const SettingsSchema &s) { return QVariant(int(s.sRevisionSafetyMode())); },
        [](SettingsSchema &s, const QVariant &v) { s.setSRevisionSafetyMode(qint16(v.toInt())); });
    revisionSafety->setObjectName(QStringLiteral("revisionSafety"));
    section->addRow(
        new AppHelpLabel(lc(QStringLiteral("s.revisionSafetyMode")), QStringLiteral("revsafe"), revisionSafety));

    // The getter and setter are passed as member pointers, so they must belong to the same
    // property: one fills the box on refresh, the other stores the click.
    QCheckBox *duplicates = bindSwitch(lc(QStringLiteral("s.duplicateDetectionLabel")),
                                       &SettingsSchema::sDuplicateDetection, &SettingsSchema::setSDuplicateDetection);
    duplicates->setObjectName(QStringLiteral("duplicateDetection"));
    section->addRow(
        new AppHelpLabel(lc(QStringLiteral("s.duplicateDetectionLabel")), QStringLiteral("duplicate"), duplicates));

    QCheckBox *exchange = bindSwitch(lc(QStringLiteral("s.exchangeRateLabel")), &SettingsSchema::sExchangeRate,
                                     &SettingsSchema::setSExchangeRate);
    exchange->setObjectName(QStringLiteral("exchangeRate"));
    section->addRow(new AppHelpLabel(lc(QStringLiteral("s.exchangeRateLabel")), QStringLiteral("amount"), exchange));
    return section;
}

QWidget *GeneralSettingsView::makeDocumentSection()
{
    auto *section = new AppHelpSection(lc(QStringLiteral("s.documentSection")), helpPageURL(), false, this);

    auto *currency = new QLabel;
    currency->setObjectName(QStringLiteral("currency"));
    // The label gets a show closure and no write, which makes the currency read-only here while it
    // still follows changes to the record.
    onRefresh([currency](const SettingsSchema &s) { currency->setText(librarySettingsCurrencyText(s.sCurrency())); });
    section->addRow(new AppHelpLabel(lc(QStringLiteral("s.currencyLabel")), QStringLiteral("setcurrency"), currency));

    // Added without an AppHelpLabel, so the view fills the row by itself. library() already works
    // here because the base constructor has stored the weak pointer.
    section->addRow(new TaxRatesSettingsView(library()));

    auto *doctype = new AppDocTypeSegmentedControl;
    doctype->setObjectName(QStringLiteral("defaultDocType"));
    doctype->setSegments(doctypeSegments());
    connect(doctype, &AppDocTypeSegmentedControl::segmentSelected, this, [this](int id) {
        // The control reports a plain number; one that matches no segment ends here, before an
        // undoable edit is started.
        const std::optional<DoctypeSegment> segment = doctypeSegmentFromRawValue(id);
        if (!segment)
            return;
        editSettings(lc(QStringLiteral("s.defaultDocType")),
                     [&](SettingsSchema &s) { s.setSDefaultDoctype(uidOfDoctype(*segment)); });
    });
    onRefresh([doctype](const SettingsSchema &s) { doctype->setSelectedSegment(int(doctypeOfUid(s.sDefaultDoctype()))); });
    section->addRow(new AppHelpLabel(lc(QStringLiteral("s.defaultDocType")), QStringLiteral("setdocument"), doctype));
    return section;
}

QWidget *GeneralSettingsView::makeFeatureSection()
{
    auto *section = new AppHelpSection(lc(QStringLiteral("s.featureSection")), helpPageURL(), false, this);
    // Names the control, wraps it in a labelled row and appends it to the section. The control is
    // created and bound in the call's arguments, so the rows appear in the order of the calls
    // below.
    const auto row = [section](const char *labelKey, const char *anchor, const char *name, QWidget *control) {
        control->setObjectName(QLatin1String(name));
        section->addRow(new AppHelpLabel(lc(QLatin1String(labelKey)), QLatin1String(anchor), control));
    };
    // Uses the label's text as the name of the undoable edit too, so a switch's row and its undo
    // entry read the same.
    const auto toggle = [this](const char *labelKey, bool (SettingsSchema::*get)() const,
                               void (SettingsSchema::*set)(const bool &)) {
        return bindSwitch(lc(QLatin1String(labelKey)), get, set);
    };

    row("s.featureClassificationLabel", "classification", "featureClassification",
        toggle("s.featureClassificationLabel", &SettingsSchema::sFeatureClassification,
               &SettingsSchema::setSFeatureClassification));
    // Read and write go through the mx accessor pair rather than the record's own properties; the
    // int conversion gives the menu the same type as its 0, 1 and 2.
    row("s.contactAssignmentLabel", "classification", "contactAssignment",
        bindMenu(lc(QStringLiteral("s.contactAssignmentLabel")), assignmentChoices(QStringLiteral("s.contactAssignment")),
                 [](const SettingsSchema &s) { return QVariant(int(mxContactAssignment(s))); },
                 [](SettingsSchema &s, const QVariant &v) { setMxContactAssignment(s, v.toInt()); }));
    row("s.categoryAssignmentLabel", "classification", "categoryAssignment",
        bindMenu(lc(QStringLiteral("s.categoryAssignmentLabel")),
                 assignmentChoices(QStringLiteral("s.categoryAssignment")),
                 [](const SettingsSchema &s) { return QVariant(int(mxCategoryAssignment(s))); },
                 [](SettingsSchema &s, const QVariant &v) { setMxCategoryAssignment(s, v.toInt()); }));
    row("s.featureIdentifierLabel", "title", "featureIdentifier",
        toggle("s.featureIdentifierLabel", &SettingsSchema::sFeatureIdentifier, &SettingsSchema::setSFeatureIdentifier));
    row("s.featureCurrencyLabel", "setcurrency", "featureCurrency",
        toggle("s.featureCurrencyLabel", &SettingsSchema::sFeatureCurrency, &SettingsSchema::setSFeatureCurrency));
    // Offers 1 to 5, with the count itself as the stored value rather than the menu index: the
    // third entry stores 3, not 2. If the getter returned 7, findData() would give -1 and the menu
    // would show no selection.
    Choices pages;
    for (int count = 1; count <= 5; ++count)
        pages.append({lc(QString::number(count)), count});
    row("s.featurePagesLabel", "setfeaturerecognition", "featurePages",
        bindMenu(lc(QStringLiteral("s.featurePagesLabel")), pages,
                 [](const SettingsSchema &s) { return QVariant(int(mxFeaturePages(s))); },
                 [](SettingsSchema &s, const QVariant &v) { setMxFeaturePages(s, v.toInt()); }));
    // A Boolean shown as a two-entry menu. Choosing the second entry passes false to the setter,
    // and the next refresh finds false at index 1 and selects it again. The entries can be
    // reordered freely, since the lookup goes by value.
    row("s.featureDateFormatMDYLabel", "setfeaturerecognition", "featureDateFormat",
        bindMenu(lc(QStringLiteral("s.featureDateFormatMDYLabel")),
                 {{lc(QStringLiteral("s.featureDateFormatMDYOption")), true},
                  {lc(QStringLiteral("s.featureDateFormatDMYOption")), false}},
                 [](const SettingsSchema &s) { return QVariant(s.sFeatureDateFormatMDY()); },
                 [](SettingsSchema &s, const QVariant &v) { s.setSFeatureDateFormatMDY(v.toBool()); }));
    return section;
}

} // namespace kelvara
