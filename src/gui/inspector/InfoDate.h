#pragma once

#include "gui/inspector/MxInfoPanel.h"
#include "gui/ui/MVTextField.h"

#include "core/foundation/threading/NotificationCenter.h"

#include <QDate>
#include <QDateTime>

#include <functional>
#include <optional>

#include <QFrame>

class QCalendarWidget;
class QPushButton;

namespace kelvara {

class MVShortDateTransformer;

// A day stepped by the arrow keys: Up/Down a day, Alt+Up/Down a month,
// Ctrl+Up/Down a year, later for Up. Months and years keep the day where
// the month has it, else take the month's last day (31 Jan + 1 month:
// 29 Feb 2024; 29 Feb 2024 + 1 year: 28 Feb 2025).
QDate steppedDate(QDate start, int days, int months, int years);

// The field in which the inspector edits a day. It shows and reads the
// short date text; the arrow keys step the day (see steppedDate()), a click
// on the field while it does not have the focus opens the date popup. The
// owner tells it whether its document is locked (no stepping, no popup,
// today only closes the popup) and what date it is bound to.
class DateTextField : public MVTextField
{
    Q_OBJECT
public:
    explicit DateTextField(QWidget *parent = nullptr);
    ~DateTextField() override;

    std::function<bool()> isLocked = [] { return false; };
    std::function<std::optional<QDateTime>()> boundDate = [] { return std::nullopt; };
    // Writes the date (today's moment for doSetToday()); unset: nothing.
    std::function<void(const QDateTime &)> setBoundDate;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    void setPopover(QFrame *popover) { m_popover = popover; }
    QFrame *popover() const { return m_popover; }
    // Makes the popover on its first showing, when none is set.
    std::function<QFrame *()> makePopover;

    // One step from the field's text, else the bound date, else now.
    void step(int days, int months, int years);
    void showPopover();
    void doSetToday();

    // The field's date text and its reading.
    QString textForDate(const QDateTime &date) const;
    std::optional<QDateTime> dateFromText(const QString &text) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::unique_ptr<MVShortDateTransformer> m_transformer;
    QFrame *m_popover = nullptr;
};

// A popup frame that tells its panel before it shows.
class DatePopover : public QFrame
{
public:
    DatePopover(std::function<void()> willShow, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::function<void()> m_willShow;
};

// The date panel: the document's date in a DateTextField, a calendar popup
// with a today button, and the highlight of the date field ("date").
class InfoDate : public MxInfoPanel
{
    Q_OBJECT
public:
    explicit InfoDate(QObject *parent = nullptr);
    ~InfoDate() override;

    DateTextField *dateTextField() const { return m_field; }
    QCalendarWidget *datePicker() const { return m_picker; }
    // Made on the popup's first showing; null before.
    QFrame *popover() const { return m_popover; }
    QPushButton *todayButton() const { return m_today; }
    void refresh() override;

    // The popup opens: remembers the document's date and shows it (or today).
    void popoverWillShow();
    // A day picked in the calendar.
    void datePickerChanged(QDate picked);

protected:
    QWidget *loadView() override;
    QSet<QString> observedKeys() const override { return {QStringLiteral("date"), QStringLiteral("confirmed")}; }
    void addRepresentedObjectObservers() override;
    void removeRepresentedObjectObservers() override;

private:
    void commitText();
    void writeDate(const QDateTime &date);
    QFrame *makePopover();

    DateTextField *m_field = nullptr;
    QFrame *m_popover = nullptr;
    QCalendarWidget *m_picker = nullptr;
    QPushButton *m_today = nullptr;
    std::optional<QDateTime> m_originalDate;
    NotificationToken m_highlight;
};

} // namespace kelvara
