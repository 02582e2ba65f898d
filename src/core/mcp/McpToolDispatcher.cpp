/*
 * Carries out one named tool call: it checks the access settings, reads the JSON arguments, runs
 * the matching service operation and returns a result object for the assistant. handleCall decides
 * whether the call is allowed and where it runs; dispatch finds the tool's row in a table,
 * readToolCall reads the arguments that row asks for, and the row's function does the work. Reads
 * call the service on the thread they run on, while writes are posted to the main thread and the
 * calling thread waits on a shared promise. Refusals travel as ordinary results with isError set;
 * service failures travel as errors until answered() gives them the same shape.
 */
#include "core/mcp/McpToolDispatcher.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/library/Library.h"
#include "core/mcp/KelvaraActionServices.h"
#include "core/mcp/McpSelectionTracker.h"
#include "core/mcp/McpWriteArguments.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <variant>
#include <vector>
#include <memory>

namespace kelvara {

namespace {

using Json = nlohmann::ordered_json;

// Handed to the service as its limit for replacing a file. The wait in awaitImport() has no limit
// of its own.
constexpr std::chrono::milliseconds kReplaceFileWait{45000};

// The pointer leads into `arguments` and is valid only as long as that object. An argument that is
// present with the value null gives a pointer to a JSON null, not a null pointer; the typed
// readers below then reject it by its type.
const Json *member(const Json *arguments, const char *key)
{
    if (!arguments || !arguments->is_object())
        return nullptr;
    const auto found = arguments->find(key);
    return found == arguments->end() ? nullptr : &*found;
}

// Like the other typed readers, this treats a value of the wrong type as absent, without an error.
// The tool's default then applies, or its message about a missing argument.
std::optional<QString> textArgument(const Json *arguments, const char *key)
{
    const Json *value = member(arguments, key);
    return value && value->is_string() ? std::optional(QString::fromStdString(value->get<std::string>()))
                                       : std::nullopt;
}

std::optional<bool> boolArgument(const Json *arguments, const char *key)
{
    const Json *value = member(arguments, key);
    return value && value->is_boolean() ? std::optional(value->get<bool>()) : std::nullopt;
}

// Only JSON integers count: 20 is taken, while 20.0 and "20" are treated as absent. Values beyond
// the signed range are capped before the conversion, so 18446744073709551615 becomes
// 9223372036854775807 instead of wrapping to -1.
std::optional<qint64> integerArgument(const Json *arguments, const char *key)
{
    const Json *value = member(arguments, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned())
        return qint64(std::min<std::uint64_t>(value->get<std::uint64_t>(), std::uint64_t(INT64_MAX)));
    return value->get<std::int64_t>();
}

// Caps instead of cutting off bits: 3000000000 becomes 2147483647. Negative values inside the
// range pass through unchanged.
int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// Gives nothing when the argument is absent or not a string. Other text is converted by way of a
// day number into a date of the current calendar.
std::optional<QDateTime> dateArgument(const Json *arguments, const char *key)
{
    const std::optional<QString> text = textArgument(arguments, key);
    if (!text)
        return std::nullopt;
    return dateFromDayNumber(dayNumberFromISODate(*text), Calendar::current());
}

// An empty uid counts as missing, so the tools that need one do not pass an empty text to the
// service.
std::optional<QString> nonEmptyUID(const Json *arguments)
{
    std::optional<QString> uid = textArgument(arguments, "uid");
    return uid && !uid->isEmpty() ? uid : std::nullopt;
}

std::optional<MetadataKind> kindArgument(const Json *arguments)
{
    const std::optional<QString> type = textArgument(arguments, "type");
    return type ? metadataKindFromText(*type) : std::nullopt;
}

template<typename Record>
Result<Json> recordResult(const Result<Record> &result)
{
    if (!result)
        return result.error();
    return mcpRecordResult(result.value());
}

// Runs an import operation (which answers later, on the main thread) and
// waits for its answer on this thread.
template<typename Start>
Result<ReceiptImportResultDTO> awaitImport(Start start)
{
    // The promise is shared because the callback holding it may be copied, which a std::promise
    // itself cannot be. This must not run on the main thread: the answer arrives there, and get()
    // would block the thread that has to deliver it.
    auto promise = std::make_shared<std::promise<Result<ReceiptImportResultDTO>>>();
    std::future<Result<ReceiptImportResultDTO>> answer = promise->get_future();
    mxOnMainAsync([promise, start] {
        // `start` may call this only once; a second set_value() on the same promise throws.
        start([promise](const Result<ReceiptImportResultDTO> &result) { promise->set_value(result); });
    });
    try {
        return answer.get();
    } catch (const std::future_error &) {
        return KelvaraServiceError::libraryNotReady();
    }
}

const QString kMissingUID = QStringLiteral("Missing required argument 'uid'.");

// Long strings are replaced by their length so that file data passed as text does not fill the
// log. The length is counted in code points, so an emoji made of two UTF-16 units counts as one:
// 200 characters are still shown in quotes, 201 become <201 chars>.
QString summaryValue(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        const qsizetype characters = text.toUcs4().size();
        if (characters > 200)
            return QStringLiteral("<") + QString::number(characters) + QStringLiteral(" chars>");
        return u'"' + text + u'"';
    }
    return QString::fromStdString(value.dump());
}

// Only the order of the keys in the log line is decided here, not which ones are shown: keys
// missing from a list are appended by mcpCallSummary(). That lets create_receipt and
// update_receipt share one list, since keys the call does not have are skipped.
const std::map<QString, std::vector<std::string>> &summaryKeyOrders()
{
    static const std::map<QString, std::vector<std::string>> orders = [] {
        const std::vector<std::string> receipt{"uid",      "title",    "reference", "date",     "payment_date",
                                               "gross",    "tax",      "currency",  "credit",   "document",
                                               "category", "contact",  "tags",      "marked",   "confirmed",
                                               "trashed",  "iban",     "notes"};
        const std::vector<std::string> metadata{"type",  "uid",     "title", "archived",       "notes",
                                                "address", "email", "phone", "website",        "iban",
                                                "account_holder", "vat_id", "country"};
        return std::map<QString, std::vector<std::string>>{
            {QStringLiteral("search_receipts"),
             {"query", "date_from", "date_to", "date_field", "paid", "credit", "document", "confirmed", "marked",
              "limit", "offset"}},
            {QStringLiteral("get_receipt"), {"uid"}},
            {QStringLiteral("get_receipt_file"), {"uid", "original"}},
            {QStringLiteral("list_metadata"), {"type", "query", "limit"}},
            {QStringLiteral("import_receipt"), {"file_path", "filename", "data", "properties"}},
            {QStringLiteral("replace_receipt_file"), {"uid", "file_path", "filename", "data"}},
            {QStringLiteral("create_receipt"), receipt},
            {QStringLiteral("update_receipt"), receipt},
            {QStringLiteral("create_metadata"), metadata},
            {QStringLiteral("update_metadata"), metadata},
        };
    }();
    return orders;
}

// An image becomes a single image block. Any other file becomes a text label followed by an
// embedded resource, such as "a.pdf (application/pdf, 2048 bytes)" and its blob. The label gives
// the size of the raw data; the Base64 text of those 2048 bytes has 2732 characters.
Json fileResult(const ReceiptFileDTO &file, const QString &uid)
{
    const std::string base64 = file.data.toBase64().toStdString();
    const std::string mimeType = file.mimeType.toStdString();
    Json content = Json::array();
    if (file.mimeType.startsWith(QLatin1String("image/"))) {
        content.push_back(Json{{"type", "image"}, {"data", base64}, {"mimeType", mimeType}});
    } else {
        const QString label = file.filename + QStringLiteral(" (") + file.mimeType + QStringLiteral(", ")
                              + QString::number(file.data.size()) + QStringLiteral(" bytes)");
        content.push_back(Json{{"type", "text"}, {"text", label.toStdString()}});
        Json resource = Json::object();
        resource["uri"] = "kelvara://asset/" + uid.toStdString();
        resource["mimeType"] = mimeType;
        resource["blob"] = base64;
        content.push_back(Json{{"type", "resource"}, {"resource", std::move(resource)}});
    }
    Json result = Json::object();
    result["content"] = std::move(content);
    result["isError"] = false;
    return result;
}

// --- the tools ---

// What a tool reads before its own work, in this order: the metadata kind,
// the uid, the file. The first one missing or invalid answers for the tool.
struct ToolNeeds
{
    bool kind = false;
    bool uid = false;
    bool file = false;
};

// One call, with what its tool needs already read.
struct ToolCall
{
    const Json *arguments = nullptr;
    McpToolDispatcher::AllowedUIDs allowed;
    MetadataKind kind = MetadataKind::categories;
    QString uid;
    ImportFile file;
};

// A Json in the returned variant is a finished refusal to be sent as it is. The checks stop at the
// first problem, so replace_receipt_file called without uid and file reports only the uid. The
// ToolCall points to `arguments` without copying them and must not outlive them.
std::variant<ToolCall, Json> readToolCall(const Json *arguments, const McpToolDispatcher::AllowedUIDs &allowed,
                                          ToolNeeds needs)
{
    // What the tool did not ask for keeps these placeholders. A tool must not read `kind`, for
    // one, unless its row asks for it, or it would work on categories whatever the caller sent.
    ToolCall call{arguments, allowed, MetadataKind::categories, QString(), ImportFile()};
    if (needs.kind) {
        const std::optional<MetadataKind> kind = kindArgument(arguments);
        if (!kind)
            return McpToolDispatcher::mcpErrorResult(QStringLiteral("Missing or invalid 'type'. Use one of: ")
                                                     + metadataKindTexts().join(QStringLiteral(", ")) + u'.');
        call.kind = *kind;
    }
    if (needs.uid) {
        const std::optional<QString> uid = nonEmptyUID(arguments);
        if (!uid)
            return McpToolDispatcher::mcpErrorResult(kMissingUID);
        call.uid = *uid;
    }
    if (needs.file) {
        std::variant<ImportFile, QString> file = McpWriteArguments::fileArguments(arguments);
        if (const QString *message = std::get_if<QString>(&file))
            return McpToolDispatcher::mcpErrorResult(*message);
        call.file = std::get<ImportFile>(std::move(file));
    }
    return call;
}

// The answer of a write: the service's change, made on the main thread,
// answered only once it is in the library's files, where a crash can no
// longer lose it (KelvaraActionServices::whenWritten). This thread waits;
// the main thread never does.
template<typename Work>
Result<Json> onMainWhenWritten(Work work)
{
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    std::future<Result<Json>> answer = promise->get_future();
    // `work` holds copies of what it needs: should this thread give up
    // waiting (the program ends), the hop may still come.
    mxOnMainAsync([promise, work = std::move(work)] {
        // The record is turned into JSON right after the change and still on the main thread, so
        // the answer shows what this call produced even if another change follows before the write
        // is done.
        Result<Json> changed = recordResult(work());
        // A failed change leaves nothing to wait for and is answered at once. Each path through
        // this function and its callback sets the promise a single time.
        if (!changed)
            return promise->set_value(changed);
        const Result<std::shared_ptr<Library>> library = KelvaraActionServices::requireLibrary();
        KelvaraActionServices::whenWritten(library ? library.value() : nullptr,
                                           [promise, record = changed.value()](Result<void> written) {
                                               if (!written)
                                                   return promise->set_value(written.error());
                                               promise->set_value(record);
                                           });
    });
    // As mxMainActor() waits: a program that ends answers nothing more.
    while (answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        // Looked at about every 20 ms while no answer is there. An answer that is ready ends the
        // loop first and is still returned during shutdown. Apart from this check the wait has no
        // time limit.
        if (QCoreApplication::closingDown())
            return KelvaraServiceError::libraryNotReady();
    }
    try {
        return answer.get();
    } catch (const std::future_error &) {
        return KelvaraServiceError::libraryNotReady();
    }
}

// All filters are optional, and an absent one is passed on as absent, so "paid": false differs
// from leaving "paid" out.
Result<Json> searchReceipts(const ToolCall &call)
{
    const Json *arguments = call.arguments;
    ReceiptSearchQuery search;
    search.query = textArgument(arguments, "query");
    search.dateFrom = dateArgument(arguments, "date_from");
    search.dateTo = dateArgument(arguments, "date_to");
    // An absent optional does not equal the text, so a missing or unknown date_field selects the
    // ordinary date without an error.
    search.usePaymentDate = textArgument(arguments, "date_field") == QStringLiteral("payment_date");
    search.paid = boolArgument(arguments, "paid");
    search.credit = boolArgument(arguments, "credit");
    search.document = boolArgument(arguments, "document");
    search.confirmed = boolArgument(arguments, "confirmed");
    search.marked = boolArgument(arguments, "marked");
    // The defaults are 20 results from offset 0. They also apply when the value is not an integer;
    // negative numbers go to the service as they are.
    search.limit = clampToInt(integerArgument(arguments, "limit").value_or(20));
    search.offset = clampToInt(integerArgument(arguments, "offset").value_or(0));
    search.restrictToUIDs = call.allowed;
    // Read on this thread: the service reads through a connection of its own.
    return recordResult(KelvaraActionServices::searchDocuments(search));
}

// The allowed uids are only passed on; applying them is up to the service. The same holds for the
// other tools that take them.
Result<Json> getReceipt(const ToolCall &call)
{
    return recordResult(
        KelvaraActionServices::receiptDetails(call.uid, KelvaraActionServices::kDetailTextLimit, call.allowed));
}

// The answer is made of content blocks by fileResult(), not by recordResult(), because the bytes
// have to travel as Base64.
Result<Json> getReceiptFile(const ToolCall &call)
{
    const bool original = boolArgument(call.arguments, "original").value_or(false);
    Result<ReceiptFileDTO> file =
        KelvaraActionServices::receiptFile(call.uid, original, KelvaraActionServices::kMaxFileBytes, call.allowed);
    if (!file)
        return file.error();
    return fileResult(file.value(), call.uid);
}

// The default limit is 500 here, against 20 in the search. call.allowed is not used, in keeping
// with list_metadata being absent from the scoped names.
Result<Json> listMetadata(const ToolCall &call)
{
    const std::optional<QString> query = textArgument(call.arguments, "query");
    const int limit = clampToInt(integerArgument(call.arguments, "limit").value_or(500));
    return recordResult(KelvaraActionServices::listMetadata(call.kind, query, limit));
}

// "properties" counts only when it is an object; otherwise the import runs without overrides. An
// object that cannot be read ends the call here, before anything is imported.
Result<Json> importReceipt(const ToolCall &call)
{
    std::optional<ReceiptWriteProps> overrides;
    if (const Json *properties = member(call.arguments, "properties"); properties && properties->is_object()) {
        Result<std::optional<ReceiptWriteProps>> read = McpWriteArguments::receiptWriteProps(properties);
        if (!read)
            return read.error();
        overrides = read.value();
    }
    // The file and the overrides are captured by value because the lambda is copied into work that
    // runs later on the main thread.
    return recordResult(awaitImport([importFile = call.file, overrides](KelvaraActionServices::ImportDone done) {
        KelvaraActionServices::importReceipt(importFile, overrides, std::move(done));
    }));
}

// In contrast to an import this names an existing document, so the allowed uids go along and the
// service gets a time limit. The captured copies keep the posted work independent of the ToolCall.
Result<Json> replaceReceiptFile(const ToolCall &call)
{
    return recordResult(awaitImport([documentUID = call.uid, importFile = call.file,
                                     allowed = call.allowed](KelvaraActionServices::ImportDone done) {
        KelvaraActionServices::replaceReceiptFile(documentUID, importFile, QStringLiteral("mcp"), allowed,
                                                  kReplaceFileWait, std::move(done));
    }));
}

// When the reader finds no properties, an empty record is passed on and not refused, unlike in
// updateReceipt().
Result<Json> createReceipt(const ToolCall &call)
{
    Result<std::optional<ReceiptWriteProps>> props = McpWriteArguments::receiptWriteProps(call.arguments);
    if (!props)
        return props.error();
    const ReceiptWriteProps record = props.value().value_or(ReceiptWriteProps());
    return onMainWhenWritten([record] { return KelvaraActionServices::createReceipt(record); });
}

Result<Json> updateReceipt(const ToolCall &call)
{
    Result<std::optional<ReceiptWriteProps>> props = McpWriteArguments::receiptWriteProps(call.arguments);
    if (!props)
        return props.error();
    ReceiptWriteProps record = props.value().value_or(ReceiptWriteProps());
    // These two are not part of the shared document properties and are read here. They have to be
    // set before the isEmpty() test, so that a call with only "trashed" can count as a change.
    record.confirmed = boolArgument(call.arguments, "confirmed");
    record.trashed = boolArgument(call.arguments, "trashed");
    if (record.isEmpty())
        return McpToolDispatcher::mcpErrorResult(QStringLiteral("No fields to update were provided."));
    return onMainWhenWritten([uid = call.uid, record, allowed = call.allowed] {
        return KelvaraActionServices::updateReceipt(uid, record, allowed);
    });
}

// The title is checked first, so its message wins when other fields are wrong as well. An empty
// title counts as missing.
Result<Json> createMetadata(const ToolCall &call)
{
    const std::optional<QString> title = textArgument(call.arguments, "title");
    if (!title || title->isEmpty())
        return McpToolDispatcher::mcpErrorResult(QStringLiteral("Missing required argument 'title'."));
    Result<MetadataWriteProps> props = McpWriteArguments::metadataWriteProps(call.arguments);
    if (!props)
        return props.error();
    return onMainWhenWritten([kind = call.kind, title = *title, props = props.value()] {
        return KelvaraActionServices::createMetadata(kind, title, props);
    });
}

// There is no test for an empty set of fields as in updateReceipt(); the service receives what was
// read, together with the kind and the uid.
Result<Json> updateMetadata(const ToolCall &call)
{
    Result<MetadataWriteProps> props = McpWriteArguments::metadataWriteProps(call.arguments);
    if (!props)
        return props.error();
    return onMainWhenWritten([kind = call.kind, uid = call.uid, props = props.value()] {
        return KelvaraActionServices::updateMetadata(kind, uid, props);
    });
}

// `run` is called only after readToolCall() has met `needs`, so a tool's function can rely on the
// fields its row asks for without testing them again.
struct ToolRow
{
    const char *name;
    ToolNeeds needs;
    Result<Json> (*run)(const ToolCall &call);
};

// Needs that are not named stay false. A new tool needs a row here and its definition in the
// catalogue, and, depending on what it does, an entry in the catalogue's name sets; without a row
// the call ends as an unknown tool.
const std::vector<ToolRow> &tools()
{
    static const std::vector<ToolRow> rows{
        {"search_receipts", {}, searchReceipts},
        {"get_receipt", {.uid = true}, getReceipt},
        {"get_receipt_file", {.uid = true}, getReceiptFile},
        {"list_metadata", {.kind = true}, listMetadata},
        {"import_receipt", {.file = true}, importReceipt},
        {"create_receipt", {}, createReceipt},
        {"update_receipt", {.uid = true}, updateReceipt},
        {"replace_receipt_file", {.uid = true, .file = true}, replaceReceiptFile},
        {"create_metadata", {.kind = true}, createMetadata},
        {"update_metadata", {.kind = true, .uid = true}, updateMetadata},
    };
    return rows;
}

} // namespace

// Hooks left empty are filled in here, so handleCall() can call both without testing them. The
// default for the settings reads the standard defaults anew on each call.
McpToolDispatcher::McpToolDispatcher(Hooks hooks) : m_hooks(std::move(hooks))
{
    if (!m_hooks.settings)
        m_hooks.settings = [] { return McpAccessSettings::read(UserDefaults::standard()); };
    if (!m_hooks.allowedUIDs)
        m_hooks.allowedUIDs = [] { return McpSelectionTracker::shared().allowedUIDs(); };
}

// A tool returns this as a value, not as an error, so answered() passes it on without a warning in
// the log.
Json McpToolDispatcher::mcpErrorResult(const QString &message)
{
    Json result = Json::object();
    result["content"] = Json::array({Json{{"type", "text"}, {"text", message.toStdString()}}});
    result["isError"] = true;
    return result;
}

// Known keys come first in the tool's own order, then the rest alphabetically, so equal calls give
// equal lines. For get_receipt_file, {"zoom": 1, "original": true, "uid": "A1"} gives uid="A1",
// original=true, zoom=1. A tool without a list has all its keys sorted; no arguments give an empty
// text.
QString McpToolDispatcher::mcpCallSummary(const QString &tool, const Json &arguments)
{
    if (!arguments.is_object() || arguments.empty())
        return QString();
    const auto &orders = summaryKeyOrders();
    const auto order = orders.find(tool);
    std::vector<std::string> keys;
    if (order != orders.end()) {
        for (const std::string &key : order->second) {
            if (arguments.contains(key))
                keys.push_back(key);
        }
    }
    std::vector<std::string> others;
    for (const auto &[key, value] : arguments.items()) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            others.push_back(key);
    }
    std::sort(others.begin(), others.end());
    keys.insert(keys.end(), others.begin(), others.end());
    QStringList parts;
    for (const std::string &key : keys)
        parts.append(QString::fromStdString(key) + u'=' + summaryValue(arguments.at(key)));
    return parts.join(QStringLiteral(", "));
}

// Checks access first and then picks the thread. A read that is not scoped is tried on this thread
// when an offload is available; everything else goes through `work`, which runs in the offload if
// there is one and directly here if not.
Json McpToolDispatcher::handleCall(const QString &name, const Json &arguments, const Offload &offload) const
{
    // Logged before the access checks, so refused calls appear in the log too.
    const QString summary = mcpCallSummary(name, arguments);
    log.userNote(QStringLiteral("#mcp ") + name + (summary.isEmpty() ? QString() : u' ' + summary));

    // Read once for the whole call, so the two checks and the scoping below agree even if the user
    // changes the settings meanwhile.
    const McpAccessSettings access = m_hooks.settings();
    // Comes before the selection check: with write access off, import_receipt gets this message
    // even while access is limited to the selection.
    if (McpToolCatalogue::mcpWriteToolNames().contains(name) && !access.readWrite)
        return mcpErrorResult(
            QStringLiteral("Write access is disabled. Enable it in Kelvara under Settings > MCP Server."));
    if (access.scopeSelection && McpToolCatalogue::mcpSelectionRefusedToolNames().contains(name))
        return mcpErrorResult(QStringLiteral("The tool '") + name
                              + QStringLiteral("' is disabled while access is limited to the current selection "
                                               "(Settings > MCP Server)."));
    const bool scoped = access.scopeSelection && McpToolCatalogue::mcpSelectionScopedToolNames().contains(name);
    // A read tool runs right here while it needs nothing of the main thread:
    // its own read connection sees all there is (a read that would need the
    // main context fails before reading, and runs again below).
    if (offload && !scoped && !McpToolCatalogue::mcpWriteToolNames().contains(name)) {
        // Lives to the end of this block, so it covers the dispatch and is gone before `work` runs
        // the tool a second time.
        const KelvaraActionServices::OffMainThread offMainThread;
        Result<Json> read = dispatch(name, arguments.is_object() ? &arguments : nullptr, std::nullopt);
        // A result or an ordinary error is final. Only an error asking for the main thread falls
        // through to the second run, which write tools never reach this way, so no change is made
        // twice. An unknown name is also answered here, since dispatch() returns its message as a
        // value.
        if (read || !KelvaraActionServices::needsMainThread(read.error()))
            return answered(name, std::move(read));
    }
    // Copies: the work may outlive the wait of an offload that gave up.
    auto work = [this, name, arguments, scoped]() -> Json {
        // Stays without a value when the call is not scoped. An empty selection gives a list with
        // no uids, which is not the same as having no list. The lambda captures `this` as a
        // pointer, so the dispatcher has to exist until the work has run.
        AllowedUIDs allowed;
        if (scoped) {
            // The selection is fetched on the main thread when the work runs. If that fails the
            // call ends with the error; going on would run the tool without its restriction.
            Result<QStringList> uids = mxOnMain(m_hooks.allowedUIDs);
            if (!uids)
                return answered(name, uids.error());
            allowed = uids.value();
        }
        // The pointer leads to the lambda's own copy of the arguments, not to the caller's.
        // Arguments that are not an object are passed as null, which the readers treat as having
        // no arguments.
        return answered(name, dispatch(name, arguments.is_object() ? &arguments : nullptr, allowed));
    };
    if (!offload)
        return work();
    // An offload that returns nothing leads to a JSON null here, not to an error result.
    return offload(std::move(work)).value_or(Json());
}

// The point where a service error becomes a result for the assistant: the same message goes to the
// log and into the answer.
Json McpToolDispatcher::answered(const QString &name, Result<Json> result)
{
    if (!result) {
        log.warning(QStringLiteral("#mcp tool '") + name + QStringLiteral("' failed: ") + result.error().message);
        return mcpErrorResult(result.error().message);
    }
    return std::move(result).value();
}

// Names are compared exactly, including case. A refusal from readToolCall() is returned as a
// value, so the tool's function is not run and no failure is logged.
Result<McpToolDispatcher::Json> McpToolDispatcher::dispatch(const QString &name, const Json *arguments,
                                                            const AllowedUIDs &allowed) const
{
    for (const ToolRow &tool : tools()) {
        if (name != QLatin1String(tool.name))
            continue;
        std::variant<ToolCall, Json> call = readToolCall(arguments, allowed, tool.needs);
        if (const Json *refusal = std::get_if<Json>(&call))
            return *refusal;
        return tool.run(std::get<ToolCall>(call));
    }
    return mcpErrorResult(QStringLiteral("Unknown tool '") + name + QStringLiteral("'."));
}

} // namespace kelvara
