#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

namespace kelvara {

// How both engines hold the view of one conversion: a QObject of the engine
// with the QTimer members `timeout` (single shot: print whatever the page
// shows) and `imageCheck` (the next look at the page's remote images),
// kept in a slot of the engine guarded by the engine's mutex. The view
// lives on the main thread and is deleted there; both functions run there.
namespace WebToPDFView {

// Makes `view` the conversion's view (a view still in the slot is deleted
// later), its time-out calling the engine's `timedOut` and its image check
// the engine's `checkImages` while the engine lives (it is held weakly),
// and starts the time-out.
template<typename Engine, typename View>
void adopt(const std::weak_ptr<Engine> &engine, std::mutex &mutex, View *&slot, View *view,
           std::chrono::milliseconds timeout, void (Engine::*timedOut)(), void (Engine::*checkImages)())
{
    {
        std::lock_guard locker(mutex);
        if (slot)
            slot->deleteLater();
        slot = view;
    }
    const auto call = [engine](void (Engine::*member)()) {
        return [engine, member] {
            if (const std::shared_ptr<Engine> alive = engine.lock())
                (alive.get()->*member)();
        };
    };
    QObject::connect(&view->timeout, &QTimer::timeout, view, call(timedOut));
    QObject::connect(&view->imageCheck, &QTimer::timeout, view, call(checkImages));
    view->timeout.start(timeout);
}

// Ends the view in the slot (an engine's cleanup): takes it out under the
// mutex, stops its timers, lets `stopLoading` end what it still loads, and
// deletes it later, since the end may come inside one of its own signals.
// Nothing when the slot is already empty.
template<typename View, typename StopLoading>
void end(std::mutex &mutex, View *&slot, StopLoading stopLoading)
{
    View *view = nullptr;
    {
        std::lock_guard locker(mutex);
        view = std::exchange(slot, nullptr);
    }
    if (!view)
        return;
    view->imageCheck.stop();
    view->timeout.stop();
    stopLoading(*view);
    view->deleteLater();
}

} // namespace WebToPDFView

} // namespace kelvara
