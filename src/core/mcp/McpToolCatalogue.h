#pragma once

#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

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
