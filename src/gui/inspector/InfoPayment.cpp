/*
 * Edits the day a document was paid, with the same text field and popup frame as the date panel.
 * The day comes from typed text, a calendar pick, the document's own date or the today button;
 * each path ends in edit() followed by refresh(). The popup and its buttons exist only after the
 * first showing, so code that touches them checks for null. The popup actions test the document
 * and its lock themselves before they write.
 */
#include "gui/inspector/InfoPayment.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentSchema.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara {

InfoPayment::InfoPayment(QObject *parent) : MxInfoPanel(parent) {}

QWidget *InfoPayment::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(4);
    QLabel *caption = captionLabel(QStringLiteral("Payment Date"), content());
    layout->addWidget(caption);
    m_field = new InfoPaymentDateTextField(content());
    caption->setBuddy(m_field);
    m_field->setObjectName(QStringLiteral("paymentDate"));
    layout->addWidget(m_field);

    QPointer<InfoPayment> self = this;
    // The field asks for the popup on its first showing; a null result, given once the panel is
    // gone, makes showPopover() do nothing.
    m_field->makePopover = [self] { return self ? self->makePopover() : nullptr; };
    m_field->isLocked = [self] { return self && self->isLocked(); };
    m_field->boundDate = [self]() -> std::optional<QDateTime> {
        const DocumentSchema *shown = self ? self->document() : nullptr;
        return shown ? dayPaymentDate(*shown) : std::nullopt;
    };
    m_field->setBoundDate = [self](const QDateTime &date) {
        if (self)
            self->writePaymentDate(date);
    };
    connect(m_field, &QLineEdit::editingFinished, this, &InfoPayment::commitText);

    const int height = content()->sizeHint().height();
    view->resize(view->width(), height);
    view->setFixedHeight(height);
    return view;
}

QFrame *InfoPayment::makePopover()
{
    m_popover = new DatePopover([this] { popoverWillShow(); }, m_field);
    m_popover->setObjectName(QStringLiteral("paymentCalendar"));
    auto *layout = new QVBoxLayout(m_popover);
    m_picker = new QCalendarWidget(m_popover);
    m_picker->setGridVisible(false);
    layout->addWidget(m_picker);
    auto *buttons = new QHBoxLayout;
    m_documentDate = new QPushButton(lc(QStringLiteral("Document Date")), m_popover);
    m_today = new QPushButton(lc(QStringLiteral("Today")), m_popover);
    buttons->addWidget(m_documentDate);
    buttons->addWidget(m_today);
    layout->addLayout(buttons);
    // A mouse click arrives as clicked, the Return key on the selected day as activated. With the
    // first connection alone, a choice made by keyboard would write nothing.
    connect(m_picker, &QCalendarWidget::clicked, this, &InfoPayment::doCalendarAction);
    connect(m_picker, &QCalendarWidget::activated, this, &InfoPayment::doCalendarAction);
    connect(m_documentDate, &QPushButton::clicked, this, &InfoPayment::doSetDate);
    // Goes to the panel's own doSetToday(), which also requires a document, and not to the slot of
    // the same name in the field.
    connect(m_today, &QPushButton::clicked, this, &InfoPayment::doSetToday);
    return m_popover;
}

void InfoPayment::openCalendarPopover()
{
    m_field->showPopover();
}

void InfoPayment::popoverWillShow()
{
    const DocumentSchema *shown = document();
    // The stored payment date plays no part in the preselection: a document paid on 5 March still
    // opens the calendar on the current day.
    m_tempDateValue = m_field->now();
    if (m_picker)
        m_picker->setSelectedDate(m_tempDateValue->date());
    // Set anew at each showing, because the popup is reused and the document or its date may have
    // changed since.
    if (m_documentDate)
        m_documentDate->setEnabled(shown && shown->date().has_value());
}

void InfoPayment::doCalendarAction(QDate picked)
{
    log.info(QStringLiteral("Action"));
    if (!document() || isLocked())
        return;
    if (m_popover)
        m_popover->hide();
    // An invalid day is passed on as no date. A valid one gets noon as its time, as in the date
    // panel.
    m_tempDateValue = picked.isValid() ? std::optional<QDateTime>(QDateTime(picked, QTime(12, 0))) : std::nullopt;
    writePaymentDate(m_tempDateValue);
}

void InfoPayment::doSetDate()
{
    const DocumentSchema *shown = document();
    if (!shown || !shown->date() || isLocked())
        return;
    // The stored number is handed over as it is, without a conversion through QDateTime, so both
    // dates hold the same value. It is copied first because the lambda's parameter hides
    // document().
    const std::optional<qint64> day = shown->date();
    edit(lc(QStringLiteral("Payment Date")), [&](DocumentSchema &document) { document.setPaymentDate(day); });
    if (m_popover)
        m_popover->hide();
    refresh();
}

void InfoPayment::doSetToday()
{
    if (!document() || isLocked())
        return;
    writePaymentDate(m_field->now());
    if (m_popover)
        m_popover->hide();
}

// Takes nullopt as well, which is how an emptied text field reaches the document.
void InfoPayment::writePaymentDate(const std::optional<QDateTime> &date)
{
    edit(lc(QStringLiteral("Payment Date")), [&](DocumentSchema &document) { setDayPaymentDate(document, date); });
    refresh();
}

void InfoPayment::commitText()
{
    const DocumentSchema *shown = document();
    if (!shown || !m_field->isModified())
        return;
    // Must come before refresh(), which leaves a modified text alone while the field has the
    // focus.
    m_field->setModified(false);
    const std::optional<QDateTime> typed = m_field->dateFromText(m_field->text());
    const std::optional<QDateTime> stored = dayPaymentDate(*shown);
    // Compares days without their times, and a missing date equals only another missing one. With
    // 5 March stored, an emptied field gives nullopt against 5 March and is written; the text for
    // 5 March gives equal days and leaves the document untouched.
    if ((typed ? std::optional<QDate>(typed->date()) : std::nullopt)
        != (stored ? std::optional<QDate>(stored->date()) : std::nullopt))
        writePaymentDate(typed);
    // Runs for equal days too, so text that gave no date is replaced by what the document holds.
    refresh();
}

void InfoPayment::refresh()
{
    view();
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    // During typing the field has the focus and is modified, so a change elsewhere in the document
    // does not wipe the unfinished text.
    if (!m_field->hasFocus() || !m_field->isModified()) {
        const std::optional<QDateTime> date = dayPaymentDate(*shown);
        m_field->setText(date ? m_field->textForDate(*date) : QString());
    }
    m_field->setReadOnly(isLocked());
}

} // namespace kelvara
