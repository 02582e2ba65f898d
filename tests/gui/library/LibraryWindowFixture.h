#pragma once

// A library with its window, as the library window's start-up screens need
// it: the first window controller is an overlay window (or, when asked, a
// web-based window without overlay).

#include "core/library/Library.h"
#include "core/library/LibraryWindows.h"
#include "core/library/LibraryStateObservation.h"
#include "gui/library/LibraryOverlayWindowController.h"
#include "support/library/RecordingWindowController.h"

#include <QWidget>

#include <algorithm>

#include <memory>
#include <vector>

namespace kelvara::test {

class TestWindowController : public LibraryOverlayWindowController
{
public:
    using LibraryOverlayWindowController::LibraryOverlayWindowController;
    int mainViewInstalls = 0;

protected:
    void installMainView() override { ++mainViewInstalls; }
};

// A library and its windows, held as the library controller holds them.
struct LibraryWithWindow
{
    std::shared_ptr<Library> library;
    std::shared_ptr<LibraryWindows> windows;
};

// Makes the library's window controller as the library controller does at opening.
inline LibraryWithWindow makeLibraryWithWindow(LibraryServices services, bool classic = true)
{
    services.makeWindowController = [classic](Library &library,
                                              LibraryWindowKind) -> std::unique_ptr<LibraryWindowController> {
        if (!classic) // the web-based window: no loading overlay
            return std::make_unique<RecordingWindowController>();
        auto *window = new QWidget;
        window->resize(640, 480);
        return std::make_unique<TestWindowController>(library.shared_from_this(), window);
    };
    LibraryWithWindow made;
    made.library = Library::create(std::move(services));
    made.windows = LibraryWindows::attach(*made.library);
    made.windows->makeWindowControllers();
    return made;
}

inline TestWindowController *windowControllerOf(const Library &library)
{
    return dynamic_cast<TestWindowController *>(LibraryOverlayWindowController::of(library));
}

// The states a library announces.
struct StateLog
{
    explicit StateLog(const std::shared_ptr<Library> &library)
        : observation(library, [this](LibraryState state, LibraryState) { states.push_back(state); })
    {
    }
    int count(LibraryState state) const { return static_cast<int>(std::count(states.begin(), states.end(), state)); }

    std::vector<LibraryState> states;
    LibraryStateObservation observation;
};

} // namespace kelvara::test
