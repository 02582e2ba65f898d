#pragma once

#include "core/storage/WorkspaceStorage.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kelvara {

// One request of the application's REST scheme as the web views send it.
struct WorkspaceRequest
{
    QString method;                 // "GET", "POST", ...
    QString path;                   // "/ws/read"; empty when the request had no URL
    QMap<QString, QString> query;   // parameter name -> text
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body; // nothing when the request has none
};

// The answer to a request: status code, headers in order, body.
struct WorkspaceHttpReply
{
    int statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header named `name` (compared without letter
    // case), or nothing.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

// Turns the "/ws" requests of the web views into calls of a WorkspaceStorage:
//
//   GET  /ws/info    wid                    readInfo()   -> bytes, or notFound
//   POST /ws/info    wid                    writeInfo()  -> done
//   GET  /ws/status  wid                    status()     -> json
//   GET  /ws/read    wid, strand, cid, idx  read         -> bytes; notFound on
//                                                           any WorkspaceStorageError
//   POST /ws/write   wid, strand, cid, idx  write        -> done
//
// Methods and paths are compared exactly. The storage comes from a binding
// asked with the "wid" before "strand", "cid" and "idx" are read. Identifiers
// that would leave their folder as path components ("", ".", "..", "/", "\",
// NUL in "wid" or "cid") are refused with a PathComponent error (status 400).
//
// No state: every function may be called from any thread at once.
class WorkspaceStorageRouter
{
public:
    enum class ReplyKind {
        bytes,    // a stored file, passed through unchanged
        json,     // a JSON document
        done,     // a write succeeded
        notFound, // the file does not exist or is not available
    };

    struct Reply
    {
        ReplyKind kind = ReplyKind::done;
        QByteArray data; // for bytes and json

        friend bool operator==(const Reply &, const Reply &) = default;
    };

    // The router's own errors; each carries one text. As an Error (toError()):
    // domain kRouterErrorDomain, the kind as code, and a generic message that
    // names the case and the text.
    struct RouterError
    {
        enum class Kind {
            missingParameter = 1, // the parameter name; also for an unparsable "idx"
            unknownRoute = 2,     // method, space, path: "PUT /ws/info"
            badStrand = 3,        // the strand text as received
        };

        Kind kind = Kind::missingParameter;
        QString text;

        Error toError() const;

        friend bool operator==(const RouterError &, const RouterError &) = default;
    };
    static constexpr char kRouterErrorDomain[] = "WorkspaceStorageRouter.RouterError";

    // The storage of a workspace id, made anew for every request.
    using StorageBinding = std::function<Result<std::shared_ptr<WorkspaceStorage>>(const QString &wid)>;

    // Routes one request. Fails with a RouterError, or with any error of the
    // binding or the storage (a WorkspaceStorageError of /ws/read excepted,
    // which is the notFound reply).
    static Result<Reply> handle(const QString &method, const QString &path, const QMap<QString, QString> &query,
                                const std::optional<QByteArray> &body, const StorageBinding &binding);

    // handle() as an HTTP answer: 200 with "application/octet-stream" (bytes,
    // done) or "application/json" (json), 404 for notFound, and 400 with the
    // error's message as the body (and no Content-Type) for a failure. Every
    // answer carries the cross-origin, Content-Length, Cache-Control and
    // "x-app-filename" headers. A request without a path fails with "Fail"
    // and 404.
    static WorkspaceHttpReply answer(const WorkspaceRequest &request, const StorageBinding &binding);

    // The keys under which the REST handler registers the five routes:
    // the method, "_" and the path ("GET_/ws/info").
    static QStringList restHandlerKeys();

    // The binding of the web views. With an open library (`libraryPackage`
    // set: the package folder), a LayeredWorkspaceStorage reading through to
    // the package and writing into "<app support>/WorkspaceOverlay/<wid>";
    // without one, a FileSystemWorkspaceStorage on
    // "<app support>/WorkspaceStore/<wid>". Nothing is created until a write.
    // A wid that is no safe path component is refused.
    static Result<std::shared_ptr<WorkspaceStorage>> workspaceStorageForWid(
        const QString &wid, const std::optional<QString> &libraryPackage);
};

} // namespace kelvara
