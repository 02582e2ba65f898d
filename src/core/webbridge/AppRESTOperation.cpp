/*
 * Holds one request and lets a single answer through to the responder. Both respond() and
 * responseError() first ask takeAnswer(), which refuses once the operation is cancelled or
 * answered; the winner builds the answer and calls the responder directly on its own thread. The
 * two flags are atomic because cancelling and answering may happen on different threads.
 */
#include "core/webbridge/AppRESTOperation.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/URLTypeOperations.h"

namespace kelvara {

// m_request is declared before m_query and so is filled first; the query must be read from the
// member, as the parameter has been moved from.
AppRESTOperation::AppRESTOperation(AppRESTRequest request, Responder responder)
    : m_request(std::move(request))
    , m_query(m_request.url.isValid() ? mxQueryParameters(m_request.url) : QMap<QString, QString>())
    , m_responder(std::move(responder))
{
}

bool AppRESTOperation::takeAnswer()
{
    if (m_cancelled)
        return false;
    // exchange() sets the flag and returns its old value in one step, so of two threads answering
    // together exactly one sees false and goes on.
    if (m_answered.exchange(true)) {
        log.error(QStringLiteral("#web A second answer to %1 dropped").arg(m_request.url.toString()));
        return false;
    }
    return true;
}

void AppRESTOperation::respond(const QByteArray &data, const QString &contentType)
{
    respond(data, contentType, 200);
}

void AppRESTOperation::respond(const QByteArray &data, const QString &contentType, int status, const QString &fileName)
{
    if (!takeAnswer())
        return;
    AppRESTAnswer answer;
    answer.headers = {
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
        {"Access-Control-Allow-Headers", "Content-Type, x-app-filename, x-app-checksum"},
        {"Access-Control-Expose-Headers", "Content-Type, x-app-filename, x-app-checksum"},
        {"Content-Type", contentType.toUtf8()},
        {"Content-Length", QByteArray::number(data.size())},
        {"Cache-Control", "nocache, max-age=0"},
        {"x-app-filename", fileName.toUtf8()},
    };
    answer.status = status;
    // The body shares the caller's bytes until one side changes them, as QByteArray copies on
    // write.
    answer.body = data;
    if (m_responder)
        m_responder(answer);
}

void AppRESTOperation::responseError(const QString &message, int status)
{
    if (!takeAnswer())
        return;
    log.warning(QStringLiteral("%1: %2").arg(status).arg(message));
    AppRESTAnswer answer;
    answer.failed = true;
    answer.status = status;
    answer.message = message;
    if (m_responder)
        m_responder(answer);
}

} // namespace kelvara
