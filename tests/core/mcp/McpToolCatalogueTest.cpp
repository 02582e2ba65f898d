/*
 * Checks the tool list offered to the assistant: which tools appear under the two access settings,
 * and what their JSON schemas may contain. mcpToolList is a function of the settings, so the tests
 * hold no shared state and compare whole lists or single schemas. The helpers pick tools out of a
 * list and walk nested schemas. Much is compared in order, because ordered_json keeps keys as they
 * were inserted.
 */
#include "core/mcp/McpToolCatalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvara {
namespace {

using Json = nlohmann::ordered_json;

// Keeps the order of the tools, so comparing with an expected list checks the order too. A tool
// without a name makes at throw and fails the test.
std::vector<std::string> names(const Json &tools)
{
    std::vector<std::string> list;
    for (const Json &tool : tools)
        list.push_back(tool.at("name").get<std::string>());
    return list;
}

// The reference points into the list passed in, which must outlive it. If the tool is missing the
// failure is recorded and a null value returned; a caller's at on that value throws and so ends
// the test.
const Json &toolNamed(const Json &tools, const std::string &name)
{
    for (const Json &tool : tools) {
        if (tool.at("name") == name)
            return tool;
    }
    // Static so that the returned reference stays valid after the function ends.
    static const Json none;
    ADD_FAILURE() << "no tool " << name;
    return none;
}

// Every schema object below `value`, with its path.
void forEachSchema(const Json &value, const std::string &path,
                   const std::function<void(const std::string &, const Json &)> &visit)
{
    // Follows properties alone: the items schema of an array, such as that of tags, is not
    // visited. Paths join names with dots, as in update_receipt.tags.
    if (!value.is_object())
        return;
    visit(path, value);
    if (const auto properties = value.find("properties"); properties != value.end()) {
        for (const auto &[name, schema] : properties->items())
            forEachSchema(schema, path + "." + name, visit);
    }
}

TEST(McpToolCatalogue, TheListFollowsTheTwoAccessSettings)
{
    const std::vector<std::string> read{"search_receipts", "get_receipt", "get_receipt_file", "list_metadata"};
    // Copies the four read tools and appends the others, so the read tools are expected first in
    // each list.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> list = read;
        list.insert(list.end(), more.begin(), more.end());
        return list;
    };
    // The settings are given as read-write, then selection scope. The scope makes a difference
    // only together with writing: of the six writing tools it leaves the two that change an
    // existing receipt, while importing, creating and editing metadata fall away.
    const struct {
        const char *name;
        McpAccessSettings settings;
        std::vector<std::string> expected;
    } cases[] = {
        {"read only", {false, false}, read},
        {"read only, whatever the scope says", {false, true}, read},
        {"read and write",
         {true, false},
         with({"import_receipt", "create_receipt", "update_receipt", "replace_receipt_file", "create_metadata",
               "update_metadata"})},
        {"read and write within the selection", {true, true}, with({"update_receipt", "replace_receipt_file"})},
    };
    // Begins with a space because it is appended straight to the description. It is spelled out
    // here and compared with selectionNote at the end, so that a change of wording is noticed.
    const std::string note = " Access is currently limited to the receipts selected in the app window.";
    // Holds the full set of tools without the note, and so gives the plain description to compare
    // with in each case.
    const Json unscoped = McpToolCatalogue::mcpToolList({true, false});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json tools = McpToolCatalogue::mcpToolList(c.settings);
        EXPECT_EQ(names(tools), c.expected);
        for (const Json &tool : tools) {
            const std::string name = tool.at("name").get<std::string>();
            const std::string description = tool.at("description").get<std::string>();
            const std::string plain = toolNamed(unscoped, name).at("description").get<std::string>();
            // Read tools keep their plain description even when the scope is on; the note belongs
            // to the two scoped writing tools.
            const bool noted = c.settings.readWrite && c.settings.scopeSelection
                               && (name == "update_receipt" || name == "replace_receipt_file");
            EXPECT_EQ(description, noted ? plain + note : plain) << name;
        }
    }
    EXPECT_EQ(McpToolCatalogue::selectionNote().toStdString(), note);
}

TEST(McpToolCatalogue, SchemasAreTheWireVocabulary)
{
    const Json tools = McpToolCatalogue::mcpToolList({true, false});
    for (const Json &tool : tools) {
        const std::string name = tool.at("name").get<std::string>();
        SCOPED_TRACE(name);
        // Exactly these keys: no title, output schema, icons or metadata.
        std::vector<std::string> keys;
        // The keys are collected in the order they were inserted, so the comparison fixes their
        // sequence as well as the set.
        for (const auto &[key, value] : tool.items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "inputSchema", "annotations"}));
        EXPECT_FALSE(tool.at("description").get<std::string>().empty());
        // The expected object is chosen by the tool's own hint. This does not decide which tools
        // are read-only; it fixes what goes with the hint: nothing more for a reading tool, two
        // further hints, both false, for a writing one.
        const bool readOnly = tool.at("annotations").at("readOnlyHint").get<bool>();
        const Json annotations = readOnly ? Json{{"readOnlyHint", true}}
                                          : Json{{"readOnlyHint", false}, {"destructiveHint", false},
                                                 {"idempotentHint", false}};
        EXPECT_EQ(tool.at("annotations"), annotations);
        EXPECT_EQ(tool.at("inputSchema").at("type"), "object");
        forEachSchema(tool.at("inputSchema"), name, [](const std::string &path, const Json &schema) {
            SCOPED_TRACE(path);
            EXPECT_TRUE(schema.contains("type"));
            // Looked up as keywords of the schema itself. A property with such a name would sit
            // under properties and pass.
            for (const char *banned : {"default", "minimum", "maximum", "pattern", "format"})
                EXPECT_FALSE(schema.contains(banned)) << banned;
            // The root path is the bare tool name and has no dot, so the input schema itself needs
            // no description. Anything below it, such as create_metadata.type, does.
            if (path.find('.') != std::string::npos) {
                EXPECT_FALSE(schema.value("description", std::string()).empty());
            }
        });
    }

    const struct {
        const char *tool;
        Json required;
    } requiredCases[] = {
        {"search_receipts", nullptr},
        {"get_receipt", {"uid"}},
        {"get_receipt_file", {"uid"}},
        {"list_metadata", {"type"}},
        {"import_receipt", nullptr},
        {"create_receipt", nullptr},
        {"update_receipt", {"uid"}},
        {"replace_receipt_file", {"uid"}},
        {"create_metadata", {"type", "title"}},
        {"update_metadata", {"type", "uid"}},
    };
    for (const auto &c : requiredCases) {
        SCOPED_TRACE(c.tool);
        const Json &schema = toolNamed(tools, c.tool).at("inputSchema");
        // A schema without the key yields a null value here, which matches the nullptr rows. An
        // empty required array would therefore fail: tools with no required arguments must leave
        // the key out.
        EXPECT_EQ(schema.value("required", Json()), c.required);
    }

    // A field that also accepts null has both type names in an array; one that does not has the
    // plain word, as currency does below.
    const Json nullable = Json::array({"string", "null"});
    const Json &update = toolNamed(tools, "update_receipt").at("inputSchema").at("properties");
    std::vector<std::string> updateKeys;
    for (const auto &[key, value] : update.items())
        updateKeys.push_back(key);
    EXPECT_EQ(updateKeys, (std::vector<std::string>{"title", "reference", "notes", "date", "payment_date", "gross",
                                                    "tax", "currency", "credit", "document", "category", "contact",
                                                    "tags", "marked", "iban", "uid", "confirmed", "trashed"}));
    EXPECT_EQ(update.at("gross").at("type"), nullable);
    EXPECT_EQ(update.at("gross").at("description"),
              "Gross amount as a decimal string like \"12.90\" (in the receipt's currency).");
    EXPECT_EQ(update.at("currency").at("type"), "string");
    // The double braces around type and string make an object with one key; single braces would
    // make an array of two texts.
    EXPECT_EQ(update.at("tags"), (Json{{"type", "array"},
                                      {"description", "Tag names; replaces the full tag set. An empty array removes "
                                                      "all tags."},
                                      {"items", {{"type", "string"}}}}));

    // The second properties is an argument that happens to bear the name of the schema keyword.
    // Its schema has three keys, type, description and its own properties, which leaves no room
    // for a required list.
    const Json &overrides = toolNamed(tools, "import_receipt").at("inputSchema").at("properties").at("properties");
    EXPECT_EQ(overrides.size(), 3u);
    EXPECT_EQ(overrides.at("properties"), McpToolCatalogue::receiptPropertySchemas());

    // Updating lets notes be null, while create_metadata, checked below, takes a plain string for
    // the same field.
    const Json &metadata = toolNamed(tools, "update_metadata").at("inputSchema").at("properties");
    EXPECT_EQ(metadata.at("notes").at("type"), nullable);
    EXPECT_EQ(metadata.at("type").at("enum"), (Json{"categories", "contacts", "tags"}));
    EXPECT_EQ(metadata.at("account_holder").at("type"), nullable);
    EXPECT_EQ(toolNamed(tools, "create_metadata").at("inputSchema").at("properties").at("notes").at("type"), "string");
    EXPECT_EQ(McpToolCatalogue::contactFieldSchemas().size(), 8u);
    EXPECT_EQ(toolNamed(tools, "search_receipts").at("inputSchema").at("properties").at("date_field").at("enum"),
              (Json{"date", "payment_date"}));
}

} // namespace
} // namespace kelvara
