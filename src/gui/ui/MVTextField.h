#pragma once

#include "gui/ui/TextFieldEditing.h"

#include <QLineEdit>

#include <functional>
#include <memory>

namespace kelvara {

// The application's one-line text field. When editing ends (Return, or the
// focus leaving the field; see TextFieldEditing) its text is normalised
// through the value transformer of its bound value before editingFinished()
// reaches the binding, and an optional responder delegate is told when
// editing begins and ends. Return ends editing and, the focus staying,
// begins it again.
//
// Main thread only.
class MVTextField : public QLineEdit
{
    Q_OBJECT

public:
    explicit MVTextField(QWidget *parent = nullptr);

    void setResponderDelegate(QObject *delegate) { m_editing.setResponderDelegate(delegate); }
    TextFieldResponderDelegate *responderDelegate() const { return m_editing.responderDelegate(); }
    void setValueTransformer(std::shared_ptr<const ValueTransformer> transformer);

public Q_SLOTS:
    void doBecomeFirstResponder();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    // The beginning of editing: tells the delegate around `handling` (the
    // line edit's own handling of the event).
    virtual void textDidBeginEditing(const std::function<void()> &handling);
    // The end of editing: normalises the text, then tells the delegate
    // around `handling`.
    virtual void textDidEndEditing(const std::function<void()> &handling);

    TextFieldEditing m_editing;
};

} // namespace kelvara
