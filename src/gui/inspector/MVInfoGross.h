#pragma once

#include "gui/inspector/MxInfoPanel.h"
#include "gui/ui/MVTextField.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/threading/NotificationCenter.h"

#include <QToolButton>

class QLabel;

namespace kelvara {

// An amount field (the gross, a tax row): text and editing keep out of its
// rightmost 48 pixels, where its currency (a child widget named "currency")
// sits; the I-beam cursor shows only left of them.
class MVInfoGrossTextField : public MVTextField
{
    Q_OBJECT
public:
    static constexpr int kMarginRight = 48;
    explicit MVInfoGrossTextField(QWidget *parent = nullptr);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

// The currency pop-up over the gross field's right margin: the currency
// code as flat text with the arrow cursor; a click opens the menu.
class MVInfoGrossCurrencyButton : public QToolButton
{
    Q_OBJECT
public:
    explicit MVInfoGrossCurrencyButton(QWidget *parent = nullptr);
};

// The amounts of a receipt: the gross with its currency, the net, and for a
// document in a foreign currency the amount in the library currency, which
// the user may type to derive the exchange rate. 57 pixels high in the
// library currency, 83 otherwise (a document without currency counts as
// foreign). The gross field takes part in the viewer's value highlight
// ("gross").
class MVInfoGross : public MxInfoPanel
{
    Q_OBJECT
public:
    static constexpr int kDomesticHeight = 57;
    static constexpr int kForeignHeight = 83;

    explicit MVInfoGross(QObject *parent = nullptr);
    ~MVInfoGross() override;

    MVInfoGrossTextField *grossTextField() const { return m_gross; }
    MVInfoGrossCurrencyButton *currencyButton() const { return m_currency; }
    QLabel *netTextField() const { return m_net; }
    MVTextField *amountTextField() const { return m_amount; }
    QLabel *grossDetailsLabel() const { return m_details; }

    // `doSetAmount:`: with gross and amount both above zero, the rate
    // becomes amount / gross and its day is cleared.
    void doSetAmount();
    void updateHeight();
    void refresh() override;
    // The currency menu's action.
    void chooseCurrency(const QString &code);
    // The codes the currency menu offers ("---" separates groups).
    QStringList currencies() const;

protected:
    QWidget *loadView() override;
    QSet<QString> observedKeys() const override;
    void addRepresentedObjectObservers() override;
    void removeRepresentedObjectObservers() override;

private:
    void commitGross();
    void commitAmount();
    void fillCurrencyMenu();

    MVInfoGrossTextField *m_gross = nullptr;
    MVInfoGrossCurrencyButton *m_currency = nullptr;
    QLabel *m_net = nullptr;
    QWidget *m_foreignRow = nullptr;
    MVTextField *m_amount = nullptr;
    QLabel *m_details = nullptr;
    NotificationToken m_highlight;
};

// The amount typed in a field, read in the user's locale as the fields show
// amounts (MVDecimalTransformer::decimalFromTypedText()); nothing for an
// empty text or one without digits. Never through a floating-point number.
std::optional<Decimal> typedAmount(const QString &text);

} // namespace kelvara
