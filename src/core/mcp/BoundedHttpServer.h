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
// the time its first line may take to arrive and one on its whole head and
// body, both counted from the moment the connection was accepted (a first
// request) or from the moment its next request began to arrive (keep-alive).
// A client that sends its request a byte at a time is cut off when a limit
// passes, however often it sends, and a connection that waited in the queue
// past its limit is closed at once. A port is never shared with another
// socket.
//
// A connection holds no thread while it waits for a request: a fresh one,
// and a kept-alive one after an answer, wait with every other waiting one
// on one watching thread, and go to the end of the pool's queue when their
// request begins to arrive. So the pool serves requests in the order they
// come, and clients that open connections and send nothing, or keep them
// open, cannot make the others wait for a thread.
//
// Open connections are bounded, so that a flood of them cannot take the
// descriptors the program needs for its own work: at most
// Limits::maxConnections per server, and all servers of the process
// together at most half its descriptor limit (connectionBudget()). A
// connection beyond a bound takes the place of the one that has waited
// longest without sending anything; when every connection is busy it is
// answered 503 and closed at once. A waiting connection is closed when its
// first line is late (fresh) or after idleKeepAlive (kept alive).
//
// Answers leave at once (TCP_NODELAY on every accepted connection): an
// answer is two writes, its head and its body, and the body must not wait
// for the client to acknowledge the head.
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
        std::chrono::milliseconds firstLine{2000};      // the first line of one request
        std::chrono::milliseconds requestArrival{5000}; // head and body of one request
        std::chrono::milliseconds idleKeepAlive{5000};  // between two requests of a connection
        std::chrono::milliseconds write{5000};          // one write of an answer
        std::size_t keepAliveRequests = 100;
        std::size_t maxConnections = 256; // open at once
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

    // The connections open now.
    std::size_t openConnections() const { return m_open; }
    // How many connections all servers of the process may hold together:
    // half the process's limit of open descriptors (the rest stays for the
    // program's files, databases, threads and windows).
    static std::size_t connectionBudget();

private:
    class WaitingConnections;
    class AdmittingThreadPool;

    // httplib hands every accepted connection here, on the listening thread.
    bool process_and_close_socket(socket_t sock) override;
    // Counts the accepted connection in, making room where its bounds are
    // reached; false when there is none.
    bool admit();
    // Serves the connection's requests from its `served`-th on, the next
    // one counted from `start`; parks it when it stays open.
    void serve(socket_t sock, std::size_t served, std::chrono::steady_clock::time_point start);
    // Into the pool's queue (its request has begun to arrive), or closed
    // when the pool has ended.
    void resume(socket_t sock, std::size_t served, std::chrono::steady_clock::time_point start);
    // Closes an admitted connection and counts it out.
    void release(socket_t sock);

    Limits m_limits;
    std::thread m_listener;
    std::atomic<bool> m_listenerEnded{false};
    std::atomic<std::size_t> m_open{0};
    std::unique_ptr<WaitingConnections> m_waiting;
    std::mutex m_poolMutex;
    AdmittingThreadPool *m_pool = nullptr; // guarded by m_poolMutex; the listener's, while it listens
};

} // namespace kelvara
