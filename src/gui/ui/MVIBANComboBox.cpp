#include "gui/ui/MVIBANComboBox.h"

#include "gui/ui/MVIBANTextField.h"

#include <QFocusEvent>
#include <QLineEdit>

namespace kelvara {

MVIBANComboBox::MVIBANComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setValidator(new IbanTextValidator([this](const QString &text) { return isValidObject(text); }, this));
}

// Editing begins and ends as in the text fields (TextFieldEditing): pop-ups
// (the list of proposals) and other windows neither begin nor end it.
void MVIBANComboBox::focusInEvent(QFocusEvent *event)
{
    if (!m_isEditing && event->reason() != Qt::PopupFocusReason) {
        m_isEditing = true;
        m_oldPlaceholderString = lineEdit()->placeholderText();
    }
    QComboBox::focusInEvent(event);
}

void MVIBANComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    if (!m_isEditing || event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    if (!isValidObject(currentText())) {
        keepEditing(this);
        return;
    }
    m_isEditing = false;
    lineEdit()->setPlaceholderText(m_oldPlaceholderString);
}

bool MVIBANComboBox::focusNextPrevChild(bool next)
{
    if (!isValidObject(currentText()))
        return true;
    return QComboBox::focusNextPrevChild(next);
}

} // namespace kelvara
