#pragma once

#include "core/foundation/types/Result.h"

#include <chrono>
#include <functional>

namespace kelvara {

class MxSyncManager;

// The error domain of whenSavedChangesWritten()'s time limit.
inline constexpr char kSavedChangesWrittenErrorDomain[] = "SavedChangesWritten";

enum class SavedChangesWrittenError {
    notInTime = 1, // the write loop had not written them when the time was up
};

// Calls `done` on the main thread once the write loop of `manager` has put
// every change this device collected so far into transaction files of the
// package (success): from then on a crash loses none of them, since a
// rebuild reads them back. It is called with the write loop's error when a
// file cannot be written, or with notInTime once `timeout` has passed
// first, whichever comes first; exactly once. The changes then stay queued
// and are written by a later flush, but nothing may be answered as kept.
//
// Main thread; returns at once and never blocks it. The manager must live
// until `done` has run or the time is up (the library holds it while open;
// its close drains the write queue first).
void whenSavedChangesWritten(MxSyncManager &manager, std::chrono::milliseconds timeout,
                             std::function<void(Result<void>)> done);

} // namespace kelvara
