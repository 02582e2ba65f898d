/*
 * Turns focus changes and Return into one pair of begin and end steps, passing the line edit's own
 * event handling in as a callback so that it runs inside them.
 */
#include "gui/ui/MVTextField.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace kelvara {

MVTextField::MVTextField(QWidget *parent) : QLineEdit(parent), m_editing(this) {}

void MVTextField::setValueTransformer(std::shared_ptr<const ValueTransformer> transformer)
{
    m_editing.setValueTransformer(std::move(transformer));
}

void MVTextField::doBecomeFirstResponder()
{
    setFocus(Qt::OtherFocusReason);
}

void MVTextField::focusInEvent(QFocusEvent *event)
{
    if (!m_editing.beginsEditing(event->reason()))
        return QLineEdit::focusInEvent(event);
    textDidBeginEditing([this, event] { QLineEdit::focusInEvent(event); });
}

void MVTextField::focusOutEvent(QFocusEvent *event)
{
    if (!m_editing.endsEditing(event->reason()))
        return QLineEdit::focusOutEvent(event);
    textDidEndEditing([this, event] { QLineEdit::focusOutEvent(event); });
}

void MVTextField::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || !m_editing.isEditing())
        return QLineEdit::keyPressEvent(event);
    textDidEndEditing([this, event] { QLineEdit::keyPressEvent(event); });
    // The key handling may have run slots that moved the focus, so editing restarts only if the
    // field still has it. No focus event arrives in this case, hence the empty handling.
    if (!m_editing.isEditing() && hasFocus())
        textDidBeginEditing([] {});
}

void MVTextField::textDidBeginEditing(const std::function<void()> &handling)
{
    m_editing.becomeFirstResponder(handling);
}

void MVTextField::textDidEndEditing(const std::function<void()> &handling)
{
    const QString normalized = m_editing.normalizedText(text());
    // Must precede the handling, in which QLineEdit emits editingFinished().
    if (normalized != text())
        setText(normalized);
    m_editing.resignFirstResponder(handling);
}

} // namespace kelvara
