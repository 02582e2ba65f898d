#pragma once

#include <QApplication>

#include <atomic>
#include <exception>

namespace kelvara {

class CrashReportClient;

// The application object: a QApplication that catches what escapes an
// event handler and hands it to the crash reporter instead of ending the
// program.
//
// An exception that escapes the handling of an event is logged (warning
// "Uncaught exception: <type>: <what>") and reported; one that escapes the
// drawing of a window ("Uncaught exception while drawing: ...") is reported
// unless a report is already being made. Either way the event counts as not
// handled and the program goes on. What escapes elsewhere (another thread,
// before the event loop) reaches the terminate handler, which logs and
// reports it before the process ends as a crash.
//
// Main thread, like every application object; the terminate handler runs on
// whichever thread terminates.
class VavApplication : public QApplication
{
    Q_OBJECT

public:
    VavApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // `reportException:`.
    void reportException(const std::exception_ptr &exception);
    // `_crashOnException:`: an exception while drawing.
    void crashOnException(const std::exception_ptr &exception);

    // Logs and reports an exception that nobody caught, then aborts.
    static void installTerminateHandler();

private:
    static CrashReportClient &client();

    std::atomic<bool> m_insideReportException{false};
};

} // namespace kelvara
