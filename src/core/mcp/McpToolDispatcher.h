#pragma once

#include "core/foundation/types/Result.h"
#include "core/mcp/McpToolCatalogue.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace kelvara {

// Answers one "tools/call": logs the call, refuses what the access settings
// forbid, takes the selection's uids when access is limited to it, reads
// the tool's arguments and calls the service layer (KelvaraActionServices):
// the read tools on the calling thread (the services read through
// connections of their own), the write tools on the main thread. Every
// problem becomes a tool result with the error flag; a call never fails as
// a protocol error.
//
// A change is answered only once it is in the library's transaction files
// (KelvaraActionServices::whenWritten): a crash after the answer loses
// nothing the assistant was told is done.
//
// Threads: call it off the main thread; it waits for each hop to the main
// thread, and for the write of a change. The write and import tools must
// not be called on the main thread. A caller that must not wait for the
// main thread itself (a server thread, which the main thread waits for when
// it stops the endpoint) passes an Offload: the read tools then run on the
// calling thread as long as they need nothing of the main thread, and every
// other call's work (the writes, the imports, the calls limited to the
// selection, a read that needs the main context's unsaved changes) runs
// through the Offload, which may wait there.
class McpToolDispatcher
{
public:
    using Json = nlohmann::ordered_json;
    using AllowedUIDs = std::optional<QStringList>;
    // Runs a call's work where the main thread may be waited for and gives
    // its result; nothing when none came (its caller answers the request
    // as unanswered). The work holds what it needs: it may outlive the wait.
    using Offload = std::function<std::optional<Json>(std::function<Json()> work)>;

    struct Hooks
    {
        // The access settings of this call; empty: the standard user defaults.
        std::function<McpAccessSettings()> settings;
        // The selection's uids, asked on the main thread; empty: the shared
        // selection tracker.
        std::function<Result<QStringList>()> allowedUIDs;
    };

    explicit McpToolDispatcher(Hooks hooks = {});

    // The tool result of a call of `name` with `arguments` (an object, or
    // null for none); null when the Offload gave none.
    Json handleCall(const QString &name, const Json &arguments, const Offload &offload = {}) const;

    // The argument summary of the log line: the tool's known keys in their
    // order, then the others sorted; texts over 200 characters as their
    // length only.
    static QString mcpCallSummary(const QString &tool, const Json &arguments);
    static Json mcpErrorResult(const QString &message);

private:
    Result<Json> dispatch(const QString &name, const Json *arguments, const AllowedUIDs &allowed) const;
    // The tool result of a dispatch: a failure as an error result, logged.
    static Json answered(const QString &name, Result<Json> result);

    Hooks m_hooks;
};

} // namespace kelvara
