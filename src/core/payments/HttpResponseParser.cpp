/*
 * Parses a response incrementally as a state machine: feed() appends the new bytes to m_buffer and
 * run() works through it, with m_stage naming the part expected next. Lines leave the buffer
 * through takeLine() and body bytes through appendBody(), so a response cut at any byte resumes at
 * the same stage on the next feed(). beginBody() picks the framing once the header fields are in.
 * The loop goes on until it needs more bytes or m_state leaves incomplete; after that, feed() and
 * finish() only report the outcome.
 */
#include "core/payments/HttpResponseParser.h"

#include "core/foundation/text/TextEscaping.h"

#include <algorithm>

namespace kelvara {
namespace {

// Tests for the characters HTTP allows in a field name. Blanks and control characters are not
// among them, so "Name : x" is refused.
bool isTokenCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// Strips spaces and tabs only. The views just narrow, and the result is a copy of its own, so it
// stays valid when the line it came from goes away.
QByteArray trimmedBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text.toByteArray();
}

} // namespace

HttpResponseParser::State HttpResponseParser::feed(QByteArrayView bytes)
{
    if (m_state != State::incomplete)
        return m_state;
    m_buffer.append(bytes);
    run();
    return m_state;
}

HttpResponseParser::State HttpResponseParser::finish()
{
    if (m_state != State::incomplete)
        return m_state;
    // A body framed by the end of the connection has no other end mark, so only here can it be
    // known to be whole. run() has already moved its bytes to m_body.
    if (m_stage == Stage::closeBody)
        complete();
    else
        fail(QStringLiteral("The connection closed before the response was complete."));
    return m_state;
}

std::optional<QByteArray> HttpResponseParser::header(QByteArrayView name) const
{
    // parseHeaderLine() stores names in lower case, so lowering the wanted name is enough for a
    // case-insensitive match.
    const QByteArray wanted = name.toByteArray().toLower();
    for (auto it = m_headers.crbegin(); it != m_headers.crend(); ++it) {
        if (it->first == wanted)
            return it->second;
    }
    return std::nullopt;
}

// Ends the parse for good, since feed() and run() do nothing more once the state is not
// incomplete. Body bytes and fields read so far stay in place.
void HttpResponseParser::fail(const QString &problem)
{
    m_state = State::malformed;
    m_problem = problem;
    m_buffer.clear();
}

void HttpResponseParser::complete()
{
    m_state = State::complete;
    m_stage = Stage::done;
    m_buffer.clear();
}

// An empty result means either that the line end has not arrived or that a limit was hit and
// fail() was called. Callers return in both cases, and m_state tells them apart.
std::optional<QByteArray> HttpResponseParser::takeLine()
{
    const qsizetype end = m_buffer.indexOf('\n');
    const bool inHeader = m_stage == Stage::statusLine || m_stage == Stage::headers || m_stage == Stage::trailers;
    if (end < 0) {
        // A line that never ends is refused before it fills the memory.
        if (m_buffer.size() > kMaxHeaderBytes || (inHeader && m_headerBytes + m_buffer.size() > kMaxHeaderBytes))
            fail(QStringLiteral("A line of the response is too long."));
        return std::nullopt;
    }
    // The lines of one header section share a single budget, line ends included, so many short
    // fields run into the limit just as one long field does. Chunk-size lines are measured one by
    // one instead.
    if (inHeader) {
        m_headerBytes += end + 1;
        if (m_headerBytes > kMaxHeaderBytes) {
            fail(QStringLiteral("The header of the response is too long."));
            return std::nullopt;
        }
    } else if (end > kMaxHeaderBytes) {
        fail(QStringLiteral("A line of the response is too long."));
        return std::nullopt;
    }
    QByteArray line = m_buffer.left(end);
    m_buffer.remove(0, end + 1);
    // The line feed alone ends a line; one carriage return before it is dropped if present.
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// In "HTTP/1.1 200 OK" the minor version is at index 7, the code at 9 to 11 and a blank at 12, so
// a four-digit code such as "2000" is refused. The size test must come first, because the indexed
// reads after it rely on 12 bytes being there.
bool HttpResponseParser::parseStatusLine(const QByteArray &line)
{
    // "HTTP/1.x 200 reason", the reason optional.
    const bool shaped = line.size() >= 12 && line.startsWith("HTTP/1.") && line.at(7) >= '0' && line.at(7) <= '9'
                        && line.at(8) == ' ' && std::all_of(line.begin() + 9, line.begin() + 12, [](char c) {
                               return c >= '0' && c <= '9';
                           })
                        && (line.size() == 12 || line.at(12) == ' ');
    // A misshapen line becomes status 0, which the range test below turns down along with codes
    // outside 100 to 599.
    const int status = shaped ? line.mid(9, 3).toInt() : 0;
    if (status < 100 || status > 599) {
        fail(QStringLiteral("The status line of the response does not parse."));
        return false;
    }
    m_statusCode = status;
    return true;
}

bool HttpResponseParser::parseHeaderLine(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    // Refuses a missing colon (-1) and an empty name (0) alike. A folded continuation line fails
    // too, because its leading blank is no token character.
    if (colon <= 0 || !std::all_of(line.begin(), line.begin() + colon, isTokenCharacter)) {
        fail(QStringLiteral("A header field of the response does not parse."));
        return false;
    }
    // Only the first colon splits the line, so "a: b:c" keeps the value "b:c". The value may be
    // empty.
    m_headers.append({line.left(colon).toLower(), trimmedBlanks(QByteArrayView(line).sliced(colon + 1))});
    return true;
}

// Chooses how the body ends and sets the matching stage. True means that run() goes on with that
// stage; false means that the parse is over, as complete, malformed or tooLarge.
bool HttpResponseParser::beginBody()
{
    // These two statuses carry no body whatever their fields say, so a Content-Length here must
    // not make the parser wait for bytes.
    if (m_statusCode == 204 || m_statusCode == 304) {
        complete();
        return false;
    }
    // Looked at before Content-Length, which is ignored when the body is chunked, as HTTP/1.1
    // requires.
    if (const std::optional<QByteArray> codings = header("transfer-encoding")) {
        // Only chunked was asked for (or could be); anything else cannot be
        // framed.
        if (codings->trimmed().toLower() != "chunked") {
            fail(QStringLiteral("The response uses a transfer coding other than chunked."));
            return false;
        }
        m_stage = Stage::chunkSize;
        return true;
    }
    std::optional<qint64> length;
    for (const auto &[name, value] : std::as_const(m_headers)) {
        if (name != "content-length")
            continue;
        // Up to 18 digits always fit a qint64, so the conversion cannot overflow. Signs, blanks
        // and lists such as "5, 5" are refused.
        bool ok = !value.isEmpty() && value.size() <= 18
                  && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        const qint64 parsed = ok ? value.toLongLong(&ok) : -1;
        // Repeated fields pass when they agree: 5 and 5 give 5, while 5 and 6 are malformed.
        if (!ok || (length && *length != parsed)) {
            fail(QStringLiteral("The length of the response does not parse."));
            return false;
        }
        length = parsed;
    }
    if (!length) {
        m_stage = Stage::closeBody;
        return true;
    }
    if (*length > m_maximumBodyBytes) {
        m_state = State::tooLarge;
        return false;
    }
    // Completed at once, because the lengthBody stage waits for at least one byte and would never
    // finish with nothing to come.
    if (*length == 0) {
        complete();
        return false;
    }
    m_remaining = *length;
    m_stage = Stage::lengthBody;
    return true;
}

bool HttpResponseParser::appendBody(QByteArrayView bytes)
{
    // Tested against the running total before appending, so m_body never outgrows the limit even
    // when many small chunks add up.
    if (m_body.size() + bytes.size() > m_maximumBodyBytes) {
        m_state = State::tooLarge;
        m_buffer.clear();
        return false;
    }
    m_body.append(bytes);
    return true;
}

void HttpResponseParser::run()
{
    while (m_state == State::incomplete) {
        switch (m_stage) {
        case Stage::statusLine: {
            const std::optional<QByteArray> line = takeLine();
            if (!line || !parseStatusLine(*line))
                return;
            // Drops the fields of an interim response, so that header() and beginBody() see only
            // those of the response that follows.
            m_headers.clear();
            m_stage = Stage::headers;
            break;
        }
        case Stage::headers: {
            const std::optional<QByteArray> line = takeLine();
            if (!line)
                return;
            if (!line->isEmpty()) {
                if (!parseHeaderLine(*line))
                    return;
                break;
            }
            // The empty line closes the section, so the next one, be it another response header or
            // the trailers, starts with a full budget.
            m_headerBytes = 0;
            // An interim answer ("100 Continue") comes before the real one.
            if (m_statusCode < 200 && m_statusCode != 101) {
                m_stage = Stage::statusLine;
                break;
            }
            if (m_statusCode == 101) {
                fail(QStringLiteral("The server switched protocols."));
                return;
            }
            if (!beginBody())
                return;
            break;
        }
        case Stage::lengthBody:
        case Stage::chunkData: {
            if (m_buffer.isEmpty())
                return;
            // Takes no more than the body or chunk still lacks. With 5 bytes remaining and
            // "hello\r\n0" buffered, it takes "hello" and leaves the line end for chunkEnd.
            const qsizetype taken = qsizetype(std::min<qint64>(m_remaining, m_buffer.size()));
            if (!appendBody(QByteArrayView(m_buffer).first(taken)))
                return;
            m_buffer.remove(0, taken);
            m_remaining -= taken;
            if (m_remaining == 0) {
                if (m_stage == Stage::lengthBody)
                    complete();
                else
                    m_stage = Stage::chunkEnd;
            }
            break;
        }
        case Stage::chunkSize: {
            const std::optional<QByteArray> line = takeLine();
            if (!line)
                return;
            // hex digits, then blanks and extensions (";name=value") to skip
            const qsizetype extension = line->indexOf(';');
            const QByteArray digits = trimmedBlanks(QByteArrayView(*line).first(extension < 0 ? line->size() : extension));
            qint64 size = 0;
            bool ok = !digits.isEmpty();
            for (const char c : digits) {
                const int value = hexDigitValue(c);
                if (value < 0) {
                    ok = false;
                    break;
                }
                size = size * 16 + value;
                // Checked after each digit, so a long size is given up early. With a limit of
                // 1000, "3E9" runs through 3 and 62 to 1001 and ends as tooLarge.
                if (size > m_maximumBodyBytes) {
                    m_state = State::tooLarge;
                    return;
                }
            }
            if (!ok) {
                fail(QStringLiteral("A chunk size of the response is not a hex number."));
                return;
            }
            if (size == 0) {
                m_stage = Stage::trailers;
            } else {
                m_remaining = size;
                m_stage = Stage::chunkData;
            }
            break;
        }
        case Stage::chunkEnd:
            if (m_buffer.startsWith("\r\n")) {
                m_buffer.remove(0, 2);
            } else if (m_buffer.startsWith('\n')) {
                m_buffer.remove(0, 1);
            } else if (m_buffer.isEmpty() || m_buffer == "\r") {
                // A lone carriage return may be the first half of a line end split between two
                // reads, so wait for the next byte before judging.
                return;
            } else {
                fail(QStringLiteral("A chunk of the response is longer than its size."));
                return;
            }
            m_stage = Stage::chunkSize;
            break;
        case Stage::trailers: {
            const std::optional<QByteArray> line = takeLine();
            if (!line)
                return;
            // Trailer fields are read only to find the empty line that ends the response; their
            // contents are dropped and never reach m_headers.
            if (line->isEmpty())
                complete();
            break;
        }
        case Stage::closeBody:
            if (!appendBody(m_buffer))
                return;
            m_buffer.clear();
            return;
        case Stage::done:
            return;
        }
    }
}

} // namespace kelvara
