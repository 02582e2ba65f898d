#pragma once

#include <QObject>

class QWidget;

namespace kelvara {

// Names a control the keyboard reaches (its focus policy is not NoFocus) for
// assistive technology when it has no accessible name: by what it shows, a
// button's text (unless it is a tool button showing only its icon), a line
// edit's placeholder (one inside a combo box takes the box's name), else
// its tool tip as plain text, else the text of the label it is the buddy of.
// A name set by hand stays; a name taken from what the control shows follows
// it when named again. Main thread only.
void nameForAssistiveTechnology(QWidget *control);

// Names every control of a window with nameForAssistiveTechnology() each
// time it is shown, so panes made later are named too. Watches the shown
// widgets of the application (an event filter on the QApplication) while it
// lives. Main thread only.
class AccessibleNameHook : public QObject
{
    Q_OBJECT
public:
    explicit AccessibleNameHook(QWidget *window);
    ~AccessibleNameHook() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
};

} // namespace kelvara
