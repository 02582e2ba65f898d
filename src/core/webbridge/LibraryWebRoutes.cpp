/*
 * Registers the REST routes of the library web views, one closure per method-and-path key, plus
 * the readers and encoders behind them. Routes that need the open library lock a weakly held
 * provider on the main thread, copy out what they need and do the long reading elsewhere: on the
 * route's own thread, or for the dashboard on a global pool worker. The import route works from a
 * shared list of chosen files instead, and the workspace and text recognition routes pass the
 * request to a router or a recogniser. Failures end in responseError() with a short text, so
 * details that only matter to the maintainer go to the log.
 */
#include "core/webbridge/LibraryWebRoutes.h"

#include "core/foundation/data/DataHelpers.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/model/BaseSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/JsonRecords.h"
#include "core/model/StandardPredicates.h"
#include "core/navigation/LibraryReadContexts.h"
#include "core/navigation/LibraryReader.h"
#include "core/payments/HttpFetcher.h"
#include "core/webbridge/AppHttpFiles.h"
#include "core/webbridge/ChangedRecords.h"
#include "core/webbridge/DashboardSums.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <atomic>

namespace kelvara {

namespace LibraryWebRoutes {

namespace {

const QString kJson = QStringLiteral("application/json");
const QString kOctetStream = QStringLiteral("application/octet-stream");

// No list and an empty list mean different things: without a list the whole library is fetched
// minus its deleted records, with an empty one nothing is. A filled list matches by uid alone, so
// deleted records come back too. The pointers belong to `moc`, so call this and use its result
// inside the context's performAndWait().
QList<BaseSchema *> fetchRecords(Context &moc, const std::optional<QStringList> &uids)
{
    if (!uids)
        return mxFetchRecords<BaseSchema>(moc, mxPredicateNotDeleted());
    if (uids->isEmpty())
        return {};
    // The list is wrapped in one QVariant so that it fills the single %@ as a whole.
    const Result<Predicate> predicate = Predicate::fromFormat(QStringLiteral("uid IN %@"), {QVariant(*uids)});
    if (!predicate)
        return {};
    return mxFetchRecords<BaseSchema>(moc, predicate.value());
}

// The records route's body, on the route's thread: the main thread is asked
// only for the context (and the changed uids); the records are read where
// the route runs, through a read context of its own, unless the library's
// main context holds unsaved changes, which only it sees (then on the main
// thread, as the route always read). Nothing once the provider is gone.
std::optional<QByteArray> recordsOffMain(const std::weak_ptr<const ContextProvider> &weakContext,
                                         const std::weak_ptr<ChangedRecords> &weakChanges, bool updates)
{
    // Two kinds of absence travel back from the main thread: no Asked at all means the provider is
    // gone and becomes a 404, while an Asked with a null `moc` means no library is open and
    // becomes an empty array.
    struct Asked
    {
        std::shared_ptr<Context> moc;
        std::optional<QStringList> uids;
    };
    const std::optional<Asked> asked = mxMainActor([&]() -> std::optional<Asked> {
        const std::shared_ptr<const ContextProvider> provider = weakContext.lock();
        if (!provider)
            return std::nullopt;
        Asked result{(*provider) ? (*provider)() : nullptr, std::nullopt};
        // The changed uids are taken only when there is a context to read them from. Taking
        // empties the set, so doing it without a context would lose those changes for the next
        // request.
        if (result.moc && updates) {
            const std::shared_ptr<ChangedRecords> changes = weakChanges.lock();
            // A vanished change set gives an empty list, not an absent one: absent would make
            // fetchRecords() return the whole library for an update request.
            result.uids = changes ? changes->take() : QStringList();
        }
        return result;
    });
    if (!asked)
        return std::nullopt;
    if (!asked->moc)
        return QByteArrayLiteral("[]");
    // Waits here, never on the main thread, for a save that holds the
    // context: once it has committed, the store holds what it announced.
    if (!asked->moc->hasChanges()) {
        // The lease stays in this scope until recordsJson() has returned plain bytes, so the read
        // context is held for as long as its records are in use.
        Result<LibraryReadContexts::Lease> lease =
            LibraryReadContexts::lease(asked->moc->persistentStoreCoordinator(), asked->moc->workspace());
        if (lease)
            return recordsJson(lease.value().context(), asked->uids);
    }
    // Reached with unsaved changes, and also when no read context could be leased. Capturing by
    // reference works because mxMainActor() returns only after the block has run.
    return mxMainActor([&] { return recordsJson(*asked->moc, asked->uids); });
}

// The dashboard's request: a JSON object; the empty map for any other body.
QVariantMap dashboardRequest(const std::optional<QByteArray> &body)
{
    // A missing body is parsed as empty bytes, and toMap() turns whatever is not an object into an
    // empty map. Both then fail in uidList(), which is how they end as a 400.
    return fromJSON(body.value_or(QByteArray())).toMap();
}

// The uids of a member of the dashboard's request: an array of texts.
std::optional<QStringList> uidList(const QVariantMap &request, const QString &key)
{
    // A missing member gives an invalid QVariant, which fails the type test below just as a number
    // or a text would. An empty array passes and gives an empty list, so a period without
    // documents is a valid request.
    const QVariant value = request.value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList uids;
    for (const QVariant &uid : value.toList()) {
        // One wrong element rejects the whole list: ["a", 3] gives nothing rather than ["a"], so
        // sums are not computed over part of what was asked.
        if (uid.typeId() != QMetaType::QString)
            return std::nullopt;
        uids.append(uid.toString());
    }
    return uids;
}

} // namespace

QByteArray recordsJson(Context &moc, const std::optional<QStringList> &uids)
{
    QVariantList records;
    // Records are turned into plain maps while the context is held; the encoding below needs no
    // record any more and runs after it is released.
    moc.performAndWait([&] {
        for (BaseSchema *record : fetchRecords(moc, uids)) {
            if (std::optional<QVariantMap> json = toJsonRecord(*record))
                records.append(*json);
        }
    });
    MxJSONEncoder encoder;
    encoder.stripNil = true;
    return encoder.encodeToData(records);
}

void registerRecordsRoutes(AppRESTHandler &rest, std::weak_ptr<const ContextProvider> context,
                           std::weak_ptr<ChangedRecords> changes)
{
    // Both routes share one handler and differ only in `updates`, which each closure captures by
    // value: false registers the full listing, true the changed records.
    for (const bool updates : {false, true}) {
        rest.setRoute(updates ? QStringLiteral("GET_/updates") : QStringLiteral("GET_/all"),
                      [context, changes, updates](const std::shared_ptr<AppRESTOperation> &operation) {
                          const std::optional<QByteArray> data = recordsOffMain(context, changes, updates);
                          if (!data) {
                              operation->responseError(QStringLiteral("No data found"), 404);
                              return;
                          }
                          operation->respond(*data, kJson);
                      });
    }
}

// A request passes three threads: it is parsed on the route's thread, gets its source on the main
// thread and is read on a pool worker. The shared operation is captured at each hop, which keeps
// it alive until it is answered.
void registerDashboardRoute(AppRESTHandler &rest, std::weak_ptr<const DashboardSourceProvider> source)
{
    // The number of the newest request: an older one stops reading.
    const auto newest = std::make_shared<std::atomic<quint64>>(0);
    rest.setRoute(QStringLiteral("POST_/dashboard"), [source, newest](const std::shared_ptr<AppRESTOperation> &operation) {
        const QVariantMap request = dashboardRequest(operation->body());
        const std::optional<QStringList> items = uidList(request, QStringLiteral("items"));
        const std::optional<QStringList> previous = uidList(request, QStringLiteral("itemsPrevious"));
        // Checked before the counter moves, so a malformed request does not stop a valid one that
        // is still being read.
        if (!items || !previous) {
            operation->responseError(QStringLiteral("Bad request"), 400);
            return;
        }
        // The counter is shared by all requests of this route. If request 1 is still reading when
        // request 2 arrives, the counter becomes 2, request 1 finds that it no longer equals its
        // own number and stops.
        const quint64 number = ++*newest;
        // The source on the main thread, without this thread waiting for
        // it: a request left when the program quits is dropped.
        mxOnMainAsync([source, newest, number, operation, items = *items, previous = *previous] {
            const std::shared_ptr<const DashboardSourceProvider> provider = source.lock();
            const std::optional<DashboardSource> from =
                provider && *provider ? (*provider)() : std::optional<DashboardSource>();
            if (!from) {
                operation->responseError(QStringLiteral("No data found"), 404);
                return;
            }
            // `from` is copied into the worker, so neither the provider nor the library is needed
            // during the read. `source` comes along only to notice when its owner is gone.
            QThreadPool::globalInstance()->start([source, newest, number, operation, items, previous, from = *from] {
                const auto superseded = [&] { return newest->load() != number; };
                // Handed to both reads as their reason to give up: the page cancelled, a newer
                // request came, or the provider's owner went away.
                const auto stop = [&] { return operation->isCancelled() || superseded() || source.expired(); };
                Result<std::unique_ptr<LibraryReader>> reader = LibraryReader::open(from.databasePath);
                if (!reader) {
                    log.warning(QStringLiteral("#web dashboard cannot read the library: ") + reader.error().message);
                    operation->responseError(QStringLiteral("No data found"), 404);
                    return;
                }
                // The result has three states: an error, an empty optional for a read that was
                // stopped, and the totals.
                const Result<std::optional<DashboardTotals>> current =
                    DashboardTotals::read(*reader.value(), items, from.currency, stop);
                // The previous period is read only when the current one gave totals. Otherwise
                // `before` copies `current`, so the two checks below also cover a first read that
                // failed or stopped.
                const Result<std::optional<DashboardTotals>> before =
                    current && current.value() ? DashboardTotals::read(*reader.value(), previous, from.currency, stop)
                                               : current;
                if (!current || !before) {
                    log.warning(QStringLiteral("#web dashboard read failed: ")
                                + (current ? before.error() : current.error()).message);
                    operation->responseError(QStringLiteral("No data found"), 404);
                    return;
                }
                // No error but no totals means the read was stopped. Asking superseded() again
                // tells a request overtaken by a newer one, 409, from one that was cancelled or
                // lost its provider, 404.
                if (!current.value() || !before.value()) {
                    if (superseded())
                        operation->responseError(QStringLiteral("Superseded"), 409);
                    else
                        operation->responseError(QStringLiteral("No data found"), 404);
                    return;
                }
                operation->respond(DashboardSums::answer(from.currency, *current.value(), *before.value(), from.amountsNet),
                                   kJson);
            });
        });
    });
}

void registerEnvRoute(AppRESTHandler &rest, std::weak_ptr<const EnvProvider> env)
{
    rest.setRoute(QStringLiteral("GET_/env"), [env](const std::shared_ptr<AppRESTOperation> &operation) {
        // The whole environment is built on the main thread and returned by value; only its
        // encoding happens on the route's thread.
        const std::optional<BridgeEnvResponse> response = mxMainActor([&]() -> std::optional<BridgeEnvResponse> {
            const std::shared_ptr<const EnvProvider> provider = env.lock();
            if (!provider || !*provider)
                return std::nullopt;
            return (*provider)();
        });
        if (!response) {
            operation->responseError(QStringLiteral("Failed to encode env"), 404);
            return;
        }
        // The ordered variant keeps the members in the order in which to_json() adds them; the
        // plain one would sort them by key.
        nlohmann::ordered_json json;
        to_json(json, *response);
        operation->respond(QByteArray::fromStdString(json.dump()), kJson);
    });
}

// --- Import ---------------------------------------------------------------------

ImportSources::ImportSources()
    : m_fetcher(std::make_unique<HttpFetcher>(HttpFetcher::Limits{std::chrono::milliseconds(30000),
                                                                  std::chrono::milliseconds(60000), kMaxBytes}))
{
}

// Defined here because the header only forward-declares HttpFetcher, and destroying the unique_ptr
// needs the complete type.
ImportSources::~ImportSources() = default;

void ImportSources::allowChosenFile(const QString &path)
{
    // The canonical path has symbolic links and ".." resolved, so read() finds the file however
    // its address is spelled. It is empty for a file that does not exist, which is then not
    // remembered.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return;
    // Taken after the path is resolved, so no disk access happens under the lock.
    std::lock_guard guard(m_lock);
    m_chosen.insert(canonical);
}

// Web addresses go to the fetcher without a look at the chosen files; file addresses must match
// one of them; other schemes are refused. Refusals carry the address after the reason, and the
// fetcher's own errors are passed on unchanged.
Result<ImportSources::Resource> ImportSources::read(const QUrl &url)
{
    const auto refused = [&](const QString &why) {
        return Error::make(QStringLiteral("ImportSources"), 1, why + QStringLiteral(": ") + url.toString());
    };
    if (!url.isValid())
        return refused(QStringLiteral("No address"));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        Result<HttpFetcher::Response> response = m_fetcher->get(url);
        if (!response)
            return response.error();
        // A completed exchange is not yet a success: a 404 page has a body too, and without this
        // test it would be imported as if it were the document.
        if (!response.value().isHttp || response.value().statusCode < 200 || response.value().statusCode > 299)
            return refused(QStringLiteral("No answer (%1)").arg(response.value().statusCode));
        // The type comes from the name in the address, not from the server's header: a path ending
        // in "scan.pdf" is typed by "pdf", one without an extension is application/octet-stream.
        return Resource{response.value().body, contentTypeForName(url.fileName())};
    }
    if (scheme != QLatin1String("file"))
        return refused(QStringLiteral("Not a web address or chosen file"));
    const QFileInfo info(url.toLocalFile());
    const QString canonical = info.canonicalFilePath();
    {
        // The lock covers only the lookup, so a long read below does not hold up allowChosenFile()
        // or other imports.
        std::lock_guard guard(m_lock);
        if (canonical.isEmpty() || !m_chosen.contains(canonical))
            return refused(QStringLiteral("Not a file the user chose"));
    }
    // Opens the canonical path that was just looked up, not the path from the address, so a link
    // in the address is not followed a second time.
    QFile file(canonical);
    // The size is tested before opening, so an oversized file is refused without reading it. A
    // file of exactly kMaxBytes, 67108864 bytes, still passes.
    if (!info.isFile() || info.size() > kMaxBytes || !file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("Cannot read"));
    QByteArray data = readAtMost(file, kMaxBytes);
    // `info` took its size before the read and the file may have changed since, so the bytes
    // actually read are measured as well.
    if (data.size() > kMaxBytes)
        return refused(QStringLiteral("Too large"));
    return Resource{std::move(data), contentTypeForName(info.fileName())};
}

QString contentTypeForName(const QString &fileName)
{
    // The suffix is what follows the last dot: "a.tar.gz" is looked up by "gz", while "README" has
    // none and gets the generic type.
    if (QFileInfo(fileName).suffix().isEmpty())
        return kOctetStream;
    return AppHttpFiles::mimeType(fileName);
}

// The route shares ownership of `sources`, so files chosen after registration count too, and the
// list lives at least as long as the route.
void registerImportRoute(AppRESTHandler &rest, std::shared_ptr<ImportSources> sources)
{
    rest.setRoute(QStringLiteral("GET_/import"), [sources](const std::shared_ptr<AppRESTOperation> &operation) {
        // A missing parameter reads as an empty text, so both get the same answer.
        const QString text = operation->query().value(QStringLiteral("url"));
        if (text.isEmpty()) {
            operation->responseError(QStringLiteral("Fail"), 404);
            return;
        }
        const Result<ImportSources::Resource> resource = sources->read(QUrl(text));
        // The page only learns "Fail"; the reason, with the address, goes to the log.
        if (!resource) {
            log.warning(QStringLiteral("#web import refused: ") + resource.error().message);
            operation->responseError(QStringLiteral("Fail"), 404);
            return;
        }
        operation->respond(resource.value().data, resource.value().contentType);
    });
}

// --- Workspace ------------------------------------------------------------------

void registerWorkspaceRoutes(AppRESTHandler &rest, WorkspaceStorageRouter::StorageBinding binding)
{
    for (const QString &key : WorkspaceStorageRouter::restHandlerKeys()) {
        // The key is split at its first underscore only: "POST_/ws/info" gives "POST" and
        // "/ws/info", and later underscores stay in the path.
        const QString method = key.section(u'_', 0, 0);
        const QString path = key.section(u'_', 1);
        rest.setRoute(key, [binding, method, path](const std::shared_ptr<AppRESTOperation> &operation) {
            const Result<WorkspaceStorageRouter::Reply> reply =
                WorkspaceStorageRouter::handle(method, path, operation->query(), operation->body(), binding);
            if (!reply) {
                operation->responseError(reply.error().message, 400);
                return;
            }
            // There is no default case: a new reply kind needs its own case here, or its operation
            // would never be answered.
            switch (reply.value().kind) {
            case WorkspaceStorageRouter::ReplyKind::bytes:
                operation->respond(reply.value().data, kOctetStream);
                break;
            case WorkspaceStorageRouter::ReplyKind::json:
                operation->respond(reply.value().data, kJson);
                break;
            case WorkspaceStorageRouter::ReplyKind::done:
                operation->respond({}, kOctetStream);
                break;
            case WorkspaceStorageRouter::ReplyKind::notFound:
                operation->respond({}, kOctetStream, 404);
                break;
            }
        });
    }
}

// --- Text recognition -----------------------------------------------------------

void registerOcrRoute(AppRESTHandler &rest, Recognizer recognizer)
{
    rest.setRoute(QStringLiteral("POST_/ocr"), [recognizer](const std::shared_ptr<AppRESTOperation> &operation) {
        if (!operation->body() || operation->body()->isEmpty()) {
            operation->responseError(QStringLiteral("missing image body"), 400);
            return;
        }
        // An empty std::function stands for a missing recogniser; calling it would throw.
        if (!recognizer) {
            operation->responseError(QStringLiteral("Text recognition is not available"), 500);
            return;
        }
        // Answered when the recognition ends, without holding a pool thread.
        recognizer(*operation->body()).then([operation](const Result<QByteArray> &result) {
            // The continuation holds the operation, which keeps it alive after this handler has
            // returned.
            if (result)
                operation->respond(result.value(), kJson);
            else
                operation->responseError(result.error().message, 500);
        });
    });
}

// --- History --------------------------------------------------------------------

void registerHistoryRoute(AppRESTHandler &rest, std::weak_ptr<const HistorySourcesProvider> sources)
{
    rest.setRoute(QStringLiteral("GET_/history"), [sources](const std::shared_ptr<AppRESTOperation> &operation) {
        // Looks for the key instead of taking its value, so only an absent "id" is an error. An
        // empty one goes on and is looked up like any other uid.
        const auto id = operation->query().constFind(QStringLiteral("id"));
        if (id == operation->query().constEnd()) {
            operation->responseError(QStringLiteral("Missing uid parameter"), 404);
            return;
        }
        // The sources hold shared pointers, so the sync manager, context and storage stay alive
        // during the read below even if the library is closed meanwhile.
        const std::optional<DocumentHistorySources> from =
            mxMainActor([&]() -> std::optional<DocumentHistorySources> {
                const std::shared_ptr<const HistorySourcesProvider> provider = sources.lock();
                if (!provider || !*provider)
                    return std::nullopt;
                return (*provider)();
            });
        if (!from) {
            operation->responseError(QStringLiteral("No library available"), 404);
            return;
        }
        // Runs outside the main thread block on purpose: loadRawHistory() must not be called on
        // the context's own thread. Unreadable transaction files are left out there, so only the
        // encoding can fail here.
        const Result<QByteArray> encoded = loadRawHistory(id.value(), *from).encoded();
        if (!encoded) {
            log.error(QStringLiteral("#history Failed to encode history: ") + encoded.error().message);
            operation->responseError(QStringLiteral("Failed to encode history: ") + encoded.error().message, 404);
            return;
        }
        // Reading many transaction files can take a while; a page that has cancelled by then gets
        // no answer.
        if (operation->isCancelled())
            return;
        operation->respond(encoded.value(), kJson);
    });
}

} // namespace LibraryWebRoutes

} // namespace kelvara
