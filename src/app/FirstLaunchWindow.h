#pragma once

#include <QMainWindow>

class QPushButton;

namespace kelvara {

// The window shown when there is no library to open: at the first start,
// or when the last library could not be opened. It greets the user and
// offers to make a new library or open one; its menu bar carries the
// application's menus. The Open button has the focus; the New button comes
// next in the keyboard order.
//
// Main thread only.
class FirstLaunchWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit FirstLaunchWindow(QWidget *parent = nullptr);

    QPushButton *openButton() const { return m_openButton; }
    QPushButton *newButton() const { return m_newButton; }

Q_SIGNALS:
    // The user asked to open a library.
    void openLibraryRequested();
    // The user asked for a new library (a package).
    void newLibraryRequested();

private:
    QPushButton *m_openButton = nullptr;
    QPushButton *m_newButton = nullptr;
};

} // namespace kelvara
