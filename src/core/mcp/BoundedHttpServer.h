#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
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
// A kept-alive connection holds no thread between its requests: after an
// answer it waits, with every other idle one, on one watching thread, and
// goes back to the end of the pool's queue when its next request begins to
// arrive. So the pool serves requests in the order they come, and clients
// that keep their connections cannot make the others wait for a thread.
// Connections are queued, never refused; an idle one is closed after
// idleKeepAlive, and one beyond maxIdleConnections after its answer.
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
        std::chrono::milliseconds idleKeepAlive{5000};  // between two requests of a connection
        std::chrono::milliseconds write{5000};          // one write of an answer
        std::size_t keepAliveRequests = 100;
        std::size_t maxIdleConnections = 256;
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
    class IdleConnections;
    class StampedThreadPool;

    bool process_and_close_socket(socket_t sock) override;
    // Serves the connection's requests from its `served`-th on, the next
    // one counted from `start`; parks it when it stays open.
    void serve(socket_t sock, std::size_t served, std::chrono::steady_clock::time_point start);
    // Back into the pool's queue, or closed when the pool has ended.
    void resume(socket_t sock, std::size_t served);

    Limits m_limits;
    std::thread m_listener;
    std::atomic<bool> m_listenerEnded{false};
    std::unique_ptr<IdleConnections> m_idle;
    std::mutex m_poolMutex;
    StampedThreadPool *m_pool = nullptr; // guarded by m_poolMutex; the listener's, while it listens
};

} // namespace kelvara
