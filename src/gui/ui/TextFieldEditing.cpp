/*
 * Wraps a field's own focus handling in messages to its delegate and keeps the editing flag in
 * step. The flag changes between the handling and the "did" message, so "will" messages and the
 * handling still see the old value.
 */
#include "gui/ui/TextFieldEditing.h"

#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/types/ValueTransformers.h"

namespace kelvara {

TextFieldResponderDelegate *TextFieldEditing::responderDelegate() const
{
    // Null when the delegate is gone or does not derive from the interface.
    return dynamic_cast<TextFieldResponderDelegate *>(m_responderDelegate.data());
}

void TextFieldEditing::setValueTransformer(std::shared_ptr<const ValueTransformer> transformer)
{
    m_transformer = std::move(transformer);
}

QString TextFieldEditing::normalizedText(const QString &text) const
{
    if (!m_transformer || !m_transformer->allowsReverseTransformation())
        return text;
    const QVariant value = m_transformer->reverseTransformedValue(text);
    // A result that cannot be turned into text becomes an empty string, not the typed text.
    return toString(m_transformer->transformedValue(value)).value_or(QString());
}

void TextFieldEditing::becomeFirstResponder(const std::function<void()> &handling)
{
    if (TextFieldResponderDelegate *delegate = responderDelegate())
        delegate->textFieldWillBecomeFirstResponder(m_field);
    handling();
    m_isEditing = true;
    // Looked up afresh, because the handling may have deleted or replaced the delegate.
    if (TextFieldResponderDelegate *delegate = responderDelegate())
        delegate->textFieldDidBecomeFirstResponder(m_field);
}

void TextFieldEditing::resignFirstResponder(const std::function<void()> &handling)
{
    if (TextFieldResponderDelegate *delegate = responderDelegate())
        delegate->textFieldWillResignFirstResponder(m_field);
    handling();
    m_isEditing = false;
    if (TextFieldResponderDelegate *delegate = responderDelegate())
        delegate->textFieldDidResignFirstResponder(m_field);
}

} // namespace kelvara
