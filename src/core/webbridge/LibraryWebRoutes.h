#pragma once

#include "core/foundation/types/Result.h"
#include "core/storage/WorkspaceStorageRouter.h"
#include "core/webbridge/AppRESTHandler.h"
#include "core/webbridge/BridgeRecords.h"
#include "core/webbridge/DocumentHistory.h"

#include <QFuture>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

class ChangedRecords;
class Context;
class HttpFetcher;

// The "app-rest" routes of the library web views. Each route runs on the
// handler's pool; what it needs of the library and the web view it asks
// for on the main thread (through a provider the registering plugin keeps
// alive: once the plugin is gone the route answers as the plugin would
// without its data), and reads files, transaction logs and the library's
// records where it runs.
namespace LibraryWebRoutes {

// The JSON array of the records' JSON records, in the given order (records
// without one left out), absent values dropped. Inside the records' context.
QByteArray recordsJson(Context &moc, const std::optional<QStringList> &uids);

// The library's main context, or none; asked on the main thread.
using ContextProvider = std::function<std::shared_ptr<Context>()>;

// "GET_/all": every record that is not soft-deleted. "GET_/updates": the
// records whose uids `changes` holds (taken, leaving it empty), deleted
// ones included. Both 200 "application/json"; an empty array without
// context; "No data found", 404, once the provider is gone. Only the
// context and the uids are asked for on the main thread: the records are
// read on the route's thread through a read context of its own
// (LibraryReadContexts), so a library of any size never holds the window,
// unless the main context holds unsaved changes, which only it sees (then
// they are read there, as the route always did).
void registerRecordsRoutes(AppRESTHandler &rest, std::weak_ptr<const ContextProvider> context,
                           std::weak_ptr<ChangedRecords> changes);

// Where the dashboard's sums are read: the library's database file, its
// default currency and this device's choice of net amounts. Asked on the
// main thread; none without a library.
struct DashboardSource
{
    QString databasePath;
    QString currency;
    bool amountsNet = false;
};
using DashboardSourceProvider = std::function<std::optional<DashboardSource>()>;

// "POST_/dashboard" with {"items": [uid], "itemsPrevious": [uid]}: the
// dashboard's sums of both lists as last saved (DashboardSums::answer), 200
// "application/json"; "Bad request", 400, for another body; "No data
// found", 404, without library or once the provider is gone (also while a
// read runs: it stops between steps); "Superseded", 409, for a request a
// newer one overtook. Only the source is asked for on the main thread; the
// documents are read on a worker of the global pool with a reader of its
// own, so the main thread never waits for them, nor the worker for it.
void registerDashboardRoute(AppRESTHandler &rest, std::weak_ptr<const DashboardSourceProvider> source);

// The environment of the page; asked on the main thread.
using EnvProvider = std::function<BridgeEnvResponse()>;
// "GET_/env": 200 "application/json"; "Failed to encode env", 404, once the
// provider is gone.
void registerEnvRoute(AppRESTHandler &rest, std::weak_ptr<const EnvProvider> env);

// What "GET_/import" may read: web addresses (http, https) and the local
// files the user chose in a file dialog of this web view, never any other
// local path a page names. Thread-safe.
class ImportSources
{
public:
    ImportSources();
    ~ImportSources();
    ImportSources(const ImportSources &) = delete;
    ImportSources &operator=(const ImportSources &) = delete;

    // The largest resource read.
    static constexpr qint64 kMaxBytes = 64 * 1024 * 1024;

    // A file the user picked in a dialog; from now on the page may import it.
    void allowChosenFile(const QString &path);

    struct Resource
    {
        QByteArray data;
        QString contentType;
    };
    // The whole resource; fails for any other address, a missing or
    // unreadable file, a web answer other than 2xx.
    Result<Resource> read(const QUrl &url);

private:
    std::mutex m_lock;
    QSet<QString> m_chosen; // guarded by m_lock; canonical paths
    std::unique_ptr<HttpFetcher> m_fetcher;
};

// "GET_/import?url=": the resource with its content type; "Fail", 404 for
// what `sources` refuses or cannot read.
void registerImportRoute(AppRESTHandler &rest, std::shared_ptr<ImportSources> sources);

// The content type of a resource by its name's extension,
// "application/octet-stream" when it has none.
QString contentTypeForName(const QString &fileName);

// "GET_/ws/info", "POST_/ws/info", "GET_/ws/status", "GET_/ws/read",
// "POST_/ws/write": the workspace router's answers (404 with an empty body
// for what is not there; a failure, 400, with the error's text).
void registerWorkspaceRoutes(AppRESTHandler &rest, WorkspaceStorageRouter::StorageBinding binding);

// Text recognition of posted image bytes: the page's JSON, or its error.
using Recognizer = std::function<QFuture<Result<QByteArray>>(const QByteArray &imageData)>;
// "POST_/ocr": "missing image body", 400, without bytes; the recogniser's
// failure with its text and 500.
void registerOcrRoute(AppRESTHandler &rest, Recognizer recognizer);

// Where a record's history is read from; none without a library. Asked on
// the main thread.
using HistorySourcesProvider = std::function<std::optional<DocumentHistorySources>()>;
// "GET_/history?id=": the record's history as JSON; "Missing uid
// parameter", 404, without "id"; "No library available", 404, without
// provider or library.
void registerHistoryRoute(AppRESTHandler &rest, std::weak_ptr<const HistorySourcesProvider> sources);

} // namespace LibraryWebRoutes

} // namespace kelvara
