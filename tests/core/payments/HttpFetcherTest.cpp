// The rates fetcher against a server on 127.0.0.1 that sends exactly the
// bytes a test gives, broken ones included, and the response reader alone.
#include "core/payments/HttpFetcher.h"
#include "core/payments/HttpResponseParser.h"

#include <QHash>
#include <QSet>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvara {
namespace {

// Answers each connection with the bytes set for the request's path (the
// first line's target) and closes it; for the paths in `resets` it breaks
// the connection instead (a reset, as a server that crashed or a proxy that
// gave up). Serves from its own thread.
class CannedServer
{
public:
    // The port is left at 0, so the kernel picks a free one and getsockname() reads it back;
    // parallel test runs then do not collide. The socket already listens when the constructor
    // returns, so a client may connect before the thread reaches accept().
    explicit CannedServer(QHash<QByteArray, QByteArray> replies, QSet<QByteArray> resets = {})
        : m_replies(std::move(replies)), m_resets(std::move(resets))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        m_port = ntohs(address.sin_port);
        // Started last, because serve() uses the listener set up above.
        m_thread = std::thread([this] { serve(); });
    }
    ~CannedServer()
    {
        // The order matters. The flag is set first, then the shutdown wakes a blocked accept(),
        // and the join waits for the thread to finish. Closing the listener before the join could
        // let its number be reused while the thread still calls accept() on it.
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    CannedServer(const CannedServer &) = delete;
    CannedServer &operator=(const CannedServer &) = delete;

    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }

private:
    // Handles one connection at a time; the next client waits in the listen queue until the
    // current one is closed.
    void serve()
    {
        while (!m_stopping) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            // This is the usual way out: after the destructor's shutdown accept() fails and the
            // thread ends.
            if (connection < 0)
                return;
            QByteArray request;
            char buffer[4096];
            // Reads up to the blank line that ends the request headers, which may arrive in
            // several pieces. If the client leaves early, the loop ends with what has come so far.
            while (!request.contains("\r\n\r\n")) {
                const ssize_t read = ::recv(connection, buffer, sizeof buffer, 0);
                if (read <= 0)
                    break;
                request.append(buffer, qsizetype(read));
            }
            // "GET /length HTTP/1.1" splits into three words, and the second is the key into the
            // replies. A line without a second word gives an empty key, and a path with no entry
            // gets the 404.
            const QList<QByteArray> words = request.left(request.indexOf('\r')).split(' ');
            const QByteArray reply = m_replies.value(words.value(1), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            ::send(connection, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
            if (m_resets.contains(words.value(1))) {
                const linger abort{1, 0}; // close() then sends a reset
                ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                ::close(connection);
                // The connection is already closed here, so the orderly ending below must be
                // skipped.
                continue;
            }
            ::shutdown(connection, SHUT_WR);
            // Waits for the client to close its side. Closing while received bytes are still
            // unread would send a reset, which could destroy the reply before the client has read
            // it.
            while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(connection);
        }
    }

    // Both containers stay constant after construction, so the server thread reads them without a
    // lock.
    const QHash<QByteArray, QByteArray> m_replies;
    const QSet<QByteArray> m_resets;
    int m_listener = -1;
    quint16 m_port = 0;
    // Atomic because the destructor writes it while the server thread reads it.
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// Only the headers; each row appends its own chunks, good or broken.
const QByteArray kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// One fetcher runs through all rows in order, so a failed transfer must not disturb the ones after
// it.
TEST(HttpFetcher, ABrokenTransferFailsAndAWholeOneIsTheAnswer)
{
    // The good rows show what ends a body. The chunks of 5 and 6 bytes join to "hello world",
    // without the chunk extension or the trailer. A length of 5 cuts off "EXTRA". With neither
    // chunks nor a length, the closed connection marks the end. An interim 100 reply is skipped in
    // favour of the 200 after it.
    const struct {
        QByteArray path;
        QByteArray reply;
        QByteArray body; // the answer's body; empty with `failure`
        // Rows that should succeed leave this out and get NoError, which selects the success
        // branch below.
        QNetworkReply::NetworkError failure = QNetworkReply::NoError;
    } cases[] = {
        {"/chunked", kChunked + "5\r\nhello\r\n6;x=y\r\n world\r\n0\r\nExpires: never\r\n\r\n", "hello world"},
        {"/length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", "hello"},
        {"/closed", "HTTP/1.0 200 OK\r\n\r\nto the end", "to the end"},
        {"/interim", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok"},
        {"/no-hex-size", kChunked + "ZZZ\r\nhello\r\n0\r\n\r\n", {}, QNetworkReply::ProtocolFailure},
        {"/negative-size", kChunked + "-5\r\nhello\r\n0\r\n\r\n", {}, QNetworkReply::ProtocolFailure},
        {"/bad-second-size", kChunked + "5\r\nhello\r\nZZ\r\nab\r\n0\r\n\r\n", {}, QNetworkReply::ProtocolFailure},
        {"/chunk-too-long", kChunked + "5\r\nhelloXX0\r\n\r\n", {}, QNetworkReply::ProtocolFailure},
        {"/cut-in-chunk", kChunked + "5\r\nhel", {}, QNetworkReply::ProtocolFailure},
        {"/no-last-chunk", kChunked + "5\r\nhello\r\n", {}, QNetworkReply::ProtocolFailure},
        {"/cut-in-length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", {}, QNetworkReply::ProtocolFailure},
        {"/gzip-coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", {}, QNetworkReply::ProtocolFailure},
        {"/two-lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", {}, QNetworkReply::ProtocolFailure},
        {"/no-status", "garbage\r\n\r\n", {}, QNetworkReply::ProtocolFailure},
        {"/redirect", "HTTP/1.1 302 Found\r\nLocation: /length\r\nContent-Length: 0\r\n\r\n", "hello"},
        {"/to-a-file", "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\n\r\n", {}, QNetworkReply::InsecureRedirectError},
        {"/loop", "HTTP/1.1 301 Moved\r\nLocation: /loop\r\n\r\n", {}, QNetworkReply::TooManyRedirectsError},
    };
    // All replies are loaded before the first request, because "/redirect" leads on to "/length"
    // on the same server and ends with that row's body.
    QHash<QByteArray, QByteArray> replies;
    for (const auto &c : cases)
        replies.insert(c.path, c.reply);
    CannedServer server(replies);
    HttpFetcher fetcher(HttpFetcher::Limits{});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Result<HttpFetcher::Response> response = fetcher.get(server.url(QString::fromLatin1(c.path)));
        if (c.failure == QNetworkReply::NoError) {
            ASSERT_TRUE(response.ok()) << response.error().message.toStdString();
            EXPECT_TRUE(response.value().isHttp);
            EXPECT_EQ(response.value().statusCode, 200);
            EXPECT_EQ(response.value().body, c.body);
        } else {
            ASSERT_FALSE(response.ok()) << response.value().body.toStdString();
            // Broken transfers and refused redirects share one domain; the code is the number of
            // the QNetworkReply error.
            EXPECT_EQ(response.error().domain, QString::fromLatin1(kNetworkReplyErrorDomain));
            EXPECT_EQ(response.error().code, int(c.failure)) << response.error().message.toStdString();
        }
    }

    // Only the web is fetched.
    const Result<HttpFetcher::Response> local = fetcher.get(QUrl(QStringLiteral("file:///etc/hostname")));
    // A file URL asked for directly is a success with no body and isHttp false, whereas a redirect
    // to one is an error above. Callers have to look at isHttp before they rely on the status.
    ASSERT_TRUE(local.ok());
    EXPECT_FALSE(local.value().isHttp);
    EXPECT_TRUE(local.value().body.isEmpty());
}

TEST(HttpFetcher, ABodyOverTheLimitOrAConnectionBrokenAfterTheStatusIsAFailure)
{
    const QString fetcherDomain = QString::fromLatin1(kHttpFetcherErrorDomain);
    const QString networkDomain = QString::fromLatin1(kNetworkReplyErrorDomain);
    const int tooLarge = int(HttpFetcherError::tooLarge);
    const int protocolFailure = int(QNetworkReply::ProtocolFailure);
    // The limit is 10 bytes. "hello world" has 11, and two chunks of 6 make 12 although each would
    // fit alone. The limit also covers error pages: the 500 reply fails as too large instead of
    // returning its status. In the last four rows the status line arrived but the response did
    // not, which must not pass for a short answer.
    const struct {
        QByteArray path;
        QByteArray reply;
        bool reset; // the connection breaks after the reply instead of closing
        QString domain;
        int code;
    } cases[] = {
        {"/announced-too-large", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world", false, fetcherDomain, tooLarge},
        {"/chunks-too-large", kChunked + "6\r\nabcdef\r\n6\r\nabcdef\r\n0\r\n\r\n", false, fetcherDomain, tooLarge},
        {"/too-large-until-the-end", "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(11, 'x'), false, fetcherDomain, tooLarge},
        {"/an-error-page-too-large", "HTTP/1.1 500 Oops\r\nContent-Length: 11\r\n\r\nhello world", false, fetcherDomain, tooLarge},
        {"/closed-after-the-status", "HTTP/1.1 200 OK\r\n", false, networkDomain, protocolFailure},
        {"/broken-after-the-status", "HTTP/1.1 200 OK\r\n", true, networkDomain, protocolFailure},
        {"/broken-after-the-headers", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", true, networkDomain, protocolFailure},
        {"/broken-in-the-body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, networkDomain, protocolFailure},
    };
    QHash<QByteArray, QByteArray> replies;
    QSet<QByteArray> resets;
    for (const auto &c : cases) {
        replies.insert(c.path, c.reply);
        if (c.reset)
            resets.insert(c.path);
    }
    // Kept out of the table because it has to succeed: exactly 10 bytes are allowed, and the
    // 11-byte rows mark the other side of the limit.
    replies.insert("/at-the-limit", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789");
    CannedServer server(replies, resets);
    HttpFetcher::Limits limits;
    limits.maximumBodyBytes = 10;
    HttpFetcher fetcher(limits);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Result<HttpFetcher::Response> response = fetcher.get(server.url(QString::fromLatin1(c.path)));
        ASSERT_FALSE(response.ok()) << "a short answer: " << response.value().body.toStdString();
        EXPECT_EQ(response.error().domain, c.domain);
        EXPECT_EQ(response.error().code, c.code) << response.error().message.toStdString();
    }

    const Result<HttpFetcher::Response> atTheLimit = fetcher.get(server.url(QStringLiteral("/at-the-limit")));
    ASSERT_TRUE(atTheLimit.ok()) << atTheLimit.error().message.toStdString();
    EXPECT_EQ(atTheLimit.value().body, "0123456789");
}

TEST(HttpResponseParser, ReadsAResponseInAnyPiecesAndCapsEverySize)
{
    const QByteArray whole = kChunked + "3\r\nabc\r\n0\r\n\r\n";
    // Byte by byte gives what one piece gives.
    HttpResponseParser pieces(100);
    // Each call passes a single byte, so the parser has to keep half-read lines, sizes and line
    // ends from one call to the next.
    for (const char c : whole)
        pieces.feed(QByteArrayView(&c, 1));
    EXPECT_EQ(pieces.state(), HttpResponseParser::State::complete);
    EXPECT_EQ(pieces.body(), "abc");
    // Header names match in any mix of case.
    EXPECT_EQ(pieces.header("TRANSFER-encoding"), QByteArray("chunked"));

    // The announced length of 11 is refused from the headers alone, before any body arrives. The
    // long run of f digits is more than 64 bits can hold and must count as too large, not wrap
    // round to a small size. The run of zeros is harmless as a number, so there it is the length
    // of the line that is capped. A 204 is complete at its blank line, without a length or a
    // close.
    const struct {
        const char *name;
        QByteArray bytes;
        HttpResponseParser::State state;
    } cases[] = {
        {"a body over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n", HttpResponseParser::State::tooLarge},
        {"a chunk over the limit", kChunked + "fffffffffffffffffffff\r\n", HttpResponseParser::State::tooLarge},
        {"chunks over the limit", kChunked + "6\r\nabcdef\r\n6\r\nabcdef\r\n", HttpResponseParser::State::tooLarge},
        {"an endless header", "HTTP/1.1 200 OK\r\nX: " + QByteArray(HttpResponseParser::kMaxHeaderBytes, 'x'),
         HttpResponseParser::State::malformed},
        {"an endless chunk size line", kChunked + QByteArray(HttpResponseParser::kMaxHeaderBytes + 1, '0'),
         HttpResponseParser::State::malformed},
        {"a folded header", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\n\r\n", HttpResponseParser::State::malformed},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", HttpResponseParser::State::complete},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new parser for each row, since the state of the last one would carry over; its limit
        // of 10 is what makes 11 bytes, or 6 and 6, too large.
        HttpResponseParser parser(10);
        EXPECT_EQ(parser.feed(c.bytes), c.state);
    }
}

} // namespace
} // namespace kelvara
