/*
 * Wraps the plain text edit's focus handling in an editing session: TextFieldEditing judges each
 * focus event by its reason, and events it declines go straight to the base class.
 */
#include "gui/ui/MVTextEditorField.h"

#include <QFocusEvent>

namespace kelvara {

MVTextEditorField::MVTextEditorField(QWidget *parent) : QPlainTextEdit(parent), m_editing(this)
{
    setTabChangesFocus(true);
}

void MVTextEditorField::setValueTransformer(std::shared_ptr<const ValueTransformer> transformer)
{
    m_editing.setValueTransformer(std::move(transformer));
}

void MVTextEditorField::focusInEvent(QFocusEvent *event)
{
    if (!m_editing.beginsEditing(event->reason()))
        return QPlainTextEdit::focusInEvent(event);
    m_editing.becomeFirstResponder([this, event] { QPlainTextEdit::focusInEvent(event); });
}

void MVTextEditorField::focusOutEvent(QFocusEvent *event)
{
    if (!m_editing.endsEditing(event->reason()))
        return QPlainTextEdit::focusOutEvent(event);
    const QString normalized = m_editing.normalizedText(toPlainText());
    // Written back only on a real change, because setPlainText() resets the cursor and the undo
    // history. It comes before resignFirstResponder(), so editingFinished() listeners read the
    // normalised text.
    if (normalized != toPlainText())
        setPlainText(normalized);
    m_editing.resignFirstResponder([this, event] {
        QPlainTextEdit::focusOutEvent(event);
        Q_EMIT editingFinished();
    });
}

} // namespace kelvara
