#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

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
// Threads: configure it, bind it and register handlers before listen; the
// handlers run on the pool's threads; stop() may be called from any thread.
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

    const Limits &limits() const { return m_limits; }

private:
    bool process_and_close_socket(socket_t sock) override;

    Limits m_limits;
};

} // namespace kelvara
