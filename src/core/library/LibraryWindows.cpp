/*
 * Creates the window controllers of one library through the factory in its services, and passes
 * the steps of closing on to each of them. A library and its windows refer to each other weakly:
 * attach() stores the link that of() later resolves, and the caller owns the result. Closing runs
 * endEditing(), prepareClose() and then closeWindows(), which empties the list the other methods
 * walk.
 */
#include "core/library/LibraryWindows.h"

#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/library/Library.h"

namespace kelvara {
namespace {

// The window kind the user default "ReplaceClassic" chooses.
LibraryWindowKind chosenWindowKind()
{
    // Read anew at each call, so a changed default affects the next controller made, not existing
    // ones.
    return UserDefaults::standard().boolValue(defaultsKey::replaceClassic) ? LibraryWindowKind::web
                                                                           : LibraryWindowKind::classic;
}

} // namespace

std::shared_ptr<LibraryWindows> LibraryWindows::attach(Library &library)
{
    auto windows = std::make_shared<LibraryWindows>(library);
    // The caller must keep the returned pointer, because this link alone does not hold the object.
    // A second attach() replaces the link.
    library.m_windows = windows;
    return windows;
}

std::shared_ptr<LibraryWindows> LibraryWindows::of(const Library &library)
{
    return library.m_windows.lock();
}

LibraryWindows::LibraryWindows(Library &library)
    : m_library(library.weak_from_this())
{
}

LibraryWindows::~LibraryWindows() = default;

void LibraryWindows::makeWindowControllers()
{
    const std::shared_ptr<Library> library = m_library.lock();
    if (!library || !library->services().makeWindowController)
        return;
    // The factory may return null; then nothing is added, so the list never gets a null entry from
    // here and the loops below need no check.
    if (std::unique_ptr<LibraryWindowController> controller =
            library->services().makeWindowController(*library, chosenWindowKind()))
        m_windowControllers.push_back(std::move(controller));
}

void LibraryWindows::endEditing()
{
    for (const std::unique_ptr<LibraryWindowController> &window : m_windowControllers)
        window->endEditing();
}

void LibraryWindows::prepareClose()
{
    for (const std::unique_ptr<LibraryWindowController> &window : m_windowControllers)
        window->prepareClose();
}

void LibraryWindows::closeWindows()
{
    for (const std::unique_ptr<LibraryWindowController> &window : m_windowControllers)
        window->closeWindow();
    // Cleared after the loop, so every window is told to close before the first controller is
    // destroyed. Afterwards firstWindow() returns null.
    m_windowControllers.clear();
}

QList<MxSafeArrayController *> LibraryWindows::arrayControllers() const
{
    QList<MxSafeArrayController *> controllers;
    for (const std::unique_ptr<LibraryWindowController> &window : m_windowControllers) {
        for (MxSafeArrayController *controller : window->arrayControllers()) {
            // Windows may share a controller or report a null one; the list keeps first-seen
            // order.
            if (controller && !controllers.contains(controller))
                controllers.append(controller);
        }
    }
    return controllers;
}

} // namespace kelvara
