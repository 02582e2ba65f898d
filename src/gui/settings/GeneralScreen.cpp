/*
 * Builds the General settings pane and keeps its controls in step with MxDefaults. build() makes
 * the controls and wires the user's changes to the model's setters; refresh() goes the other way
 * and copies the stored values into the controls without setting off those setters. Switching the
 * clean-up on is the exception: it goes through askAboutCleanup(), and the model is written only
 * after the user confirms. build() must run before refresh(), which uses the model pointer and the
 * widgets unchecked.
 */
#include "gui/settings/GeneralScreen.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/text/Localization.h"
#include "core/settings/MxDefaults.h"
#include "gui/settings/SettingsBlocks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvara {

namespace {

// Joins a localised text and a help link into one rich-text footer. Each piece is escaped by
// itself before the tags go round it, so an ampersand in a translation or in the address can't be
// read as markup.
QString footerWithLink(const QString &key, const QString &anchor)
{
    return lc(key).toHtmlEscaped() + QStringLiteral("<br><a href=\"") + helpURL(anchor).toHtmlEscaped()
           + QStringLiteral("\">") + lc(QStringLiteral("g.updates.website")).toHtmlEscaped()
           + QStringLiteral("</a>");
}

// The switch has neither a parent nor a text of its own; build() passes it to SettingsBlocks
// together with its label. The object name lets findChild() look it up.
QCheckBox *makeSwitch(const char *name)
{
    auto *toggle = new QCheckBox;
    toggle->setObjectName(QString::fromLatin1(name));
    return toggle;
}

} // namespace

// Stores the update callback only; m_model and the controls stay null until build() runs.
GeneralScreen::GeneralScreen(UserDefaults *defaults, std::function<void()> checkForUpdates, QWidget *parent)
    : SettingsPane(defaults, parent), m_checkForUpdates(std::move(checkForUpdates))
{
}

void GeneralScreen::build(MxDefaults &model)
{
    // Only the address is kept, and the handlers below use it long after build() returns, so the
    // model must live as long as the controls can be used.
    m_model = &model;
    QVBoxLayout *screen = SettingsBlocks::makeScreen(this);

    m_reminderActive = makeSwitch("reminderActive");
    connect(m_reminderActive, &QCheckBox::toggled, this, [this](bool on) { m_model->setReminderActive(on); });
    m_reminderRow = new QWidget;
    m_reminderRow->setMinimumHeight(34);
    auto *row = new QHBoxLayout(m_reminderRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_reminderEndOf = new QComboBox;
    m_reminderEndOf->setObjectName(QStringLiteral("reminderEndOf"));
    // The number beside each text is what the model stores, not the row: choosing the end stores
    // 1, and refresh() finds the entry again by that 1. Entries may be reordered, but their
    // numbers must stay.
    m_reminderEndOf->addItem(lc(QStringLiteral("g.reminder.begin")), 0);
    m_reminderEndOf->addItem(lc(QStringLiteral("g.reminder.end")), 1);
    m_reminderPeriod = new QComboBox;
    m_reminderPeriod->setObjectName(QStringLiteral("reminderPeriod"));
    m_reminderPeriod->addItem(lc(QStringLiteral("g.reminder.week")), 0);
    m_reminderPeriod->addItem(lc(QStringLiteral("g.reminder.month")), 1);
    m_reminderPeriod->addItem(lc(QStringLiteral("g.reminder.quarter")), 2);
    // activated comes only from a choice by the user, so setCurrentIndex() in refresh() doesn't
    // write back to the model and needs no signal blocker.
    connect(m_reminderEndOf, &QComboBox::activated, this,
            [this](int index) { m_model->setReminderEndOf(m_reminderEndOf->itemData(index).toInt()); });
    connect(m_reminderPeriod, &QComboBox::activated, this,
            [this](int index) { m_model->setReminderPeriod(m_reminderPeriod->itemData(index).toInt()); });
    row->addWidget(m_reminderEndOf);
    row->addWidget(new QLabel(lc(QStringLiteral("g.reminder.of"))));
    row->addWidget(m_reminderPeriod);
    row->addStretch(1);
    screen->addWidget(SettingsBlocks::makeGroup(lc(QStringLiteral("g.reminder")), m_reminderActive, m_reminderRow,
                                                lc(QStringLiteral("g.reminder.description"))));

    m_legacyScanner = makeSwitch("useLegacyScannerDialog");
    connect(m_legacyScanner, &QCheckBox::toggled, this, [this](bool on) { m_model->setUseLegacyScannerDialog(on); });
    screen->addWidget(SettingsBlocks::makeGroup(
        lc(QStringLiteral("scanner.v2.window.title")), nullptr,
        SettingsBlocks::makeToggleRow(lc(QStringLiteral("g.scanner.legacy")), m_legacyScanner),
        lc(QStringLiteral("g.scanner.legacy.description"))));

    m_automaticUpdates = makeSwitch("automaticUpdates");
    connect(m_automaticUpdates, &QCheckBox::toggled, this, [this](bool on) { m_model->setAutomaticUpdates(on); });
    m_beta = makeSwitch("beta");
    connect(m_beta, &QCheckBox::toggled, this, [this](bool on) { m_model->setBeta(on); });
    auto *updates = new QWidget;
    auto *updatesLayout = new QVBoxLayout(updates);
    updatesLayout->setContentsMargins(0, 0, 0, 0);
    updatesLayout->setSpacing(0);
    updatesLayout->addWidget(SettingsBlocks::makeToggleRow(lc(QStringLiteral("g.updates.automatic")), m_automaticUpdates));
    updatesLayout->addWidget(SettingsBlocks::makeDivider());
    updatesLayout->addWidget(SettingsBlocks::makeToggleRow(lc(QStringLiteral("g.updates.beta")), m_beta));
    updatesLayout->addWidget(SettingsBlocks::makeDivider());
    auto *checkRow = new QWidget;
    checkRow->setMinimumHeight(34);
    auto *checkLayout = new QHBoxLayout(checkRow);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    auto *check = new QPushButton(lc(QStringLiteral("g.updates.check")));
    check->setObjectName(QStringLiteral("checkForUpdates"));
    connect(check, &QPushButton::clicked, this, [this] {
        if (m_checkForUpdates)
            m_checkForUpdates();
    });
    checkLayout->addWidget(check);
    checkLayout->addStretch(1);
    updatesLayout->addWidget(checkRow);
    screen->addWidget(SettingsBlocks::makeGroup(lc(QStringLiteral("g.updates")), nullptr, updates,
                                                footerWithLink(QStringLiteral("g.updates.description"),
                                                               QStringLiteral("settings"))));

    m_cleanup = makeSwitch("tempFolderCleanup");
    connect(m_cleanup, &QCheckBox::toggled, this, [this](bool on) {
        // Switching off needs no question and is stored at once.
        if (!on) {
            m_model->setTempFolderCleanup(false);
            return;
        }
        // Switching on stores nothing until the user confirms.
        const QSignalBlocker blocker(m_cleanup);
        // With signals unblocked, this would enter the same handler again with `on` false and
        // store false.
        m_cleanup->setChecked(false);
        askAboutCleanup();
    });
    screen->addWidget(SettingsBlocks::makeGroup(
        lc(QStringLiteral("g.cleanup.section")), nullptr,
        SettingsBlocks::makeToggleRow(lc(QStringLiteral("g.tempFolderCleanup")), m_cleanup),
        footerWithLink(QStringLiteral("g.tempFolderCleanup.description"), QStringLiteral("cleanup"))));
    screen->addStretch(1);
}

// Opens the question and returns at once; the answer arrives later in the buttonClicked handler.
// Any answer but the OK button leaves the model untouched.
void GeneralScreen::askAboutCleanup()
{
    if (m_confirmation)
        return;
    m_confirmation = new QMessageBox(QMessageBox::Warning, lc(QStringLiteral("g.tempFolderCleanup.confirm.title")),
                                     lc(QStringLiteral("g.tempFolderCleanup.confirm.message")), QMessageBox::NoButton,
                                     this);
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation->addButton(lc(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    QPushButton *ok = m_confirmation->addButton(lc(QStringLiteral("g.tempFolderCleanup.confirm.ok")),
                                                QMessageBox::DestructiveRole);
    ok->setObjectName(QStringLiteral("confirmCleanup"));
    // Both buttons are custom ones, so the clicked one is recognised by its pointer. Confirming
    // writes the model only: the switch was unticked before the question and shows as on when
    // refresh() next copies the stored value.
    connect(m_confirmation, &QMessageBox::buttonClicked, this, [this, ok](QAbstractButton *button) {
        if (button == ok)
            m_model->setTempFolderCleanup(true);
    });
    // The box deletes itself on closing. Clearing the pointer then keeps cleanupConfirmation()
    // from returning a dead box and lets the question be asked again.
    connect(m_confirmation, &QObject::destroyed, this, [this] { m_confirmation = nullptr; });
    m_confirmation->open();
}

void GeneralScreen::refresh()
{
    // setChecked() emits toggled when the state changes. Unblocked, copying a stored true into the
    // clean-up switch would open the confirmation.
    const auto set = [](QCheckBox *toggle, bool on) {
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(on);
    };
    set(m_reminderActive, m_model->reminderActive());
    m_reminderRow->setEnabled(m_model->reminderActive());
    // Any value other than 0 counts as the end: a stored 5 becomes 1 and selects the second entry.
    m_reminderEndOf->setCurrentIndex(m_reminderEndOf->findData(m_model->reminderEndOf() != 0 ? 1 : 0));
    // The period is looked up as it is stored. For a value outside 0 to 2 findData() gives -1, and
    // the box shows no choice.
    m_reminderPeriod->setCurrentIndex(m_reminderPeriod->findData(m_model->reminderPeriod()));
    set(m_legacyScanner, m_model->useLegacyScannerDialog());
    set(m_automaticUpdates, m_model->automaticUpdates());
    set(m_beta, m_model->beta());
    set(m_cleanup, m_model->tempFolderCleanup());
}

} // namespace kelvara
