#pragma once

#include <QPointer>
#include <QString>
#include <Qt>

#include <functional>
#include <memory>

class QWidget;

namespace kelvara {

class ValueTransformer;

// Told when a text field (MVTextField, MVTextEditorField) gains and loses
// the keyboard focus. Adopted by panels (QObjects) that also derive from
// this class; the field holds its delegate weakly. Every message is
// optional: the defaults do nothing. Main thread only.
class TextFieldResponderDelegate
{
public:
    virtual ~TextFieldResponderDelegate() = default;

    virtual void textFieldWillBecomeFirstResponder(QWidget *field) { (void)field; }
    virtual void textFieldDidBecomeFirstResponder(QWidget *field) { (void)field; }
    virtual void textFieldWillResignFirstResponder(QWidget *field) { (void)field; }
    virtual void textFieldDidResignFirstResponder(QWidget *field) { (void)field; }
};

// What the application's text fields share, whatever widget shows the
// text: whether the user is editing, the responder delegate, told around
// the field's own focus handling, and the value transformer of the field's
// bound value, through which the text is normalised when editing ends.
//
// Editing begins when the field gains the focus and ends when the focus
// leaves it. The focus moving to a pop-up (the field's context menu, a
// completer) or to another window, and coming back from there, neither
// ends nor begins editing: the user has not left the field.
//
// Owned by its field; main thread only.
class TextFieldEditing
{
public:
    explicit TextFieldEditing(QWidget *field) : m_field(field) {}

    bool isEditing() const { return m_isEditing; }
    // Whether the field's gaining or losing the focus for `reason` begins or
    // ends editing.
    bool beginsEditing(Qt::FocusReason reason) const { return !m_isEditing && reason != Qt::PopupFocusReason; }
    bool endsEditing(Qt::FocusReason reason) const
    {
        return m_isEditing && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
    }

    void setResponderDelegate(QObject *delegate) { m_responderDelegate = delegate; }
    TextFieldResponderDelegate *responderDelegate() const;

    const std::shared_ptr<const ValueTransformer> &valueTransformer() const { return m_transformer; }
    void setValueTransformer(std::shared_ptr<const ValueTransformer> transformer);

    // The text as the bound value shows it: the transformer's forward
    // direction applied to its reverse direction of `text`, so "1234,5"
    // becomes the amount format. Without a transformer, or with one that
    // has no reverse direction (which would lose the text), `text` itself.
    QString normalizedText(const QString &text) const;

    // Editing begins: "will become", the field's own handling, "did become"
    // (sent also when the handling did not take the focus).
    void becomeFirstResponder(const std::function<void()> &handling);
    // Editing ends, after the text was normalised: "will resign", the
    // field's own handling, "did resign".
    void resignFirstResponder(const std::function<void()> &handling);

private:
    QWidget *m_field;
    bool m_isEditing = false;
    QPointer<QObject> m_responderDelegate;
    std::shared_ptr<const ValueTransformer> m_transformer;
};

} // namespace kelvara
