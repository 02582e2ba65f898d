#pragma once

#include "core/library/LibraryModules.h"
#include "core/library/MVState.h"

#include <QList>

#include <memory>
#include <vector>

namespace kelvara {

class Library;
class MxSafeArrayController;

// The windows of one open library and what they show: the window
// controller of the kind the user default "ReplaceClassic" chooses, made
// through the library's services, and the view state of the library's
// window (the node the list shows and its filter).
//
// Ownership: whoever opens the library makes it with attach() and holds it
// beside the library (LibraryController, while the library is open); the
// window controllers are owned here and hold the library weakly. The
// library finds it for the steps of its save and close (held weakly there
// too), and so does code that has only a library, with of(), which never
// keeps it alive. The library's close closes the windows and lets them go.
//
// Main thread only.
class LibraryWindows
{
public:
    // The windows of `library`, none made yet, found through the library
    // from now on.
    static std::shared_ptr<LibraryWindows> attach(Library &library);
    // The windows attached to `library` while their owner holds them; none
    // otherwise.
    static std::shared_ptr<LibraryWindows> of(const Library &library);

    explicit LibraryWindows(Library &library);
    ~LibraryWindows();
    Q_DISABLE_COPY_MOVE(LibraryWindows)

    // Makes the library's window controller of the kind the user default
    // "ReplaceClassic" chooses (nothing without a factory, nor once the
    // library has gone). Once per opening.
    void makeWindowControllers();
    const std::vector<std::unique_ptr<LibraryWindowController>> &windowControllers() const
    {
        return m_windowControllers;
    }
    // The first window, the one a save ends the editing in; none before
    // the windows are made and once they closed.
    LibraryWindowController *firstWindow() const
    {
        return m_windowControllers.empty() ? nullptr : m_windowControllers.front().get();
    }

    // The view state of the library's window, empty at first.
    MVState &state() { return m_viewState; }
    const MVState &state() const { return m_viewState; }

    // The steps of the library's close, in their order: the editing ended
    // in every window; each window's own part of the close; the windows
    // closed and let go.
    void endEditing();
    void prepareClose();
    void closeWindows();
    // The array controllers of the windows, each once.
    QList<MxSafeArrayController *> arrayControllers() const;

private:
    const std::weak_ptr<Library> m_library;
    std::vector<std::unique_ptr<LibraryWindowController>> m_windowControllers;
    MVState m_viewState;
};

} // namespace kelvara
