#pragma once

#include "gui/inspector/InfoDate.h"

#include <QDateTime>

#include <optional>

class QCalendarWidget;
class QPushButton;

namespace kelvara {

// The payment date field: a DateTextField whose popup is the payment
// panel's calendar.
class InfoPaymentDateTextField : public DateTextField
{
    Q_OBJECT
public:
    using DateTextField::DateTextField;
};

// When the document was paid: its `paymentDate` in a date field. A click
// into the field (while it is not being edited) opens a calendar that always
// starts on today, with a button that copies the document date (disabled
// without one) and a today button. A locked document opens no calendar, and
// the actions change nothing.
class InfoPayment : public MxInfoPanel
{
    Q_OBJECT
public:
    explicit InfoPayment(QObject *parent = nullptr);

    InfoPaymentDateTextField *textField() const { return m_field; }
    // Made on the calendar's first showing; null before.
    QFrame *popover() const { return m_popover; }
    QCalendarWidget *datePicker() const { return m_picker; }
    QPushButton *documentDateButton() const { return m_documentDate; }
    QPushButton *todayButton() const { return m_today; }
    const std::optional<QDateTime> &tempDateValue() const { return m_tempDateValue; }

    // `openCalendarPopover()`: the calendar, prepared for a new choice.
    void openCalendarPopover();
    // `doCalendarAction:`: the day picked in the calendar.
    void doCalendarAction(QDate picked);
    // `doSetDate:`: the document date.
    void doSetDate();
    // `doSetToday:`: today.
    void doSetToday();

    void refresh() override;

protected:
    QWidget *loadView() override;
    QSet<QString> observedKeys() const override
    {
        return {QStringLiteral("paymentDate"), QStringLiteral("date"), QStringLiteral("confirmed")};
    }

private:
    QFrame *makePopover();
    void popoverWillShow();
    void commitText();
    void writePaymentDate(const std::optional<QDateTime> &date);

    InfoPaymentDateTextField *m_field = nullptr;
    QFrame *m_popover = nullptr;
    QCalendarWidget *m_picker = nullptr;
    QPushButton *m_documentDate = nullptr;
    QPushButton *m_today = nullptr;
    std::optional<QDateTime> m_tempDateValue;
};

} // namespace kelvara
