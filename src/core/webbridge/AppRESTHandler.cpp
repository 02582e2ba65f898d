/*
 * Looks up the route for a request and runs it on a pool thread. start() wraps the request in an
 * operation, queues a task and returns the operation at once; the task calls run(), which finds
 * the route by routeKey() and hands it the operation to answer through. The route table sits
 * behind a shared pointer with its own lock, because pool tasks may outlast the handler.
 */
#include "core/webbridge/AppRESTHandler.h"

#include "core/foundation/logging/MxLogger.h"

#include <QThreadPool>

#include <exception>

namespace kelvara {

AppRESTHandler::AppRESTHandler(QThreadPool *pool) : m_pool(pool ? pool : QThreadPool::globalInstance()) {}

AppRESTHandler::~AppRESTHandler()
{
    log.debug(QStringLiteral("#deinit AppRESTHandler"));
    // Waiting requests find no routes any more and do nothing.
    const std::lock_guard guard(m_routes->lock);
    // Clearing also covers a task that has already taken hold of the table: it finds no route and
    // answers 404.
    m_routes->routes.clear();
}

void AppRESTHandler::setRoute(const QString &key, Route route)
{
    const std::lock_guard guard(m_routes->lock);
    m_routes->routes.insert(key, std::move(route));
}

// The method is taken as it comes, so its case must match the registered key. "GET" with the path
// "/a%20b?x=1" gives "GET_/a b".
QString AppRESTHandler::routeKey(const QByteArray &method, const QUrl &url)
{
    const QString verb = method.isEmpty() ? QStringLiteral("GET") : QString::fromLatin1(method);
    return verb + u'_' + url.path(QUrl::FullyDecoded);
}

std::shared_ptr<AppRESTOperation> AppRESTHandler::start(AppRESTRequest request, AppRESTOperation::Responder responder)
{
    auto operation = std::make_shared<AppRESTOperation>(std::move(request), std::move(responder));
    // The task holds the table weakly, so a queued request does not keep the routes alive after
    // the handler is gone.
    std::weak_ptr<Routes> routes = m_routes;
    // The operation lives until its route has run (and, for a route that
    // answers later, as long as the route keeps it).
    m_pool->start([routes, operation] {
        const auto liveRoutes = routes.lock();
        if (!liveRoutes || operation->isCancelled())
            return;
        run(liveRoutes, operation);
    });
    return operation;
}

void AppRESTHandler::stop(const std::shared_ptr<AppRESTOperation> &operation)
{
    if (operation)
        operation->cancel();
}

void AppRESTHandler::run(const std::shared_ptr<Routes> &routes, const std::shared_ptr<AppRESTOperation> &operation)
{
    if (!operation->url().isValid()) {
        operation->responseError(QStringLiteral("Fail"), 404);
        return;
    }
    const QString key = routeKey(operation->method(), operation->url());
    log.info(QStringLiteral("%1 %2 %3")
                 .arg(operation->method().isEmpty() ? QStringLiteral("GET") : QString::fromLatin1(operation->method()),
                      operation->url().toString(),
                      operation->body() ? QStringLiteral("%1 bytes").arg(operation->body()->size()) : QStringLiteral("nil")));
    Route route;
    {
        // The lock covers only the copying of the route. The route runs without it, so a slow one
        // holds up neither other requests nor setRoute().
        const std::lock_guard guard(routes->lock);
        route = routes->routes.value(key);
    }
    if (!route) {
        log.warning(QStringLiteral("Unknown handler: ") + key);
        operation->responseError(QStringLiteral("Fail"), 404);
        return;
    }
    try {
        route(operation);
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("Failed while executing work for ") + key);
        // If the route had already answered before it threw, the operation drops this second
        // answer.
        operation->responseError(QString::fromUtf8(error.what()), 404);
    }
}

} // namespace kelvara
