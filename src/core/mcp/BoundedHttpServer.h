#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace kelvara {

// An HTTP server (cpp-httplib) that a hostile client on this machine cannot
// tie up: a fixed pool of worker threads, and for every request a limit on
// the whole time its head and body may take to arrive, counted from the
// moment the connection was accepted (a first request) or from the end of
// the previous answer (keep-alive). A client that sends its request a byte
// at a time is cut off when the limit passes, however often it sends, and a
// connection that waited in the queue past its limit is closed at once.
// A port is never shared with another socket.
//
// Threads: configure it, bind it and register handlers before
// listenInBackground(); the handlers run on the pool's threads. The thread
// that started it stops it with stopAndJoin().
class BoundedHttpServer : public httplib::Server
{
public:
    struct Limits
    {
        std::size_t threads = 16;
        std::chrono::milliseconds requestArrival{5000}; // head and body of one request
        std::chrono::milliseconds idleKeepAlive{2000};  // between two requests of a connection
        std::chrono::milliseconds write{5000};          // one write of an answer
        std::size_t keepAliveRequests = 100;
    };

    explicit BoundedHttpServer(Limits limits);
    BoundedHttpServer() : BoundedHttpServer(Limits{}) {}

    ~BoundedHttpServer() override;

    const Limits &limits() const { return m_limits; }

    // Accepts connections on the bound socket, on a thread of its own.
    void listenInBackground();
    // Closes the socket and waits for the listening thread, also when it has
    // not begun to listen yet (httplib's stop() alone does nothing then, and
    // the thread would listen on for ever).
    void stopAndJoin();

private:
    bool process_and_close_socket(socket_t sock) override;

    Limits m_limits;
    std::thread m_listener;
    std::atomic<bool> m_listenerEnded{false};
};

} // namespace kelvara
