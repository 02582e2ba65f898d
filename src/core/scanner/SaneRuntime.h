#pragma once

#include "core/scanner/SerialJobThread.h"

#include <functional>

namespace kelvara {

// The scanner library for the whole process: initialised once, on its own
// thread, where every call into it (but sane_cancel) runs, one job at a
// time in the order posted. The library reads SANE_CONFIG_DIR when it is
// initialised, that is when the first job runs.
//
// Thread-safe. Made on first use; the thread ends when the program does.
class SaneRuntime
{
public:
    static SaneRuntime &shared();

    void post(std::function<void()> job);

private:
    SaneRuntime();

    SerialJobThread m_thread;
};

} // namespace kelvara
