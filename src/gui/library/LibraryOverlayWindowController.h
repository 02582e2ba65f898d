#pragma once

#include "core/foundation/threading/MxNotificationObserver.h"
#include "core/library/LibraryCommands.h"
#include "core/library/LibraryModules.h"
#include "gui/ui/MVWindowController.h"
#include "gui/ui/MxView.h"

#include <QPointer>

#include <memory>

namespace kelvara {

class Library;

// The base of a library window's controller whose window shows a loading
// overlay while the library loads: an MxView over the whole window (it
// follows the window's size) that hosts one view controller at a time, first
// the loading screen (MxOverlayViewController), then possibly the password
// entry or the wait for missing files.
//
// finishLoading() takes the overlay away once: when it has not run to its
// end before and the library still exists, it logs "#startup #win Finished
// loading", installs the main screen (installMainView()), logs "#startup
// Remove overlay" and removes the overlay from the window; otherwise it logs
// "#win finish loading (already loaded: <true|false>)". The controller calls
// it itself whenever "mx_didFinishStartupSync" is posted by its library or
// by no one in particular (the sync engine). The overlay stays the
// controller's after it left the window.
//
// The library's windows own the controller (LibraryWindows), which
// holds the library weakly and owns its window and the window's commands
// (LibraryCommands, whose pickers it reports among its array controllers).
// Main thread only.
class LibraryOverlayWindowController : public MVWindowController, public LibraryWindowController
{
    Q_OBJECT

public:
    LibraryOverlayWindowController(const std::shared_ptr<Library> &library, QWidget *window);
    ~LibraryOverlayWindowController() override;

    // The library's first window controller when it is one of these, else null.
    static LibraryOverlayWindowController *of(const Library &library);

    MxView *loadingOverlay() const { return m_loadingOverlay; }
    bool isLoaded() const { return m_loaded; }
    void finishLoading();

    // The window's commands on its library: the menus, the toolbar, the
    // search field and the pickers of the main screen reach the library
    // through them.
    LibraryCommands &commands() { return m_commands; }

    // Closes the library on the main thread's next turn, or, when it is gone
    // by then, the window of `windowController` (when there is one) after
    // the warning `releasedWarning`. Later, because closing takes the window
    // apart, which must not happen inside the click or key press that asked
    // for it, nor while a caller waits for the main thread. Any thread.
    static void closeLibraryLater(const std::weak_ptr<Library> &library,
                                  const QPointer<LibraryOverlayWindowController> &windowController,
                                  const QString &releasedWarning);

    // The library's window, as the library saves and closes it:
    // endEditing() commits the value being typed (a save, an import ending
    // or a dialog asks for it) and leaves the keyboard with the control that
    // had it; prepareClose() stops listening for the end of the start-up
    // and logs "#win prepareClose"; closeWindow() closes the window.
    void endEditing() override;
    void showWindow() override;
    void prepareClose() override;
    void closeWindow() override;
    QList<MxSafeArrayController *> arrayControllers() const override { return m_commands.arrayControllers(); }

protected:
    // Puts the library's main screen into the window; nothing here.
    virtual void installMainView() {}
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LibraryCommands m_commands;
    QPointer<MxView> m_loadingOverlay;
    bool m_loaded = false;
    MxNotificationObserver m_observers{QStringLiteral("libraryWindow")};
};

} // namespace kelvara
