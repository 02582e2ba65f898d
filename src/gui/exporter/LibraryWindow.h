#pragma once

#include <memory>

class QWidget;

namespace kelvara {

class Library;

// The window sheets of a library's modules open over: the first window of
// the library's window controllers, else the active window; none once the
// library is gone. Main thread only.
QWidget *libraryWindow(const std::weak_ptr<Library> &library);

} // namespace kelvara
