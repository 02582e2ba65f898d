#include "core/library/CurrentLibrarySlot.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/library/OpenLibrary.h"
#include "core/model/CurrentLibrary.h"

#include <mutex>

namespace kelvara {
namespace {

// The slot itself; its lock is a leaf lock.
struct Slot
{
    std::mutex lock;
    std::weak_ptr<Library> library; // guarded by lock
};

Slot &currentSlot()
{
    static Slot *const instance = [] {
        auto *made = new Slot(); // never destroyed: other threads may ask until the process ends
        setCurrentLibraryProvider([made]() -> std::shared_ptr<CurrentLibrary> {
            std::lock_guard locker(made->lock);
            return made->library.lock();
        });
        return made;
    }();
    return *instance;
}

} // namespace

void CurrentLibrarySlot::assign(const std::shared_ptr<Library> &library)
{
    {
        Slot &s = currentSlot();
        std::lock_guard locker(s.lock);
        s.library = library;
    }
    // The cached used currencies were the previous library's.
    NotificationCenter::defaultCenter().post(QString(mx_didChangeCurrencyUsed));
}

void CurrentLibrarySlot::clear()
{
    {
        Slot &s = currentSlot();
        std::lock_guard locker(s.lock);
        s.library.reset();
    }
    // The cached used currencies were the previous library's.
    NotificationCenter::defaultCenter().post(QString(mx_didChangeCurrencyUsed));
}

std::shared_ptr<Library> CurrentLibrarySlot::current()
{
    currentSlot(); // installs the provider
    // The record model's accessor logs the debug warning for an empty slot.
    return std::dynamic_pointer_cast<Library>(currentLibrary());
}

std::shared_ptr<OpenLibrary> currentOpenLibrary()
{
    return CurrentLibrarySlot::current();
}

std::shared_ptr<Library> safeLibrary()
{
    if (std::shared_ptr<Library> library = CurrentLibrarySlot::current())
        return library;
    const QString message = QStringLiteral("No current library available");
    log.error(message);
    throw MxThrowException::error(message);
}

std::shared_ptr<Context> currentMoc()
{
    const std::shared_ptr<Library> library = CurrentLibrarySlot::current();
    return library ? library->moc() : nullptr;
}

} // namespace kelvara
