#pragma once

#include <QLineEdit>

#include <functional>

namespace kelvara {

// A text field that shows and edits its text as the user types but reports
// the change to its owner only once, when the user leaves the field, and
// only when the text then differs from what it was when the field gained
// the focus. For the small editing forms (a contact's, category's or tag's
// name in the sidebar's popover).
//
// The reference text is taken at every focus-in; a focus-out commits when
// the text differs from it. A focus change to a pop-up (the field's own
// context menu, a completer) neither takes a reference nor commits: the
// user has not left the field. A field that never had the focus never
// commits, whatever is set from outside. The placeholder is a localisation
// key, shown localised (lc()).
//
// Main thread only.
class MxLazyTextField : public QLineEdit
{
    Q_OBJECT

public:
    using CommitHandler = std::function<void(const QString &text)>;

    MxLazyTextField(const QString &placeholder, CommitHandler onCommit, QWidget *parent = nullptr);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    CommitHandler m_onCommit;
    QString m_referenceText;
};

} // namespace kelvara
