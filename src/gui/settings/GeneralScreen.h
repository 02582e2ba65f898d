#pragma once

#include "gui/settings/SettingsPane.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QMessageBox;
class QPushButton;
class QWidget;

namespace kelvara {

// The General pane: the reminders (a switch and two choices, greyed out but
// kept while the reminders are off), the older scanner dialog, updates (two
// switches and a button that checks at once) and the clean-up of the data
// folder at quit, which asks before it is switched on.
//
// Main thread only.
class GeneralScreen : public SettingsPane
{
    Q_OBJECT

public:
    // `checkForUpdates` runs the update check; empty while the program has
    // no updater (the button then does nothing).
    GeneralScreen(UserDefaults *defaults, std::function<void()> checkForUpdates, QWidget *parent = nullptr);

    // The clean-up confirmation while it is shown, else nullptr.
    QMessageBox *cleanupConfirmation() const { return m_confirmation; }

protected:
    void build(MxDefaults &model) override;
    void refresh() override;

private:
    void askAboutCleanup();

    std::function<void()> m_checkForUpdates;
    MxDefaults *m_model = nullptr;
    QCheckBox *m_reminderActive = nullptr;
    QWidget *m_reminderRow = nullptr;
    QComboBox *m_reminderEndOf = nullptr;
    QComboBox *m_reminderPeriod = nullptr;
    QCheckBox *m_legacyScanner = nullptr;
    QCheckBox *m_automaticUpdates = nullptr;
    QCheckBox *m_beta = nullptr;
    QCheckBox *m_cleanup = nullptr;
    QMessageBox *m_confirmation = nullptr;
};

} // namespace kelvara
