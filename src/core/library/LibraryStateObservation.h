#pragma once

#include "core/foundation/threading/NotificationCenter.h"
#include "core/library/LibraryState.h"

#include <functional>
#include <memory>

namespace kelvara {

class Library;

// An observer of one library's state changes (MVLibraryStateDidChange from
// that library only, on the main thread) that lives exactly as long as this
// holder: releasing it removes the registration and drops the library.
//
// Holds the library weakly. Main thread.
class LibraryStateObservation
{
public:
    using Block = std::function<void(LibraryState state, LibraryState oldState)>;

    LibraryStateObservation(const std::shared_ptr<Library> &library, Block block);
    ~LibraryStateObservation();
    Q_DISABLE_COPY_MOVE(LibraryStateObservation)

    std::shared_ptr<Library> library() const { return m_library.lock(); }

private:
    std::weak_ptr<Library> m_library;
    NotificationToken m_observer;
};

} // namespace kelvara
