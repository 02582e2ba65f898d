#include "gui/exporter/LibraryWindow.h"

#include "core/library/Library.h"

#include <QApplication>
#include <QWidget>

namespace kelvara {

QWidget *libraryWindow(const std::weak_ptr<Library> &library)
{
    const std::shared_ptr<Library> owner = library.lock();
    if (!owner)
        return nullptr;
    for (const auto &controller : owner->windowControllers()) {
        if (auto *widget = qobject_cast<QWidget *>(controller->windowObject()))
            return widget;
    }
    return QApplication::activeWindow();
}

} // namespace kelvara
