#pragma once

#include "gui/settings/library/LibrarySettingsForm.h"

#include <QStringList>

class QLineEdit;

namespace kelvara {

class FlowLayout;

// The library's tax rates as chips, smallest rate first, each with a button
// that removes it, and a field that adds the rate typed into it (Return or
// the plus button): "7,5%" adds 7.5 under the key "7.5". Text that is no
// rate above 0 and at most 100 is refused silently and stays in the field.
// Both edits write the whole set into the settings record.
class TaxRatesSettingsView : public LibrarySettingsForm
{
    Q_OBJECT

public:
    explicit TaxRatesSettingsView(std::shared_ptr<Library> library, QWidget *parent = nullptr);

    QLineEdit *input() const { return m_input; }
    // Adds the typed rate (as the plus button does).
    void addTypedRate();
    // Removes the rate stored under `key` (as its chip's button does).
    void removeRate(const QString &key);
    // The chips' texts, in the order shown.
    QStringList chipTexts() const;

private:
    void showRates(const SettingsSchema &settings);

    QWidget *m_chips = nullptr;
    FlowLayout *m_flow = nullptr;
    QWidget *m_inputCapsule = nullptr;
    QLineEdit *m_input = nullptr;
    QStringList m_shownKeys;
};

} // namespace kelvara
