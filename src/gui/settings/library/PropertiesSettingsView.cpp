/*
 * Builds a form whose controls are each tied to the library's SettingsSchema by a getter and a
 * setter. The constructor hands these pairs to the bind functions of the LibrarySettingsForm base,
 * adds the controls to two sections and calls refresh() once all are bound. The first section
 * holds the date and period settings, the second a table-driven list of switches. Nothing is
 * stored in this class itself.
 */
#include "gui/settings/library/PropertiesSettingsView.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/text/Localization.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "gui/settings/library/AppHelp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvara {
namespace {

using Choices = QList<std::pair<QString, QVariant>>;

// Makes a menu from 1 up to and including last, with the digits as text and the int as value:
// numbers(12) gives the twelve entries "1" to "12". A last below 1 gives an empty list.
Choices numbers(int last)
{
    Choices choices;
    for (int number = 1; number <= last; ++number)
        choices.append({QString::number(number), number});
    return choices;
}

} // namespace

PropertiesSettingsView::PropertiesSettingsView(std::shared_ptr<Library> library, QWidget *parent)
    : LibrarySettingsForm(std::move(library), parent)
{
    setObjectName(QStringLiteral("propertiesSettings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);

    auto *journal = new AppHelpSection(lc(QStringLiteral("s.journalSection")), helpPageURL(), false, this);
    // The two segments stand for one bool: true is the payment date, false the document date.
    SegmentedChoice *significant = bindSegments(
        lc(QStringLiteral("s.dateSignificant")),
        {{lc(QStringLiteral("s.dateDocument")), false}, {lc(QStringLiteral("s.datePayment")), true}},
        [](const SettingsSchema &s) { return QVariant(s.sPaymentDateSignificant()); },
        [](SettingsSchema &s, const QVariant &v) { s.setSPaymentDateSignificant(v.toBool()); });
    significant->setObjectName(QStringLiteral("dateSignificant"));
    journal->addRow(new AppHelpLabel(lc(QStringLiteral("s.dateSignificant")), QStringLiteral("setsigdate"), significant));

    // The number beside each text is what the setter receives, so choosing Quarter passes 3 to
    // setMxJournal(). The order of the menu can change freely, but a changed number would no
    // longer fit values already stored. The getter casts to int to give the same type as the
    // choices.
    QComboBox *period = bindMenu(lc(QStringLiteral("s.journalLabel")),
                                 {{lc(QStringLiteral("Month")), 1},
                                  {lc(QStringLiteral("Quarter")), 3},
                                  {lc(QStringLiteral("Trimester")), 4},
                                  {lc(QStringLiteral("Semester")), 6},
                                  {lc(QStringLiteral("s.journalPerWeek")), 52}},
                                 [](const SettingsSchema &s) { return QVariant(int(mxJournal(s))); },
                                 [](SettingsSchema &s, const QVariant &v) { setMxJournal(s, v.toInt()); });
    period->setObjectName(QStringLiteral("journal"));
    journal->addRow(new AppHelpLabel(lc(QStringLiteral("s.journalLabel")), QStringLiteral("setjournal"), period));

    // Day and month are two separate settings that share one row and one help label, so they sit
    // together in a plain widget without margins.
    auto *year = new QWidget;
    auto *yearRow = new QHBoxLayout(year);
    yearRow->setContentsMargins(0, 0, 0, 0);
    QComboBox *day = bindMenu(lc(QStringLiteral("s.financialYearDay")), numbers(31),
                              [](const SettingsSchema &s) { return QVariant(int(mxFinancialYearDay(s))); },
                              [](SettingsSchema &s, const QVariant &v) { setMxFinancialYearDay(s, v.toInt()); });
    day->setObjectName(QStringLiteral("financialYearDay"));
    // The visible captions are separate labels beside the menus, so each menu is given its name
    // for screen readers here.
    day->setAccessibleName(lc(QStringLiteral("s.financialYearDay")));
    QComboBox *month = bindMenu(lc(QStringLiteral("s.financialYearMonth")), numbers(12),
                                [](const SettingsSchema &s) { return QVariant(int(mxFinancialYearMonth(s))); },
                                [](SettingsSchema &s, const QVariant &v) { setMxFinancialYearMonth(s, v.toInt()); });
    month->setObjectName(QStringLiteral("financialYearMonth"));
    month->setAccessibleName(lc(QStringLiteral("s.financialYearMonth")));
    yearRow->addWidget(new QLabel(lc(QStringLiteral("s.financialYearDay"))));
    yearRow->addWidget(day);
    yearRow->addWidget(new QLabel(lc(QStringLiteral("s.financialYearMonth"))));
    yearRow->addWidget(month);
    journal->addRow(new AppHelpLabel(lc(QStringLiteral("s.financialYearLabel")), QStringLiteral("setfiscalyear"), year));
    layout->addWidget(journal);

    auto *shown = new AppHelpSection(lc(QStringLiteral("s.props")), helpURL(QStringLiteral("setview")), true, this);
    // Each row ties a key to the getter and setter of one switch, as pointers to members, so a
    // further switch needs only a further row. The setter type takes const bool & because the
    // pointer type must match the schema's methods exactly.
    const struct {
        const char *key;
        bool (SettingsSchema::*get)() const;
        void (SettingsSchema::*set)(const bool &);
    } toggles[] = {
        {"Reference", &SettingsSchema::sShowReference, &SettingsSchema::setSShowReference},
        {"Title", &SettingsSchema::sShowTitle, &SettingsSchema::setSShowTitle},
        {"Tax", &SettingsSchema::sShowTax, &SettingsSchema::setSShowTax},
        {"Contact", &SettingsSchema::sShowContact, &SettingsSchema::setSShowContact},
        {"Category", &SettingsSchema::sShowCategory, &SettingsSchema::setSShowCategory},
        {"Tags", &SettingsSchema::sShowTag, &SettingsSchema::setSShowTag},
        {"Notes", &SettingsSchema::sShowNotes, &SettingsSchema::setSShowNotes},
        {"Payment", &SettingsSchema::sShowPayment, &SettingsSchema::setSShowPayment},
        {"Banking", &SettingsSchema::sShowBank, &SettingsSchema::setSShowBank},
        {"ID", &SettingsSchema::sShowID, &SettingsSchema::setSShowID},
    };
    for (const auto &toggle : toggles) {
        // The key serves twice: "Tax" is looked up as the localised title and also gives the
        // object name "showTax". Changing a key therefore changes both.
        const QString title = lc(QLatin1String(toggle.key));
        QCheckBox *box = bindSwitch(title, toggle.get, toggle.set);
        box->setObjectName(QStringLiteral("show") + QLatin1String(toggle.key));
        // The title stands in a label of its own at the other end of the row, so the box needs it
        // as its accessible name.
        box->setAccessibleName(title);
        auto *row = new QWidget;
        row->setMinimumHeight(30);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(new QLabel(title));
        // The stretch pushes the box to the right edge, which lines up the boxes of all rows
        // whatever the length of their titles.
        rowLayout->addStretch(1);
        rowLayout->addWidget(box);
        shown->addRow(row);
    }
    layout->addWidget(shown);
    // Comes last, so that it runs when every control of both sections has been bound.
    refresh();
}

} // namespace kelvara
