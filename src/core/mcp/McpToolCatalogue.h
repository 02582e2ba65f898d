#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace kelvara {

class UserDefaults;

// The two user defaults that decide what an assistant may do: write access
// ("McpServerReadWrite") and access limited to the documents selected in
// the app window ("McpServerScopeSelection"). Read afresh for every request
// and every call; absent reads as off. A plain value; any thread.
struct McpAccessSettings
{
    bool readWrite = false;
    bool scopeSelection = false;

    static McpAccessSettings read(const UserDefaults &defaults);
};

// The access settings of one defaults file for every request and call,
// parsed again only when the file's bytes or the registered defaults differ
// from those of the last read, whoever wrote them: a change in the settings
// pane shows in the next request. The bytes are read again when the file's
// status (device, inode, size, modification and change times) differs from
// the last read's, and at least once a second besides, for a change that
// left its status as it was (rewritten in place within one tick of the
// file system's clock). Keeps a reference to `defaults`, which must outlive
// it. Any thread.
class McpAccessSettingsReader
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit McpAccessSettingsReader(const UserDefaults &defaults, Clock clock = {});
    Q_DISABLE_COPY_MOVE(McpAccessSettingsReader)

    McpAccessSettings read() const;

    // How long a read may reuse the last one's bytes while the file's status
    // stays the same.
    static constexpr std::chrono::seconds kStatusTrusted{1};

private:
    // What the settings are read from: the file's bytes (none when it
    // cannot be read whole) and the registered defaults.
    struct Source
    {
        std::optional<QByteArray> file;
        QVariantMap registered;
        bool operator==(const Source &) const = default;
    };
    Source source() const;
    // The file's status as far as a change shows in it; nothing when it
    // cannot be had (then the bytes are read).
    struct Status
    {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds
        qint64 changed = 0;  // nanoseconds
        bool operator==(const Status &) const = default;
    };
    std::optional<Status> status() const;

    const UserDefaults &m_defaults;
    const Clock m_clock;
    mutable std::mutex m_lock;
    mutable std::optional<std::pair<Source, McpAccessSettings>> m_last; // guarded by m_lock
    // The status taken before m_last's bytes were read, and when.
    mutable std::optional<Status> m_lastStatus;                          // guarded by m_lock
    mutable std::chrono::steady_clock::time_point m_lastRead;            // guarded by m_lock
};

// The fixed catalogue of the assistant's ten tools: names, the description
// texts the assistant reads (kept verbatim in the resource
// ":/mcp/tool-texts.json"), input schemas and annotations, and the three
// name sets the dispatcher refuses or restricts calls with.
//
// Stateless: every list is built anew, so a change of the settings shows in
// the next answer. Any thread.
namespace McpToolCatalogue {

// The tool definitions of one "tools/list" answer: the four read tools,
// then, with write access, the write tools (only the two that act on
// existing documents while access is limited to the selection).
nlohmann::ordered_json mcpToolList(const McpAccessSettings &settings);
nlohmann::ordered_json mcpReadTools();
nlohmann::ordered_json mcpWriteTools(bool limitedToSelection);

// The shared property groups: the 15 document properties and the 8 contact
// fields, in their order.
nlohmann::ordered_json receiptPropertySchemas();
nlohmann::ordered_json contactFieldSchemas();

// Refused unless write access is on.
const QSet<QString> &mcpWriteToolNames();
// Refused while access is limited to the selection.
const QSet<QString> &mcpSelectionRefusedToolNames();
// Run with the selection's uids while access is limited to it.
const QSet<QString> &mcpSelectionScopedToolNames();

// The note the two scoped write tools' descriptions end with while access is
// limited to the selection (it begins with a blank).
QString selectionNote();

} // namespace McpToolCatalogue

} // namespace kelvara
