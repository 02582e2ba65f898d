#include "core/webbridge/AppRESTChannel.h"

#include "core/foundation/logging/MxLogger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    m_running.insert(id, operation);
}

void AppRESTChannel::cancel(const QString &id)
{
    m_handler.stop(m_running.take(id));
}

void AppRESTChannel::deliver(const QString &id, const AppRESTAnswer &answer)
{
    m_running.remove(id);
    if (m_runner)
        m_runner(answerScript(id, answer));
}

QString AppRESTChannel::answerScript(const QString &id, const AppRESTAnswer &answer)
{
    // Every argument as JSON, so that no text of the answer is read as script.
    QJsonArray arguments{id};
    QString function;
    if (answer.failed) {
        function = QStringLiteral("__mxRestReject");
        arguments.append(answer.message);
        arguments.append(answer.status);
    } else {
        function = QStringLiteral("__mxRestResolve");
        arguments.append(answer.status);
        QJsonObject headers;
        for (const auto &[name, value] : answer.headers)
            headers.insert(QString::fromLatin1(name), QString::fromUtf8(value));
        arguments.append(headers);
        arguments.append(QString::fromLatin1(answer.body.toBase64()));
    }
    const QByteArray list = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    return QStringLiteral("window.%1 && window.%1(...%2)").arg(function, QString::fromUtf8(list));
}

} // namespace kelvara
