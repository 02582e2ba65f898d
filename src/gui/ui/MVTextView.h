#pragma once

#include <QPlainTextEdit>

namespace kelvara {

// A multi-line text view that behaves like a form field: Tab and Shift-Tab
// move the focus to the next and previous field instead of inserting a tab
// (Return still inserts a line break), it carries a tag so that it can be
// found like a control (viewWithTag()), and it shows its text in the
// application font with a small inset: none at the sides, 4 pixels above
// and 2 below. An owner that wants Tab typed into the text turns
// tabChangesFocus off. The notes of the inspector are such a view.
//
// Main thread only.
class MVTextView : public QPlainTextEdit
{
    Q_OBJECT
    Q_PROPERTY(int tag READ tag WRITE setTag)

public:
    explicit MVTextView(QWidget *parent = nullptr);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

private:
    int m_tag = 0;
};

} // namespace kelvara
