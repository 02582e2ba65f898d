/*
 * Turns web requests for paths below "/ws/" into calls on a WorkspaceStorage and the results into
 * HTTP replies. answer() is the outer layer: it calls handle() and maps the outcome to a status
 * code and headers. handle() picks the route, checks the query parameters and obtains the storage
 * through the caller's binding, so it knows nothing of folders. workspaceStorageForWid() builds a
 * storage for a workspace id, either a plain folder or an overlay above a library package. Values
 * from the query that name folders are checked before they are used.
 */
#include "core/storage/WorkspaceStorageRouter.h"

#include "core/foundation/environment/ApplicationFolders.h"
#include "core/storage/FileSystemWorkspaceStorage.h"
#include "core/storage/LayeredWorkspaceStorage.h"
#include "core/storage/PathComponent.h"

namespace kelvara {

namespace {

using RouterError = WorkspaceStorageRouter::RouterError;

// Spells the case for the message toError() builds: a request without "wid" ends in
// "missingParameter: wid)".
QString routerErrorCaseName(RouterError::Kind kind)
{
    switch (kind) {
    case RouterError::Kind::missingParameter:
        return QStringLiteral("missingParameter");
    case RouterError::Kind::unknownRoute:
        return QStringLiteral("unknownRoute");
    case RouterError::Kind::badStrand:
        return QStringLiteral("badStrand");
    }
    Q_UNREACHABLE();
    return QString();
}

// An absent key and an empty value are the same error, because value() gives an empty string for a
// key that is not there.
Result<QString> parameter(const QMap<QString, QString> &query, const QString &name)
{
    const QString value = query.value(name);
    if (value.isEmpty())
        return RouterError{RouterError::Kind::missingParameter, name}.toError();
    return value;
}

// The address of one numbered file after checking: cid is a valid path component and idx a
// complete number.
struct FileParameters
{
    WorkspaceStrand strand;
    QString cid;
    quint64 idx;
};

// Checks strand, client id and index in that order and stops at the first fault, so a request with
// several faults reports just one.
Result<FileParameters> fileParameters(const QMap<QString, QString> &query)
{
    const auto strandText = parameter(query, QStringLiteral("strand"));
    if (!strandText)
        return strandText.error();
    const auto strand = workspaceStrandFromRawValue(strandText.value());
    if (!strand)
        return RouterError{RouterError::Kind::badStrand, strandText.value()}.toError();
    const auto cid = parameter(query, QStringLiteral("cid"));
    if (!cid)
        return cid.error();
    // The client id becomes a folder name in the file's path, so it is checked here, before any
    // storage sees it.
    if (auto checked = checkedPathComponent(cid.value(), QStringLiteral("client id")); !checked)
        return checked.error();
    const QString idxName = QStringLiteral("idx");
    const auto idxText = parameter(query, idxName);
    if (!idxText)
        return idxText.error();
    const auto idx = parseWorkspaceUInt64(idxText.value());
    // An index that is present but malformed, such as "-1" or "12a", is reported under the same
    // case as an absent one.
    if (!idx)
        return RouterError{RouterError::Kind::missingParameter, idxName}.toError();
    return FileParameters{*strand, cid.value(), *idx};
}

// Checks the workspace id before calling the binding, which may build a path from it. An error of
// the binding is passed on as it is.
Result<std::shared_ptr<WorkspaceStorage>> storageOf(const QMap<QString, QString> &query,
                                                    const WorkspaceStorageRouter::StorageBinding &binding)
{
    const auto wid = parameter(query, QStringLiteral("wid"));
    if (!wid)
        return wid.error();
    if (auto checked = checkedPathComponent(wid.value(), QStringLiteral("workspace id")); !checked)
        return checked.error();
    return binding(wid.value());
}

// Call this after the body is set: Content-Length is taken from its size at this moment.
void addCommonHeaders(WorkspaceHttpReply &reply)
{
    const QByteArray exposed = QByteArrayLiteral("Content-Type, x-app-filename, x-app-checksum");
    reply.headers.append({QByteArrayLiteral("Access-Control-Allow-Origin"), QByteArrayLiteral("*")});
    reply.headers.append({QByteArrayLiteral("Access-Control-Allow-Methods"), QByteArrayLiteral("GET, POST, OPTIONS")});
    reply.headers.append({QByteArrayLiteral("Access-Control-Allow-Headers"), exposed});
    reply.headers.append({QByteArrayLiteral("Access-Control-Expose-Headers"), exposed});
    reply.headers.append({QByteArrayLiteral("Content-Length"), QByteArray::number(reply.body.size())});
    reply.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("nocache, max-age=0")});
    reply.headers.append({QByteArrayLiteral("x-app-filename"), QByteArray()});
}

WorkspaceHttpReply httpReply(int statusCode, const char *contentType, QByteArray body)
{
    WorkspaceHttpReply reply;
    reply.statusCode = statusCode;
    reply.body = std::move(body);
    // A null content type leaves the header out altogether, as answer() does for its error texts.
    if (contentType)
        reply.headers.append({QByteArrayLiteral("Content-Type"), QByteArray(contentType)});
    addCommonHeaders(reply);
    return reply;
}

} // namespace

std::optional<QByteArray> WorkspaceHttpReply::header(const QByteArray &name) const
{
    // HTTP header names ignore case, so "content-type" finds "Content-Type". The first match wins.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// All three texts go in with a single arg() call, so a "%1" inside the request's own text is not
// replaced in turn.
Error WorkspaceStorageRouter::RouterError::toError() const
{
    // The error has no text of its own for people; the message only says which
    // case it is, for the web view's console and the log.
    return Error::make(QString::fromLatin1(kRouterErrorDomain), kind,
                       QStringLiteral("The operation couldn’t be completed. (%1.%2: %3)")
                           .arg(QString::fromLatin1(kRouterErrorDomain), routerErrorCaseName(kind), text));
}

// Routes match on the exact method and path, case included. An error returned from here becomes a
// 400 in answer(), while ReplyKind::notFound becomes a 404; that is why a missing file is a reply
// and not an error.
Result<WorkspaceStorageRouter::Reply> WorkspaceStorageRouter::handle(const QString &method, const QString &path,
                                                                     const QMap<QString, QString> &query,
                                                                     const std::optional<QByteArray> &body,
                                                                     const StorageBinding &binding)
{
    const bool get = method == u"GET";
    const bool post = method == u"POST";

    if ((get || post) && path == u"/ws/info") {
        const auto storage = storageOf(query, binding);
        if (!storage)
            return storage.error();
        if (post) {
            // A POST without a body writes empty content instead of failing.
            if (auto written = storage.value()->writeInfo(body.value_or(QByteArray())); !written)
                return written.error();
            return Reply{ReplyKind::done, {}};
        }
        auto info = storage.value()->readInfo();
        if (!info)
            return info.error();
        // Success without a value means that the workspace has no "info.json", as opposed to a
        // failed read, which was returned above.
        if (!info.value())
            return Reply{ReplyKind::notFound, {}};
        return Reply{ReplyKind::bytes, *info.value()};
    }

    if (get && path == u"/ws/status") {
        const auto storage = storageOf(query, binding);
        if (!storage)
            return storage.error();
        const auto status = storage.value()->status();
        if (!status)
            return status.error();
        return Reply{ReplyKind::json, status.value().toJson()};
    }

    // Reading and writing share this branch because they address a file by the same parameters.
    // The storage is resolved first, so a bad "wid" is reported before a bad strand, client id or
    // index.
    if ((get && path == u"/ws/read") || (post && path == u"/ws/write")) {
        const auto storage = storageOf(query, binding);
        if (!storage)
            return storage.error();
        const auto file = fileParameters(query);
        if (!file)
            return file.error();
        const FileParameters &p = file.value();
        if (post) {
            if (auto written = storage.value()->write(p.strand, p.cid, p.idx, body.value_or(QByteArray())); !written)
                return written.error();
            return Reply{ReplyKind::done, {}};
        }
        auto data = storage.value()->read(p.strand, p.cid, p.idx);
        if (data)
            return Reply{ReplyKind::bytes, std::move(data).value()};
        // Covers both kinds, missing and not yet delivered: the caller gets the same empty 404 for
        // either. Other errors keep their message and end as a 400.
        if (isWorkspaceStorageError(data.error()))
            return Reply{ReplyKind::notFound, {}};
        return data.error();
    }

    // Also reached when a known path comes with the wrong method; the text is then, for example,
    // "POST /ws/status".
    return RouterError{RouterError::Kind::unknownRoute, method % u' ' % path}.toError();
}

WorkspaceHttpReply WorkspaceStorageRouter::answer(const WorkspaceRequest &request, const StorageBinding &binding)
{
    // Answered before handle(), so the binding is not called for a request without a path.
    if (request.path.isEmpty())
        return httpReply(404, nullptr, QByteArrayLiteral("Fail"));
    const auto reply = handle(request.method, request.path, request.query, request.body, binding);
    if (!reply)
        return httpReply(400, nullptr, reply.error().message.toUtf8());
    switch (reply.value().kind) {
    case ReplyKind::bytes:
        return httpReply(200, "application/octet-stream", reply.value().data);
    case ReplyKind::json:
        return httpReply(200, "application/json", reply.value().data);
    case ReplyKind::done:
        return httpReply(200, "application/octet-stream", QByteArray());
    case ReplyKind::notFound:
        return httpReply(404, "application/octet-stream", QByteArray());
    }
    Q_UNREACHABLE();
    return {};
}

// One "<method>_<path>" key for each combination handle() accepts; keep the two in step when a
// route changes.
QStringList WorkspaceStorageRouter::restHandlerKeys()
{
    return {QStringLiteral("GET_/ws/info"), QStringLiteral("POST_/ws/info"), QStringLiteral("GET_/ws/status"),
            QStringLiteral("GET_/ws/read"), QStringLiteral("POST_/ws/write")};
}

Result<std::shared_ptr<WorkspaceStorage>> WorkspaceStorageRouter::workspaceStorageForWid(
    const QString &wid, const std::optional<QString> &libraryPackage)
{
    // The id becomes the last component of the folders below, so it must be a valid single path
    // component.
    if (auto checked = checkedPathComponent(wid, QStringLiteral("workspace id")); !checked)
        return checked.error();
    const QString support = mxAppSupportFolder().toLocalFile();
    // With a library package, the package is the read-only base and changes go to an overlay
    // folder of this workspace, so the package itself stays as it is. Base comes first in the
    // constructor call; both arguments have the same type, so a swap would compile and send writes
    // to the package.
    if (libraryPackage) {
        auto base = std::make_shared<FileSystemWorkspaceStorage>(*libraryPackage);
        auto overlay =
            std::make_shared<FileSystemWorkspaceStorage>(support % QStringLiteral("/WorkspaceOverlay/") % wid);
        return std::shared_ptr<WorkspaceStorage>(
            std::make_shared<LayeredWorkspaceStorage>(std::move(base), std::move(overlay)));
    }
    // Without a package the workspace has a plain folder of its own, under a different parent than
    // the overlays, so the same id used both ways does not mix files.
    return std::shared_ptr<WorkspaceStorage>(
        std::make_shared<FileSystemWorkspaceStorage>(support % QStringLiteral("/WorkspaceStore/") % wid));
}

} // namespace kelvara
