#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kelvara {

// Reads one HTTP/1.1 response to a GET request from the bytes of the
// connection, as they arrive: the status line, the header fields and the
// body, framed by "Transfer-Encoding: chunked", by "Content-Length" or by the
// end of the connection. Interim 1xx responses are skipped.
//
// The bytes come from a server: every size is checked. A header section
// beyond kMaxHeaderBytes, a status line or field that does not parse, a
// chunk size that is not a hex number, chunk data not followed by CRLF, a
// transfer coding other than chunked, conflicting lengths, and a connection
// that ends inside a framed body are all `malformed`: a broken transfer is
// never taken for a short (or empty) answer. A body beyond the caller's
// limit is `tooLarge`.
//
// A plain value; not thread-safe.
class HttpResponseParser
{
public:
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

    enum class State {
        incomplete, // more bytes are needed
        complete,   // the whole response is there
        malformed,  // see problem()
        tooLarge,   // the body exceeds the limit
    };

    explicit HttpResponseParser(qint64 maximumBodyBytes) : m_maximumBodyBytes(maximumBodyBytes) {}

    // Takes the next bytes of the connection. Bytes after a complete
    // response are ignored.
    State feed(QByteArrayView bytes);
    // The connection ended: completes a body that runs to the end of the
    // connection; anything else unfinished is malformed.
    State finish();

    State state() const { return m_state; }
    int statusCode() const { return m_statusCode; }
    const QByteArray &body() const { return m_body; }
    // The value of the last header field of that name (case-insensitive),
    // trimmed; nothing when there is none.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // Why the response is malformed.
    const QString &problem() const { return m_problem; }

private:
    enum class Stage { statusLine, headers, lengthBody, chunkSize, chunkData, chunkEnd, trailers, closeBody, done };

    void run();
    // One line ending in CRLF (or LF) from the front of the buffer, without
    // its end; nothing when it has not arrived yet.
    std::optional<QByteArray> takeLine();
    bool parseStatusLine(const QByteArray &line);
    bool parseHeaderLine(const QByteArray &line);
    bool beginBody();
    bool appendBody(QByteArrayView bytes);
    void fail(const QString &problem);
    void complete();

    qint64 m_maximumBodyBytes;
    State m_state = State::incomplete;
    Stage m_stage = Stage::statusLine;
    QByteArray m_buffer;         // received, not parsed yet
    qsizetype m_headerBytes = 0; // of the current header section
    int m_statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> m_headers; // lower-case names
    qint64 m_remaining = 0;                             // of the Content-Length or the chunk
    QByteArray m_body;
    QString m_problem;
};

} // namespace kelvara
