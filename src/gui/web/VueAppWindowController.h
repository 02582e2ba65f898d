#pragma once

#include "core/foundation/threading/MxNotificationObserver.h"
#include "core/library/LibraryModules.h"
#include "gui/web/VueBaseViewController.h"

#include <QLabel>
#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <memory>


namespace kelvara {

class Library;

// The library web view of the web-app window: the web application's start
// page, whose top strip moves the window (the page draws its own title
// area).
class VueViewController : public VueBaseViewController
{
    Q_OBJECT

public:
    explicit VueViewController(QWidget *parent = nullptr);

protected:
    void setupWebView() override;
};

// The library window made of the web application alone, chosen by the
// setting "ReplaceClassic" instead of the classic window. It shows a
// waiting view until a library's first sync round has ended
// (mx_didFinishStartupSync), then a fresh VueViewController of its library
// (again after each later end of a first round, until prepareClose()).
// Closing the window closes the library.
//
// Main thread only.
class VueAppWindowController : public QObject, public LibraryWindowController
{
    Q_OBJECT

public:
    explicit VueAppWindowController(const std::shared_ptr<Library> &library);
    ~VueAppWindowController() override;

    QMainWindow *window() const { return m_window; }
    QLabel *pleaseWait() const { return m_pleaseWait; }
    VueViewController *vueViewController() const { return m_vueViewController; }

    void endEditing() override {}
    void showWindow() override;
    QObject *windowObject() const override;
    void prepareClose() override;
    void closeWindow() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void didFinishStartupSync();

    std::weak_ptr<Library> m_library;
    MxNotificationObserver n{QStringLiteral("vue-window")};
    QPointer<QMainWindow> m_window;
    QPointer<QLabel> m_pleaseWait;
    QPointer<VueViewController> m_vueViewController;
    bool m_closing = false;
};

} // namespace kelvara
