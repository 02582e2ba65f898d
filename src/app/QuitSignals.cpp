/*
 * Carries quit signals out of signal context through a non-blocking pipe. The constructor needs
 * the pipe first, then the notifier that watches its read end, and the handlers last, so that no
 * handler runs before there is a pipe to write to. The destructor takes the handlers away before
 * it closes the pipe, for the same reason.
 */
#include "app/QuitSignals.h"

#include "core/foundation/logging/MxLogger.h"

#include <QSocketNotifier>

#include <csignal>
#include <iterator>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace kelvara {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

void handleQuitSignal(int signal)
{
    // The handler may interrupt code that is about to look at errno, so write() must not change
    // it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        log.warning(QStringLiteral("#app No pipe for the quit signals: they end the program at once"));
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);
    struct sigaction action{};
    action.sa_handler = handleQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kQuitSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    for (const int signal : kQuitSignals)
        ::signal(signal, SIG_DFL);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void QuitSignals::readSignal()
{
    // Several signals may have arrived before the notifier fires: reading goes on until the pipe
    // is empty, where O_NONBLOCK makes read() return -1 instead of waiting.
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) {
        log.info(QStringLiteral("#app Quit requested by signal %1").arg(int(byte)));
        Q_EMIT quitRequested(int(byte));
    }
}

} // namespace kelvara
