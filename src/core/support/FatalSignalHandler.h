#pragma once

#include <QString>

#include <optional>

namespace kelvara {

// Leaves a trace of a crash for the next start: on a fatal signal (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) the handler writes a
// crash marker file, then lets the signal take its course through the
// handler that was installed before (the default one ends the process).
//
// The marker is plain text, "key: value" lines and then the call stack:
//   kelvara crash marker
//   signal: 11 SIGSEGV
//   code: 1
//   address: 0x0000000000000000
//   pid: 4242
//   time: 1735689600
//   release: de.morvane.kelvara@1.0+7
//   backtrace:
//   <one line per frame>
//
// The handler is async-signal-safe: it uses only open/write/fsync/close,
// clock_gettime, backtrace() (its unwinder is loaded by install(), outside
// any signal) and backtrace_symbols_fd(), on buffers filled before any
// signal; it runs on an alternate signal stack on the installing thread, so
// a stack overflow there still leaves its marker. When two threads fault at
// once, the second waits for the first to end the process.
//
// A thread without an alternate signal stack (any thread but the installing
// one, unless a sanitizer gave it one) that runs out of stack ends the
// process before any handler can run; so can a kill. Such an end is found
// all the same: install() writes the marker at once, saying that the run has
// not ended,
//   kelvara crash marker
//   ended: without a clean exit
//   pid: 4242
//   started: 1735689600
//   release: de.morvane.kelvara@1.0+7
// a crash the handler sees writes its own marker over it, and endRun()
// removes it when the run ends as it should.
//
// install(), endRun() and uninstall() belong to the main thread; the handler
// itself runs on whichever thread faults.
class FatalSignalHandler
{
public:
    // Installs the handler for the fatal signals, writing to markerPath, and
    // marks the run as under way there (see above); `release` goes into the
    // marker. False when the path is too long for the handler's buffer
    // (nothing installed then). Installing again only changes the path and
    // release.
    static bool install(const QString &markerPath, const QString &release);
    // The run ends as it should: its marker goes (the handler stays, so a
    // crash on the way out still leaves one).
    static void endRun();
    // Puts back the handlers found at install().
    static void uninstall();
    static bool isInstalled();

    // Ends the process as a crash would (SIGSEGV), for testing the road of
    // a crash report.
    [[noreturn]] static void crash();
};

// What a crash marker says.
struct CrashMarker
{
    int signal = 0;      // 0 when the marker does not say
    QString signalName;  // "SIGSEGV"; empty when unknown
    qint64 time = 0;     // seconds since 1970; 0 when the marker does not say
    QString release;
    QString text;        // the whole marker as written (cut at the size limit)
};

// Reads the marker at `path`; nothing when there is no file. The text is
// read up to 1 MiB; lines it cannot read are kept in `text` only.
std::optional<CrashMarker> readCrashMarker(const QString &path);

} // namespace kelvara
