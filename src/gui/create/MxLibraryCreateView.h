#pragma once

#include "core/create/CreateFormRows.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace kelvara {

class FlowLayout;
class PasswordStrengthMeter;
class StateCreate;

// The creation form below the creation panel's file browser: it edits the
// panel's StateCreate and shows only the rows the state's mode needs
// (visibleCreateFormRows()): the storage type always; currency and tax rates
// for a library made from nothing; the number of sample documents; the copy
// and repair options; the encryption switch with the two password fields,
// the strength meter and the warning. Every control writes one property of
// the state; the form follows every change of the state. It never closes
// the panel.
//
// Turning encryption on moves the focus to the first password field. The
// tax rates show as pills sorted by rate, each with a button that removes
// it, wrapping in a flow; the field below adds a typed rate with its plus
// button or Return (addTaxRate()).
//
// Keyboard order: storage type, currency, rate field, then the switches in
// row order and the password fields; the pills' buttons take no focus.
//
// Main thread only; `state` outlives the form.
class MxLibraryCreateView : public QWidget
{
    Q_OBJECT

public:
    // `debug`: the user default "Debug" (shows the row that keeps missing
    // file links in a copy).
    MxLibraryCreateView(StateCreate &state, bool debug, QWidget *parent = nullptr);

    StateCreate &state() const { return m_state; }

    // `addTaxRate()`: the typed rate goes into the state's tax rates and the
    // field is emptied; a text that is no rate stays.
    void addTaxRate();

    // The rows shown now, in order (for the panel's checks and the tests).
    QList<CreateFormRow> shownRows() const;

    // The controls that take the keyboard, in the form's order (the panel
    // puts them after its name field).
    QList<QWidget *> keyboardOrder() const;
    // The controls, for tests.
    QLineEdit *newTaxRateField() const { return m_newTaxRate; }
    QLineEdit *passwordField() const { return m_password; }
    QLineEdit *passwordConfirmField() const { return m_passwordConfirm; }
    QCheckBox *encryptionSwitch() const { return m_useEncryption; }
    QComboBox *storageTypePicker() const { return m_storageType; }
    QComboBox *currencyPicker() const { return m_currency; }
    PasswordStrengthMeter *strengthMeter() const { return m_meter; }
    // The pills' texts in the order shown.
    QStringList taxRatePillTexts() const;
    // Removes a rate as its pill's button does.
    void removeTaxRate(const QString &key);

private:
    void buildRows();
    void addHelpRow(CreateFormRow row, const QString &labelKey, const QString &anchor, QWidget *control,
                    bool indented = false);
    void addWideRow(CreateFormRow row, QWidget *widget, bool indented = false);
    QWidget *makeTaxRateEditor();
    QWidget *makeWarningBox();
    void rebuildPills();
    // Reads the state into the controls and shows the rows of the state.
    void refresh();

    StateCreate &m_state;
    const bool m_debug;
    QGridLayout *m_grid = nullptr;
    QHash<CreateFormRow, QList<QWidget *>> m_rowWidgets;
    bool m_encryptionShown = false;

    QComboBox *m_storageType = nullptr;
    QComboBox *m_currency = nullptr;
    QWidget *m_pills = nullptr;
    FlowLayout *m_pillLayout = nullptr;
    QMap<QString, double> m_pillRates; // what the pills show now
    QLineEdit *m_newTaxRate = nullptr;
    QSpinBox *m_fakeCount = nullptr;
    QCheckBox *m_stripHistory = nullptr;
    QCheckBox *m_stripOriginal = nullptr;
    QCheckBox *m_repairMode = nullptr;
    QCheckBox *m_reimportOrphans = nullptr;
    QCheckBox *m_skipAssetCheck = nullptr;
    QCheckBox *m_openAfter = nullptr;
    QCheckBox *m_useEncryption = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_passwordConfirm = nullptr;
    PasswordStrengthMeter *m_meter = nullptr;
};

} // namespace kelvara
