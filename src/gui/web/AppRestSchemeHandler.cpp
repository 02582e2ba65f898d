/*
 * Turns a GET job into a request to the routes, and the later answer into a reply or a failed
 * load. The answer callback does not touch the job itself: it posts a closure to the handler's
 * thread, and the job is used there. When the job is destroyed first, the operation is cancelled
 * and a closure already queued finds its guarded pointer null.
 */
#include "gui/web/AppRestSchemeHandler.h"

#include "core/webbridge/AppRESTHandler.h"

#include <QBuffer>
#include <QPointer>
#include <QWebEngineUrlRequestJob>

namespace kelvara {

AppRestSchemeHandler::AppRestSchemeHandler(AppRESTHandler &routes, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_routes(routes)
{
}

void AppRestSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The answer comes later, when the engine may have deleted the job; the guard is null by then.
    QPointer<QWebEngineUrlRequestJob> liveJob(job);
    QPointer<AppRestSchemeHandler> self(this);
    auto operation = m_routes.start(AppRESTRequest{"GET", job->requestUrl(), std::nullopt},
                                    [self, liveJob](const AppRESTAnswer &answer) {
                                        // Queued even when the answer is made on this thread, so
                                        // the job is never answered from inside start().
                                        QMetaObject::invokeMethod(
                                            self.data(),
                                            [liveJob, answer] {
                                                if (!liveJob)
                                                    return;
                                                if (answer.failed) {
                                                    // Only status 404 is told apart; a failed answer
                                                    // with 500, for example, loads as RequestFailed.
                                                    liveJob->fail(answer.status == 404 ? QWebEngineUrlRequestJob::UrlNotFound
                                                                                       : QWebEngineUrlRequestJob::RequestFailed);
                                                    return;
                                                }
                                                // Stands when the answer has no Content-Type header.
                                                QByteArray contentType = "application/octet-stream";
                                                for (const auto &[name, value] : answer.headers) {
                                                    if (name == "Content-Type")
                                                        contentType = value;
                                                }
                                                auto *buffer = new QBuffer(liveJob.data());
                                                buffer->setData(answer.body);
                                                buffer->open(QIODevice::ReadOnly);
                                                liveJob->reply(contentType, buffer);
                                            },
                                            Qt::QueuedConnection);
                                    });
    // The page gave up on the address: its route sends nothing.
    connect(job, &QObject::destroyed, this, [operation] { operation->cancel(); });
}

} // namespace kelvara
