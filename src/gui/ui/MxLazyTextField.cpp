/*
 * Compares the text at focus-in with the text at focus-out and hands a changed one to the commit
 * handler.
 */
#include "gui/ui/MxLazyTextField.h"

#include "core/foundation/text/Localization.h"

#include <QFocusEvent>

namespace kelvara {

MxLazyTextField::MxLazyTextField(const QString &placeholder, CommitHandler onCommit, QWidget *parent)
    : QLineEdit(parent), m_onCommit(std::move(onCommit))
{
    setPlaceholderText(lc(placeholder));
    setFrame(true);
}

void MxLazyTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (event->reason() != Qt::PopupFocusReason)
        m_referenceText = text();
}

void MxLazyTextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason)
        return;
    // An edit taken back by hand, such as "work" to "works" and back, commits nothing; an empty
    // handler is skipped.
    if (text() != m_referenceText && m_onCommit)
        m_onCommit(text());
}

} // namespace kelvara
