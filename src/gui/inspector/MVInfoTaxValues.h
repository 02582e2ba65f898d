#pragma once

#include "gui/inspector/MxInfoPanel.h"
#include "gui/ui/MVTextField.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/threading/NotificationCenter.h"

#include <QList>
#include <QMap>
#include <QPushButton>

class QLabel;

namespace kelvara {

// `formattedTaxRate(_:)`: a rate's key among the row amounts, the rate
// times 10000 rounded halves away from zero, without separators (19 gives
// "190000", 7.7 gives "77000").
QString formattedTaxRate(const Decimal &rate);

// A rate's button title: the rate, a thin space and "%" ("19\u2009%").
QString taxRateTitle(const Decimal &rate);

// The quick-set button of a rate row: the arrow cursor over all of it.
class MVTaxButton : public QPushButton
{
    Q_OBJECT
public:
    explicit MVTaxButton(QWidget *parent = nullptr);
};

// The taxes of a receipt: one row per tax rate of the library (at most 100
// rows) with a quick-set button, the amount of that rate and the document's
// currency, and the sum of the taxes (the document's `tax`). Ending the
// editing of a row writes every row into the document (an empty row removes
// its rate; rates outside the library's list are kept); the button sets the
// tax of that rate from the gross, halves to even, as the document's only
// tax. The sum field takes part in the value highlight ("tax"). Locked:
// buttons disabled, fields read-only. Height: row height × rates + 63.
class MVInfoTaxValues : public MxInfoPanel
{
    Q_OBJECT
public:
    static constexpr int kMaxRows = 100;
    static constexpr int kRowHeight = 26;
    static constexpr int kBaseHeight = 63;

    explicit MVInfoTaxValues(QObject *parent = nullptr);
    ~MVInfoTaxValues() override;

    // `MVInfoTaxValues.taxRates`: the library's rates; nothing without a
    // library or settings record.
    std::optional<QList<Decimal>> taxRates() const;

    // The amounts the rows show, by rate key.
    const QMap<QString, Decimal> &localTaxValues() const { return m_localTaxValues; }
    void setLocalTax(const std::optional<Decimal> &amount, const Decimal &rate);

    // `doRefreshTaxes:`: every row's amount into the document.
    void doRefreshTaxes();
    // `doQuickSet:`: the tax of the rate of row `tag` (from 1) from the gross.
    void doQuickSet(int tag);
    // Reloads the row amounts from the document (`handleUpdateTaxes:` with
    // the uid of the document a change is for; another uid changes nothing).
    void reloadTaxValues(const QString &forUid = QString());

    QWidget *valueContainer() const { return m_container; }
    QLabel *sumLabel() const { return m_sumLabel; }
    QLineEdit *textField() const { return m_sum; }
    QList<MVTaxButton *> rowButtons() const;
    QList<MVTextField *> rowFields() const;

    void refresh() override;

protected:
    QWidget *loadView() override;
    QSet<QString> observedKeys() const override;
    void addRepresentedObjectObservers() override;
    void removeRepresentedObjectObservers() override;

private:
    void buildRows();
    void takeRowText(int index);
    void showRowValues();

    QWidget *m_container = nullptr;
    QLabel *m_sumLabel = nullptr;
    QLineEdit *m_sum = nullptr;
    QList<Decimal> m_rates; // the rates of the built rows
    QMap<QString, Decimal> m_localTaxValues;
    NotificationToken m_highlight;
};

} // namespace kelvara
