/*
 * Takes the page's requests to the handler and brings each answer back as a signal. request()
 * checks the gate, decodes the body and starts an operation; its responder, on whichever thread
 * answers, queues deliver() to the channel's thread, which checks the gate again before it emits.
 * m_running keeps the operations by the page's id so that cancel() can find them.
 */
#include "core/webbridge/AppRESTChannel.h"

#include "core/foundation/logging/MxLogger.h"

#include <QByteArrayView>
#include <QPointer>

namespace kelvara {

AppRESTChannel::AppRESTChannel(AppRESTHandler &handler, QObject *parent) : QObject(parent), m_handler(handler) {}

void AppRESTChannel::request(const QString &id, const QString &method, const QString &url, const QString &body)
{
    if (m_gate && !m_gate()) {
        log.warning(QStringLiteral("#bridge #server Request of a page outside the application dropped"));
        return;
    }
    AppRESTRequest request;
    request.method = method.toUpper().toLatin1();
    request.url = QUrl(url);
    if (!body.isEmpty()) {
        auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Text that is not valid base64 fails with 400 here, and the handler never sees the
        // request.
        if (!decoded) {
            deliver(id, AppRESTAnswer{true, 400, {}, {}, QStringLiteral("Fail")});
            return;
        }
        request.body = *decoded;
    }
    QPointer<AppRESTChannel> self(this);
    auto operation = m_handler.start(std::move(request), [self, id](const AppRESTAnswer &answer) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, answer] {
                if (self)
                    self->deliver(id, answer);
            },
            Qt::QueuedConnection);
    });
    // This is in time even if the route answers at once: the answer is queued, so deliver()
    // removes the id only after request() has returned.
    m_running.insert(id, operation);
}

void AppRESTChannel::cancel(const QString &id)
{
    // An unknown or already answered id yields a null pointer, which stop() ignores.
    m_handler.stop(m_running.take(id));
}

void AppRESTChannel::deliver(const QString &id, const AppRESTAnswer &answer)
{
    m_running.remove(id);
    // The page may have gone elsewhere since it asked.
    if (m_gate && !m_gate())
        return;
    if (answer.failed) {
        Q_EMIT failed(id, answer.message, answer.status);
        return;
    }
    QVariantMap headers;
    for (const auto &[name, value] : answer.headers)
        headers.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    // An empty body counts as text. The bytes FF FE are not UTF-8 and travel as "//4=" with the
    // last argument true.
    if (QByteArrayView(answer.body).isValidUtf8())
        Q_EMIT answered(id, answer.status, headers, QString::fromUtf8(answer.body), false);
    else
        Q_EMIT answered(id, answer.status, headers, QString::fromLatin1(answer.body.toBase64()), true);
}

} // namespace kelvara
