#pragma once

#include "core/foundation/threading/StepChain.h"

#include <optional>

namespace kelvara {

class Library;
class OperationQueue;

// What the owner of a library's modules hears of the library's life: the
// steps of its load and of its ordered close at which the modules are made,
// started, stopped and released. The library calls each on the main thread,
// once per library and in this order; it holds the observer weakly (set by
// LibraryModuleRegistry::attach()), and without one these steps do nothing.
class LibraryLifecycleObserver
{
public:
    virtual ~LibraryLifecycleObserver() = default;

    // The local database is open and the first sync round about to start:
    // nothing that needs the round's result may run yet.
    virtual void libraryDidOpenDatabase(Library & /*library*/) {}
    // The first sync round has ended and the library is ready.
    virtual void libraryDidFinishStartup(Library & /*library*/) {}
    // The close's step after the pending work settled: the library takes no
    // input from now on. What runs on the library stops; the wait, if any,
    // bounds the close's next step.
    virtual std::optional<StepChain::Wait> libraryWillStopWork(Library & /*library*/) { return std::nullopt; }
    // The close's last step, before the state is closed: everything lets
    // go of the library.
    virtual void libraryDidDetach(Library & /*library*/) {}

    // The queue the library's imports run on, until the close releases it
    // (also while closing). Any thread.
    virtual OperationQueue *importQueue() const { return nullptr; }
};

} // namespace kelvara
