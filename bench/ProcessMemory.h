#pragma once

// The process's resident memory, for the memory figures of the benchmarks.

#include <QByteArray>
#include <QtGlobal>

namespace kelvara {

// The resident set now / at its peak since the process started or since the
// last resetPeakResident(), in KB (VmRSS / VmHWM of /proc/self/status).
qint64 residentKB();
qint64 peakResidentKB();
// The proportional set (shared pages divided among the processes that map
// them), in KB (Pss of /proc/self/smaps_rollup); 0 when unreadable.
qint64 proportionalKB();
// Gives freed heap memory back to the system, then restarts the peak from
// the resident set now.
void resetPeakResident();

// Which of the large libraries that nothing needs before a web view shows
// the process `pid` maps, as "webengine,llvm,mesa" (the web engine's core,
// the software GL's compiler, Mesa's GL driver); "-" for none of them, "?"
// when its maps are unreadable.
QByteArray mappedLargeLibraries(qint64 pid);

// The resident set when the process started (recorded by the first call,
// which runBenchmarks() makes first thing).
qint64 residentAtStartKB();

} // namespace kelvara
