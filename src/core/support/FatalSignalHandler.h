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
// install() and uninstall() belong to the main thread; the handler itself
// runs on whichever thread faults.
class FatalSignalHandler
{
public:
    // Installs the handler for the fatal signals, writing to markerPath;
    // `release` goes into the marker. False when the path is too long for
    // the handler's buffer (nothing installed then). Installing again only
    // changes the path and release.
    static bool install(const QString &markerPath, const QString &release);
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
