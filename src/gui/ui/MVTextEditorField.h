#pragma once

#include "gui/ui/TextFieldEditing.h"

#include <QPlainTextEdit>

#include <memory>

namespace kelvara {

// A text field whose text may hold line breaks: Return inserts one and
// editing goes on; Tab and Shift-Tab move the focus on. Otherwise it does
// what MVTextField does: the text is normalised through the bound value's
// transformer when the focus leaves the field, and a responder delegate is
// told when editing begins and ends (see TextFieldEditing).
//
// Main thread only.
class MVTextEditorField : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit MVTextEditorField(QWidget *parent = nullptr);

    void setResponderDelegate(QObject *delegate) { m_editing.setResponderDelegate(delegate); }
    TextFieldResponderDelegate *responderDelegate() const { return m_editing.responderDelegate(); }
    void setValueTransformer(std::shared_ptr<const ValueTransformer> transformer);

Q_SIGNALS:
    // Editing ended (the focus left the field), after the text was
    // normalised.
    void editingFinished();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    TextFieldEditing m_editing;
};

} // namespace kelvara
