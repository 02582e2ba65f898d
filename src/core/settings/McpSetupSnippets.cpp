/*
 * Produces ready-to-paste setup text for several AI clients, along with the raw identifiers and
 * display titles of the variants. allVariants() is the list that fromRawValue() searches,
 * comparing against rawValue() for each entry. snippet() first builds the shared pieces, namely
 * the bearer value, the command line and the JSON header line, and a switch then wraps them for
 * the chosen client.
 */
#include "core/settings/McpSetupSnippets.h"

#include "core/foundation/text/Localization.h"

namespace kelvara::McpSetupSnippets {

// A variant added to the enum must be added here too, or fromRawValue() cannot find it.
const std::vector<SetupVariant> &allVariants()
{
    static const std::vector<SetupVariant> variants = {
        SetupVariant::prompt,   SetupVariant::claudeCode,    SetupVariant::cursor, SetupVariant::vsCode,
        SetupVariant::windsurf, SetupVariant::claudeDesktop, SetupVariant::manual,
    };
    return variants;
}

// fromRawValue() relies on these spellings, so after a change here text holding the old one yields
// nothing.
QString rawValue(SetupVariant variant)
{
    switch (variant) {
    case SetupVariant::prompt: return QStringLiteral("prompt");
    case SetupVariant::claudeCode: return QStringLiteral("claudeCode");
    case SetupVariant::cursor: return QStringLiteral("cursor");
    case SetupVariant::vsCode: return QStringLiteral("vsCode");
    case SetupVariant::windsurf: return QStringLiteral("windsurf");
    case SetupVariant::claudeDesktop: return QStringLiteral("claudeDesktop");
    case SetupVariant::manual: return QStringLiteral("manual");
    }
    // Reached only by a value outside the enum, such as one made by a cast; the result is a null
    // string.
    return {};
}

std::optional<SetupVariant> fromRawValue(const QString &raw)
{
    for (SetupVariant variant : allVariants()) {
        // Case counts: "cursor" matches, while the title "Cursor" gives nothing.
        if (rawValue(variant) == raw)
            return variant;
    }
    return std::nullopt;
}

QString title(SetupVariant variant)
{
    switch (variant) {
    case SetupVariant::prompt: return lc(QStringLiteral("g.mcp.variant.prompt"));
    case SetupVariant::claudeCode: return QStringLiteral("Claude Code");
    case SetupVariant::cursor: return QStringLiteral("Cursor");
    case SetupVariant::vsCode: return QStringLiteral("VS Code");
    case SetupVariant::windsurf: return QStringLiteral("Windsurf");
    case SetupVariant::claudeDesktop: return QStringLiteral("Claude Desktop");
    case SetupVariant::manual: return lc(QStringLiteral("g.mcp.variant.manual"));
    }
    return {};
}

QString snippet(SetupVariant variant, const QString &endpoint, const QString &token, bool readWrite)
{
    const QString bearer = QStringLiteral("Bearer ") + token;
    // Built ahead of the switch because the prompt embeds the same command that the Claude Code
    // variant returns alone.
    const QString claudeCode = QStringLiteral("claude mcp add --transport http kelvara ") + endpoint
                               + QStringLiteral(" --header \"Authorization: ") + bearer + u'"';
    // Shared by the Cursor, VS Code and Windsurf blocks. The six spaces match the depth of their
    // URL line, and no comma follows because this is the last entry.
    const QString headers = QStringLiteral("      \"headers\": { \"Authorization\": \"") + bearer
                            + QStringLiteral("\" }\n");
    switch (variant) {
    case SetupVariant::prompt:
        return QStringLiteral("Connect to the Kelvara MCP server to search and read my receipts")
               + (readWrite
                      ? QStringLiteral(". Write access is enabled, so entries can also be created and updated on request")
                      : QStringLiteral(" (read-only)"))
               + QStringLiteral(".\nHTTP: ") + endpoint + QStringLiteral(" (Authorization: ") + bearer
               + QStringLiteral(")\n\nIf you are not yet configured to use this MCP server, add it. For Claude Code run:\n")
               + claudeCode;
    case SetupVariant::claudeCode: return claudeCode;
    case SetupVariant::cursor:
        return QStringLiteral("{\n  \"mcpServers\": {\n    \"kelvara\": {\n      \"url\": \"") + endpoint
               + QStringLiteral("\",\n") + headers + QStringLiteral("    }\n  }\n}");
    // Differs from the Cursor block in its root key, "servers", and in stating the transport type.
    case SetupVariant::vsCode:
        return QStringLiteral("{\n  \"servers\": {\n    \"kelvara\": {\n      \"type\": \"http\",\n      \"url\": \"")
               + endpoint + QStringLiteral("\",\n") + headers + QStringLiteral("    }\n  }\n}");
    // Same shape as the Cursor block, but the address key is "serverUrl".
    case SetupVariant::windsurf:
        return QStringLiteral("{\n  \"mcpServers\": {\n    \"kelvara\": {\n      \"serverUrl\": \"") + endpoint
               + QStringLiteral("\",\n") + headers + QStringLiteral("    }\n  }\n}");
    // This client gets a command to launch instead of a URL entry: npx runs mcp-remote, with the
    // endpoint and the whole header as separate arguments.
    case SetupVariant::claudeDesktop:
        return QStringLiteral("{\n  \"mcpServers\": {\n    \"kelvara\": {\n      \"command\": \"npx\",\n"
                              "      \"args\": [\"-y\", \"mcp-remote\", \"")
               + endpoint + QStringLiteral("\", \"--header\", \"Authorization: ") + bearer
               + QStringLiteral("\"]\n    }\n  }\n}");
    case SetupVariant::manual:
        return QStringLiteral("URL: ") + endpoint + QStringLiteral("\nHeader: Authorization: ") + bearer;
    }
    return {};
}

} // namespace kelvara::McpSetupSnippets
