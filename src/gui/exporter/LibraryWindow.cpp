/*
 * Finds the widget a library's dialogs should open over, with the active window as the fallback
 * while the library is alive.
 */
#include "gui/exporter/LibraryWindow.h"

#include "core/library/Library.h"
#include "core/library/LibraryWindows.h"

#include <QApplication>
#include <QWidget>

namespace kelvara {

QWidget *libraryWindow(const std::weak_ptr<Library> &library)
{
    const std::shared_ptr<Library> owner = library.lock();
    if (!owner)
        return nullptr;
    const std::shared_ptr<LibraryWindows> windows = LibraryWindows::of(*owner);
    if (!windows)
        return QApplication::activeWindow();
    // Controllers whose window object is null or no widget are passed over.
    for (const auto &controller : windows->windowControllers()) {
        if (auto *widget = qobject_cast<QWidget *>(controller->windowObject()))
            return widget;
    }
    return QApplication::activeWindow();
}

} // namespace kelvara
