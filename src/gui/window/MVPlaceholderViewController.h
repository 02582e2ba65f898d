#pragma once

#include "gui/ui/MxViewController.h"

class QLabel;
class QPushButton;

namespace kelvara {

// What the destination shows while the library holds no active document: a
// headline, a line beneath it, and a button that opens the help page on
// importing (helpURL("import")). The document list uses it for its empty
// state too.
//
// Main thread only.
class MVPlaceholderViewController : public MxViewController
{
    Q_OBJECT

public:
    using MxViewController::MxViewController;

    QLabel *textField() const { return m_textField; }
    QLabel *sublineTextField() const { return m_sublineTextField; }
    QPushButton *helpButton() const { return m_helpButton; }

    // Opens the help page on importing with the desktop's browser.
    void doOpenHelpPage();

protected:
    QWidget *loadView() override;

private:
    QLabel *m_textField = nullptr;
    QLabel *m_sublineTextField = nullptr;
    QPushButton *m_helpButton = nullptr;
};

} // namespace kelvara
