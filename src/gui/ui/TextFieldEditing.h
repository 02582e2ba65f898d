#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace kelvara {

class ValueTransformer;

// Told when a text field (MVTextField, MVTextEditorField) gains and loses
// the keyboard focus. Adopted by panels (QObjects) that also derive from
// this class; the field holds its delegate weakly. Every message is
// optional: the defaults do nothing. Main thread only.
class MVTextFieldResponderDelegate
{
public:
    virtual ~MVTextFieldResponderDelegate() = default;

    virtual void textFieldWillBecomeFirstResponder(QWidget *field) { (void)field; }
    virtual void textFieldDidBecomeFirstResponder(QWidget *field) { (void)field; }
    virtual void textFieldWillResignFirstResponder(QWidget *field) { (void)field; }
    virtual void textFieldDidResignFirstResponder(QWidget *field) { (void)field; }
};

// What the application's text fields share, whatever widget shows the
// text: the responder delegate, told around the field's own focus handling,
// and the value transformer of the field's bound value, through which the
// text is normalised when editing ends.
//
// Owned by its field; main thread only.
class TextFieldEditing
{
public:
    explicit TextFieldEditing(QWidget *field) : m_field(field) {}

    void setResponderDelegate(QObject *delegate) { m_responderDelegate = delegate; }
    MVTextFieldResponderDelegate *responderDelegate() const;

    const std::shared_ptr<const ValueTransformer> &valueTransformer() const { return m_transformer; }
    void setValueTransformer(std::shared_ptr<const ValueTransformer> transformer);

    // The text as the bound value shows it: the transformer's forward
    // direction applied to its reverse direction of `text`, so "1234,5"
    // becomes the amount format. Without a transformer, or with one that
    // has no reverse direction (which would lose the text), `text` itself.
    QString normalizedText(const QString &text) const;

    // Gaining the focus: "will become", the field's own handling, "did
    // become" (sent also when the handling did not take the focus).
    void becomeFirstResponder(const std::function<void()> &handling);
    // The end of editing, after the text was normalised: "will resign", the
    // field's own handling, "did resign".
    void resignFirstResponder(const std::function<void()> &handling);

private:
    QWidget *m_field;
    QPointer<QObject> m_responderDelegate;
    std::shared_ptr<const ValueTransformer> m_transformer;
};

} // namespace kelvara
