/*
 * Records how a run ended in a small text file that a later start can parse. install() fills a
 * global state block, writes a marker for the run under way, then registers the handler; a fatal
 * signal overwrites that marker with the crash details, while endRun() deletes it. The handler
 * works from this prepared state without Qt, since allocating or locking inside a signal could
 * deadlock. readCrashMarker() runs outside any signal and depends on the key names written here.
 */
#include "core/support/FatalSignalHandler.h"

#include <QFile>

#include <atomic>
#include <csignal>
#include <signal.h>
#include <cstring>
#include <iterator>

#include <execinfo.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace kelvara {
namespace {

// HandlerState::previous runs parallel to this array: the earlier handler of kFatalSignals[i] is
// saved in previous[i].
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr qint64 kMarkerReadLimit = 1024 * 1024;
constexpr int kMaxFrames = 128;

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "";
    }
}

// Everything the handler reads, filled by install() before any signal.
struct HandlerState
{
    char markerPath[4096] = {};
    char release[256] = {};
    struct sigaction previous[std::size(kFatalSignals)] = {};
    bool installed = false;
};
HandlerState g_state;
std::atomic<int> g_handling{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

alignas(16) char g_alternateStack[64 * 1024];

// --- Async-signal-safe writing ----------------------------------------------------

void writeAll(int fd, const char *text, size_t size)
{
    // write() may take only part of the text, so the rest is sent again; an error ends the loop
    // and leaves the text short.
    while (size > 0) {
        const ssize_t written = ::write(fd, text, size);
        if (written <= 0)
            return;
        text += written;
        size -= size_t(written);
    }
}

void writeText(int fd, const char *text) { writeAll(fd, text, std::strlen(text)); }

// Digits come out lowest first and are then reversed: 255 in base 16 with minDigits 4 collects f,
// f, 0, 0 and writes 00ff. A 64-bit value needs at most 20 characters in base 10 and 16 in base
// 16.
void writeNumber(int fd, unsigned long long value, unsigned base = 10, int minDigits = 1)
{
    char digits[32];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && count < int(sizeof digits));
    while (count < minDigits && count < int(sizeof digits))
        digits[count++] = '0';
    char text[32];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    writeAll(fd, text, size_t(count));
}

void writeSigned(int fd, long long value)
{
    if (value < 0) {
        writeText(fd, "-");
        // Negating in unsigned arithmetic also works for the lowest long long, whose positive
        // counterpart does not fit the signed type.
        writeNumber(fd, 0ULL - static_cast<unsigned long long>(value));
        return;
    }
    writeNumber(fd, static_cast<unsigned long long>(value));
}

void writeMarker(int signal, const siginfo_t *info)
{
    // O_TRUNC replaces the run marker, O_NOFOLLOW refuses a symbolic link at the path, and a newly
    // created file is open to its owner only.
    const int fd = ::open(g_state.markerPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    writeText(fd, "kelvara crash marker\nsignal: ");
    writeSigned(fd, signal);
    writeText(fd, " ");
    writeText(fd, signalName(signal));
    writeText(fd, "\ncode: ");
    writeSigned(fd, info ? info->si_code : 0);
    writeText(fd, "\naddress: 0x");
    writeNumber(fd, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16, 16);
    writeText(fd, "\npid: ");
    writeSigned(fd, ::getpid());
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    writeText(fd, "\ntime: ");
    writeSigned(fd, now.tv_sec);
    writeText(fd, "\nrelease: ");
    writeText(fd, g_state.release);
    writeText(fd, "\nbacktrace:\n");
    void *frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    ::fsync(fd);
    ::close(fd);
}

// The marker of a run under way, written outside any signal.
void writeRunMarker()
{
    const int fd = ::open(g_state.markerPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    writeText(fd, "kelvara crash marker\nended: without a clean exit\npid: ");
    writeSigned(fd, ::getpid());
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    writeText(fd, "\nstarted: ");
    writeSigned(fd, now.tv_sec);
    writeText(fd, "\nrelease: ");
    writeText(fd, g_state.release);
    writeText(fd, "\n");
    ::fsync(fd);
    ::close(fd);
}

int indexOf(int signal)
{
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
        if (kFatalSignals[i] == signal)
            return int(i);
    }
    return -1;
}

void handleFatalSignal(int signal, siginfo_t *info, void *)
{
    if (g_handling.exchange(1) != 0) {
        // Another thread is writing the marker and will end the process.
        for (;;) {
            timespec pause{1, 0};
            ::nanosleep(&pause, nullptr);
        }
    }
    writeMarker(signal, info);
    const int index = indexOf(signal);
    // The earlier handler goes back first, so that the repeated signal reaches it instead of this
    // one. A signal sent by raise() or kill() has a code of zero or below and would not repeat by
    // itself; raised again below, it stays pending until this handler returns, because a signal is
    // blocked during its own handler.
    if (index >= 0)
        ::sigaction(signal, &g_state.previous[index], nullptr);
    // A fault of an instruction comes back when the handler returns, now to
    // the previous handler; a signal sent by a process is sent again.
    if (info == nullptr || info->si_code <= 0)
        ::raise(signal);
}

void useAlternateStack()
{
    // An alternate stack belongs to a single thread, so this covers the calling one only.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return; // someone (a sanitizer) gave this thread one already
    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&stack, nullptr);
}

bool copyInto(char *buffer, size_t size, const QByteArray &text)
{
    // One byte is kept for the terminator: a 256-byte buffer takes 255 bytes and refuses 256.
    if (size_t(text.size()) >= size)
        return false;
    std::memcpy(buffer, text.constData(), size_t(text.size()));
    buffer[text.size()] = '\0';
    return true;
}

} // namespace

bool FatalSignalHandler::install(const QString &markerPath, const QString &release)
{
    HandlerState next;
    // Checked on a local copy, so a path that is too long leaves the current state untouched.
    if (!copyInto(next.markerPath, sizeof next.markerPath, QFile::encodeName(markerPath)))
        return false;
    // Cut to 255 bytes, the text always fits, so the result needs no check.
    copyInto(next.release, sizeof next.release, release.toUtf8().left(sizeof next.release - 1));

    // The unwinder is loaded on the first backtrace(): never inside a signal.
    void *frames[4];
    ::backtrace(frames, 4);

    // The handler may run while the texts change: block the fatal signals
    // meanwhile.
    sigset_t fatal, previousMask;
    sigemptyset(&fatal);
    for (const int signal : kFatalSignals)
        sigaddset(&fatal, signal);
    pthread_sigmask(SIG_BLOCK, &fatal, &previousMask);
    std::memcpy(g_state.markerPath, next.markerPath, sizeof next.markerPath);
    std::memcpy(g_state.release, next.release, sizeof next.release);
    // Registering twice would save this handler as its own predecessor, and a signal would never
    // get past it to the earlier one.
    if (!g_state.installed) {
        // Reads the path and release copied above, so it must come after them. A repeated
        // install() with another path writes no run marker there.
        writeRunMarker();
        useAlternateStack();
        struct sigaction action{};
        action.sa_sigaction = handleFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kFatalSignals); ++i)
            ::sigaction(kFatalSignals[i], &action, &g_state.previous[i]);
        g_state.installed = true;
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return true;
}

void FatalSignalHandler::endRun()
{
    if (g_state.installed)
        ::unlink(g_state.markerPath);
}

// The marker file and the alternate stack stay. Clearing the flag lets the next install() save the
// handlers afresh.
void FatalSignalHandler::uninstall()
{
    if (!g_state.installed)
        return;
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
        ::sigaction(kFatalSignals[i], &g_state.previous[i], nullptr);
    g_state.installed = false;
}

bool FatalSignalHandler::isInstalled() { return g_state.installed; }

void FatalSignalHandler::crash()
{
    ::raise(SIGSEGV);
    // Only reached when the signal is ignored or handled and returned.
    ::abort();
}

// A run marker has neither a signal nor a time key, so it gives signal 0 and time 0, with only
// release and text filled.
std::optional<CrashMarker> readCrashMarker(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    CrashMarker marker;
    marker.text = QString::fromUtf8(file.read(kMarkerReadLimit));
    const QStringList lines = marker.text.split(u'\n');
    for (const QString &line : lines) {
        // Frame lines may contain ": " themselves and must not be taken for keys.
        if (line == QLatin1String("backtrace:"))
            break;
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        // Splits at the first ": ": in "signal: 11 SIGSEGV" colon is 6, the key is "signal" and
        // the value "11 SIGSEGV". Lines without the separator or with an empty key are skipped.
        if (colon <= 0)
            continue;
        const QStringView key = QStringView(line).left(colon);
        const QString value = line.mid(colon + 2);
        if (key == u"signal") {
            const QStringList parts = value.split(u' ');
            bool ok = false;
            const int number = parts.value(0).toInt(&ok);
            if (ok && number > 0 && number < 128) {
                marker.signal = number;
                // The name is derived from the number, not from the word in the file, and stays
                // empty for a signal signalName() does not list.
                marker.signalName = QString::fromLatin1(signalName(number));
            }
        } else if (key == u"time") {
            bool ok = false;
            const qint64 seconds = value.toLongLong(&ok);
            if (ok && seconds > 0)
                marker.time = seconds;
        } else if (key == u"release") {
            marker.release = value;
        }
    }
    return marker;
}

} // namespace kelvara
