#pragma once

// Which suites start threads: in an AddressSanitizer build, each suite's
// process counts the threads it starts (StartedThreads.cpp), leaving out the
// one the process-wide logger starts to flush its file, which every suite
// that logs starts alike. With KELVARA_STARTED_THREADS_FILE set, the process
// of one suite (run with --gtest_filter=<suite>.*) appends "<suite>\t<count>"
// to that file at its end, and scripts/test's ThreadSanitizer step leaves out
// the suites that started none. A process that ends early writes nothing, so
// such a suite still runs there.

namespace kelvara::test {

// Appends this process's line to KELVARA_STARTED_THREADS_FILE, if that is set
// and the process ran one suite. Without AddressSanitizer, nothing.
void recordStartedThreads();

} // namespace kelvara::test
