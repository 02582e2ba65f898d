#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kelvara {

// An HTTP server (cpp-httplib) that a hostile client on this machine cannot
// tie up or make hold much: a fixed pool of worker threads that only ever
// see whole request heads, and bounds on the size and time of every head.
//
// A connection holds no thread while its request's head arrives: every
// connection waiting for a head (a fresh one, and a kept-alive one after an
// answer) waits with all others on one watching thread, which reads what
// comes into a buffer of its own and passes the connection to the end of
// the pool's queue once the head is whole. So the pool serves requests in
// the order their heads are complete, and clients that open connections and
// send nothing, or drip their heads, cannot make the others wait for a
// thread.
//
// A head is cut strictly, whatever more is ready to be read: its request
// line must come within Limits::firstLine and the whole head within
// Limits::requestArrival, both counted from the connection's acceptance (a
// first request) or from the first byte of the request (kept alive); a
// request line longer than Limits::maxRequestLine is answered 414 and a
// head longer than Limits::maxHead 431, and the connection closed. A body is
// read by the thread that serves the request, within requestArrival of the
// moment it begins to. A connection whose body was not read (a request
// refused before it, 401 or 413, or one answered without it) ends with its
// answer, so nothing it sends after is read.
//
// Open connections are bounded, so that a flood of them cannot take the
// descriptors the program needs for its own work: at most
// Limits::maxConnections per server, and all servers of the process
// together at most half its descriptor limit (connectionBudget()). A
// connection beyond a bound takes the place of the waiting one that has
// been slowest to deliver its head (waited longest for it); when every
// connection has a whole request under way, it is answered 503 and closed
// at once. A kept-alive connection is closed after idleKeepAlive without a
// request.
//
// A client that sends its next request right behind an answer (a script
// working through calls) is not made to wait for the watcher and a thread
// of the pool to wake in turn: while at most half the pool's threads have
// work, the thread that answered reads the connection for Limits::linger
// more, under the same bounds of the head, and serves the request if its
// head comes whole by then; otherwise the connection waits as above. So a
// connection holds a thread after its answer only that long, and only while
// others have threads to spare.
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
        std::chrono::milliseconds firstLine{2000};      // the request line of one request
        std::chrono::milliseconds requestArrival{5000}; // its whole head; its body, from when it is read
        std::chrono::milliseconds idleKeepAlive{5000};  // between two requests of a connection
        std::chrono::microseconds linger{5000};         // the answering thread's look for the next request
        std::chrono::milliseconds write{5000};          // one write of an answer
        std::size_t keepAliveRequests = 100;
        std::size_t maxConnections = 256; // open at once
        std::size_t maxRequestLine = 4096; // bytes, its line end included
        std::size_t maxHead = 8192;        // bytes, request line and headers
    };

    // A body beyond this is refused (413) unless set_payload_max_length()
    // allows more.
    static constexpr std::size_t kDefaultMaxBody = 64 * 1024;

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

    class RequestHead; // a head as it arrives, and where it ends

private:
    class WaitingConnections;
    class AdmittingThreadPool;

    // httplib hands every accepted connection here, on the listening thread.
    bool process_and_close_socket(socket_t sock) override;
    // Counts the accepted connection in, making room where its bounds are
    // reached; false when there is none.
    bool admit();
    // Serves the connection's requests from its `served`-th on; `received`
    // begins with the next one's whole head. Parks it when it stays open.
    void serve(socket_t sock, std::size_t served, std::string received);
    enum class Lingered { whole, waiting, ended };
    // Reads the connection's next head after an answer for Limits::linger
    // at most, while the pool has threads to spare: whole (serve it),
    // waiting (park it) or ended (refused, closed by its client, or failed;
    // release it). `headBegan` is set when its first byte comes.
    Lingered lingerForHead(socket_t sock, RequestHead &head,
                           std::optional<std::chrono::steady_clock::time_point> &headBegan);
    // Into the pool's queue (its request's head is whole), or closed when
    // the pool has ended.
    void resume(socket_t sock, std::size_t served, std::string received);
    // Closes an admitted connection and counts it out.
    void release(socket_t sock);

    Limits m_limits;
    std::thread m_listener;
    std::atomic<bool> m_listenerEnded{false};
    std::atomic<bool> m_stopping{false}; // from stopAndJoin() on
    std::atomic<std::size_t> m_open{0};
    std::atomic<std::size_t> m_serving{0}; // connections in the pool's queue or served by its threads
    std::unique_ptr<WaitingConnections> m_waiting;
    std::mutex m_poolMutex;
    AdmittingThreadPool *m_pool = nullptr; // guarded by m_poolMutex; the listener's, while it listens
};

} // namespace kelvara
