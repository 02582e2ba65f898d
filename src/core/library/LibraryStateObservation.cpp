/*
 * Turns the raw state numbers in one library's notifications into LibraryState values for the
 * caller's block. The registration names the library as sender, and the handler captures only a
 * weak pointer and the block, so it does not keep the library alive. The token from the
 * constructor is what the destructor unregisters with.
 */
#include "core/library/LibraryStateObservation.h"

#include "core/library/Library.h"

namespace kelvara {

LibraryStateObservation::LibraryStateObservation(const std::shared_ptr<Library> &library, Block block)
    : m_library(library)
{
    m_observer = NotificationCenter::defaultCenter().addObserver(
        QString(MVLibraryStateDidChange), library.get(), NotificationCenter::Delivery::Main,
        [weak = m_library, block = std::move(block)](const Notification &notification) {
            // Another library made later at the same address is not this one.
            const std::shared_ptr<Library> observed = weak.lock();
            if (!observed || observed.get() != notification.sender)
                return;
            // A missing entry reads as 0. The block runs only if both numbers convert to a state.
            const std::optional<LibraryState> state =
                libraryStateFromRaw(notification.userInfo.value(QString(kLibraryStateKey)).toInt());
            const std::optional<LibraryState> oldState =
                libraryStateFromRaw(notification.userInfo.value(QString(kLibraryOldStateKey)).toInt());
            if (state && oldState)
                block(*state, *oldState);
        });
}

LibraryStateObservation::~LibraryStateObservation()
{
    NotificationCenter::defaultCenter().removeObserver(m_observer);
    m_observer = NotificationToken();
    m_library.reset();
}

} // namespace kelvara
