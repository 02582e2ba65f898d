#pragma once

#include <QMainWindow>

class QPushButton;

namespace kelvara {

// The window shown when there is no library to open: at the first start,
// or when the last library could not be opened. It greets the user and
// offers to open a library; its menu bar carries the application's menus.
//
// Main thread only.
class FirstLaunchWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit FirstLaunchWindow(QWidget *parent = nullptr);

    QPushButton *openButton() const { return m_openButton; }

Q_SIGNALS:
    // The user asked to open a library.
    void openLibraryRequested();

private:
    QPushButton *m_openButton = nullptr;
};

} // namespace kelvara
