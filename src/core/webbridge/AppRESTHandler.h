#pragma once

#include "core/webbridge/AppRESTOperation.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;

namespace kelvara {

// The routes of the "app-rest" scheme and the requests that run them. A
// route is registered under its key, the method, "_" and the URL's decoded
// path ("GET_/env", "POST_/export"); scheme, host, port and query play no
// part. Each request runs its route on a worker of the thread pool; a route
// answers through its operation (now or later, from any thread) or throws,
// and then the handler answers for it with the error and 404. A request no
// route is registered for fails with "Fail" and 404.
//
// The transport (the page's fetch over the web channel, or a scheme job for
// a subresource) makes the AppRESTRequest and receives the answer.
//
// Routes are registered on the main thread before the page runs. start()
// and stop() are called on the main thread; routes run on the pool. On
// destruction the requests that have not run yet never run; running routes
// keep their operation and may still answer.
class AppRESTHandler
{
public:
    using Route = std::function<void(const std::shared_ptr<AppRESTOperation> &operation)>;

    // `pool`: where routes run (the global pool when none is given; it must
    // outlive the handler).
    explicit AppRESTHandler(QThreadPool *pool = nullptr);
    ~AppRESTHandler();
    Q_DISABLE_COPY_MOVE(AppRESTHandler)

    // Stores the route under the key, replacing an earlier one.
    void setRoute(const QString &key, Route route);

    // Runs the request's route on the pool; the operation, to stop it.
    std::shared_ptr<AppRESTOperation> start(AppRESTRequest request, AppRESTOperation::Responder responder);
    // The page no longer waits: the operation sends nothing, and its route
    // never runs if it has not started.
    void stop(const std::shared_ptr<AppRESTOperation> &operation);

    static QString routeKey(const QByteArray &method, const QUrl &url);

private:
    struct Routes
    {
        std::mutex lock;
        QHash<QString, Route> routes;
    };

    static void run(const std::shared_ptr<Routes> &routes, const std::shared_ptr<AppRESTOperation> &operation);

    QThreadPool *m_pool;
    std::shared_ptr<Routes> m_routes = std::make_shared<Routes>();
};

} // namespace kelvara
