/*
 * Keeps the focus on the field while its text is refused, by covering Tab, loss of focus and the
 * end of editing separately, each with the same isValidObject() test.
 */
#include "gui/ui/MVIBANTextField.h"

#include <QFocusEvent>
#include <QPointer>
#include <QTimer>

namespace kelvara {

void keepEditing(QWidget *field)
{
    // Deferred by a zero timer because the focus change is still under way when focusOutEvent()
    // calls this.
    QTimer::singleShot(0, field, [field = QPointer<QWidget>(field)] {
        if (field && field->isVisible() && field->isEnabled())
            field->setFocus(Qt::OtherFocusReason);
    });
}

MVIBANTextField::MVIBANTextField(QWidget *parent) : MVTextField(parent)
{
    // The lambda reads m_check at each call, so a check set later also counts.
    setValidator(new IbanTextValidator([this](const QString &text) { return isValidObject(text); }, this));
}

void MVIBANTextField::textDidBeginEditing(const std::function<void()> &handling)
{
    m_oldPlaceholderString = placeholderText();
    MVTextField::textDidBeginEditing(handling);
}

void MVIBANTextField::focusOutEvent(QFocusEvent *event)
{
    if (m_editing.endsEditing(event->reason()) && !isValidObject(text())) {
        QLineEdit::focusOutEvent(event); // editing goes on
        keepEditing(this);
        return;
    }
    MVTextField::focusOutEvent(event);
}

bool MVIBANTextField::focusNextPrevChild(bool next)
{
    if (!isValidObject(text()))
        return true; // the focus stays
    return MVTextField::focusNextPrevChild(next);
}

void MVIBANTextField::textDidEndEditing(const std::function<void()> &handling)
{
    // The handling still runs for a refused text, but the placeholder is not put back yet.
    if (!isValidObject(text()))
        return handling();
    MVTextField::textDidEndEditing(handling);
    setPlaceholderText(m_oldPlaceholderString);
}

} // namespace kelvara
