#include "core/mcp/McpToolCatalogue.h"

#include "core/foundation/environment/UserDefaults.h"

#include <QFile>

#include <initializer_list>
#include <string>

namespace kelvara {

namespace {

using Json = nlohmann::ordered_json;

// The description texts, read once from the resource.
struct ToolTexts
{
    nlohmann::json tools;
    nlohmann::json properties;
    std::string selectionNote;
};

const ToolTexts &toolTexts()
{
    static const ToolTexts texts = [] {
        ToolTexts loaded;
        QFile file(QStringLiteral(":/mcp/tool-texts.json"));
        const bool opened = file.open(QIODevice::ReadOnly);
        Q_ASSERT_X(opened, "McpToolCatalogue", "the tool texts are missing from the resources");
        if (!opened)
            return loaded;
        const QByteArray bytes = file.readAll();
        const nlohmann::json all = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (all.is_object()) {
            loaded.tools = all.value("tools", nlohmann::json::object());
            loaded.properties = all.value("properties", nlohmann::json::object());
            loaded.selectionNote = all.value("selectionNote", std::string());
        }
        return loaded;
    }();
    return texts;
}

std::string toolDescription(const std::string &tool)
{
    return toolTexts().tools.value(tool, std::string());
}

std::string propertyDescription(const std::string &group, const std::string &property)
{
    return toolTexts().properties.value(group + "." + property, std::string());
}

enum class Kind { string, nullableString, boolean, integer, stringArray };

Json schema(Kind kind, const std::string &description)
{
    Json property = Json::object();
    switch (kind) {
    case Kind::string:
        property["type"] = "string";
        break;
    case Kind::nullableString:
        property["type"] = Json::array({"string", "null"});
        break;
    case Kind::boolean:
        property["type"] = "boolean";
        break;
    case Kind::integer:
        property["type"] = "integer";
        break;
    case Kind::stringArray:
        property["type"] = "array";
        break;
    }
    property["description"] = description;
    if (kind == Kind::stringArray)
        property["items"] = Json{{"type", "string"}};
    return property;
}

Json enumSchema(const std::string &description, std::initializer_list<const char *> values)
{
    Json property = schema(Kind::string, description);
    Json list = Json::array();
    for (const char *value : values)
        list.push_back(value);
    property["enum"] = std::move(list);
    return property;
}

struct PropertyRow
{
    const char *name;
    Kind kind;
};

void addProperties(Json &properties, const std::string &group, std::initializer_list<PropertyRow> rows)
{
    for (const PropertyRow &row : rows)
        properties[row.name] = schema(row.kind, propertyDescription(group, row.name));
}

void merge(Json &properties, const Json &more)
{
    for (const auto &[name, value] : more.items())
        properties[name] = value;
}

Json objectSchema(Json properties, std::initializer_list<const char *> required = {})
{
    Json input = Json::object();
    input["type"] = "object";
    input["properties"] = std::move(properties);
    if (required.size() > 0) {
        Json names = Json::array();
        for (const char *name : required)
            names.push_back(name);
        input["required"] = std::move(names);
    }
    return input;
}

Json tool(const std::string &name, const std::string &description, Json inputSchema, bool readOnly)
{
    Json definition = Json::object();
    definition["name"] = name;
    definition["description"] = description;
    definition["inputSchema"] = std::move(inputSchema);
    Json annotations = Json::object();
    annotations["readOnlyHint"] = readOnly;
    if (!readOnly) {
        annotations["destructiveHint"] = false;
        annotations["idempotentHint"] = false;
    }
    definition["annotations"] = std::move(annotations);
    return definition;
}

Json readTool(const std::string &name, Json inputSchema)
{
    return tool(name, toolDescription(name), std::move(inputSchema), true);
}

Json writeTool(const std::string &name, Json inputSchema, bool limitedToSelection)
{
    std::string description = toolDescription(name);
    if (limitedToSelection)
        description += toolTexts().selectionNote;
    return tool(name, description, std::move(inputSchema), false);
}

Json metadataTypeSchema(const std::string &tool)
{
    return enumSchema(propertyDescription(tool, "type"), {"categories", "contacts", "tags"});
}

Json updateReceiptSchema()
{
    Json properties = McpToolCatalogue::receiptPropertySchemas();
    addProperties(properties, "update_receipt",
                  {{"uid", Kind::string}, {"confirmed", Kind::boolean}, {"trashed", Kind::boolean}});
    return objectSchema(std::move(properties), {"uid"});
}

Json replaceReceiptFileSchema()
{
    Json properties = Json::object();
    addProperties(properties, "replace_receipt_file",
                  {{"uid", Kind::string}, {"file_path", Kind::string}, {"data", Kind::string},
                   {"filename", Kind::string}});
    return objectSchema(std::move(properties), {"uid"});
}

QSet<QString> nameSet(std::initializer_list<const char *> names)
{
    QSet<QString> set;
    for (const char *name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

} // namespace

McpAccessSettings McpAccessSettings::read(const UserDefaults &defaults)
{
    return {defaults.boolValue(QStringLiteral("McpServerReadWrite")),
            defaults.boolValue(QStringLiteral("McpServerScopeSelection"))};
}

namespace McpToolCatalogue {

Json receiptPropertySchemas()
{
    Json properties = Json::object();
    addProperties(properties, "document",
                  {{"title", Kind::nullableString},
                   {"reference", Kind::nullableString},
                   {"notes", Kind::nullableString},
                   {"date", Kind::nullableString},
                   {"payment_date", Kind::nullableString},
                   {"gross", Kind::nullableString},
                   {"tax", Kind::nullableString},
                   {"currency", Kind::string},
                   {"credit", Kind::boolean},
                   {"document", Kind::boolean},
                   {"category", Kind::nullableString},
                   {"contact", Kind::nullableString},
                   {"tags", Kind::stringArray},
                   {"marked", Kind::boolean},
                   {"iban", Kind::nullableString}});
    return properties;
}

Json contactFieldSchemas()
{
    Json properties = Json::object();
    addProperties(properties, "contact",
                  {{"address", Kind::nullableString},
                   {"email", Kind::nullableString},
                   {"phone", Kind::nullableString},
                   {"website", Kind::nullableString},
                   {"iban", Kind::nullableString},
                   {"account_holder", Kind::nullableString},
                   {"vat_id", Kind::nullableString},
                   {"country", Kind::nullableString}});
    return properties;
}

Json mcpReadTools()
{
    Json tools = Json::array();

    Json search = Json::object();
    addProperties(search, "search_receipts",
                  {{"query", Kind::string}, {"date_from", Kind::string}, {"date_to", Kind::string}});
    search["date_field"] = enumSchema(propertyDescription("search_receipts", "date_field"), {"date", "payment_date"});
    addProperties(search, "search_receipts",
                  {{"paid", Kind::boolean},
                   {"credit", Kind::boolean},
                   {"document", Kind::boolean},
                   {"confirmed", Kind::boolean},
                   {"marked", Kind::boolean},
                   {"limit", Kind::integer},
                   {"offset", Kind::integer}});
    tools.push_back(readTool("search_receipts", objectSchema(std::move(search))));

    Json receipt = Json::object();
    addProperties(receipt, "get_receipt", {{"uid", Kind::string}});
    tools.push_back(readTool("get_receipt", objectSchema(std::move(receipt), {"uid"})));

    Json file = Json::object();
    addProperties(file, "get_receipt_file", {{"uid", Kind::string}, {"original", Kind::boolean}});
    tools.push_back(readTool("get_receipt_file", objectSchema(std::move(file), {"uid"})));

    Json metadata = Json::object();
    metadata["type"] = metadataTypeSchema("list_metadata");
    addProperties(metadata, "list_metadata", {{"query", Kind::string}, {"limit", Kind::integer}});
    tools.push_back(readTool("list_metadata", objectSchema(std::move(metadata), {"type"})));
    return tools;
}

Json mcpWriteTools(bool limitedToSelection)
{
    Json tools = Json::array();
    if (limitedToSelection) {
        tools.push_back(writeTool("update_receipt", updateReceiptSchema(), true));
        tools.push_back(writeTool("replace_receipt_file", replaceReceiptFileSchema(), true));
        return tools;
    }

    Json import = Json::object();
    addProperties(import, "import_receipt",
                  {{"file_path", Kind::string}, {"data", Kind::string}, {"filename", Kind::string}});
    Json overrides = Json::object();
    overrides["type"] = "object";
    overrides["properties"] = receiptPropertySchemas();
    overrides["description"] = propertyDescription("import_receipt", "properties");
    import["properties"] = std::move(overrides);
    tools.push_back(writeTool("import_receipt", objectSchema(std::move(import)), false));

    tools.push_back(writeTool("create_receipt", objectSchema(receiptPropertySchemas()), false));
    tools.push_back(writeTool("update_receipt", updateReceiptSchema(), false));
    tools.push_back(writeTool("replace_receipt_file", replaceReceiptFileSchema(), false));

    Json create = Json::object();
    create["type"] = metadataTypeSchema("create_metadata");
    addProperties(create, "create_metadata", {{"title", Kind::string}, {"notes", Kind::string}});
    merge(create, contactFieldSchemas());
    tools.push_back(writeTool("create_metadata", objectSchema(std::move(create), {"type", "title"}), false));

    Json update = Json::object();
    update["type"] = metadataTypeSchema("update_metadata");
    addProperties(update, "update_metadata",
                  {{"uid", Kind::string},
                   {"title", Kind::string},
                   {"archived", Kind::boolean},
                   {"notes", Kind::nullableString}});
    merge(update, contactFieldSchemas());
    tools.push_back(writeTool("update_metadata", objectSchema(std::move(update), {"type", "uid"}), false));
    return tools;
}

Json mcpToolList(const McpAccessSettings &settings)
{
    Json tools = mcpReadTools();
    if (settings.readWrite) {
        for (Json &definition : mcpWriteTools(settings.scopeSelection))
            tools.push_back(std::move(definition));
    }
    return tools;
}

const QSet<QString> &mcpWriteToolNames()
{
    static const QSet<QString> names = nameSet({"import_receipt", "create_receipt", "update_receipt",
                                                "replace_receipt_file", "create_metadata", "update_metadata"});
    return names;
}

const QSet<QString> &mcpSelectionRefusedToolNames()
{
    static const QSet<QString> names =
        nameSet({"import_receipt", "create_receipt", "create_metadata", "update_metadata"});
    return names;
}

const QSet<QString> &mcpSelectionScopedToolNames()
{
    static const QSet<QString> names =
        nameSet({"search_receipts", "get_receipt", "get_receipt_file", "update_receipt", "replace_receipt_file"});
    return names;
}

QString selectionNote()
{
    return QString::fromStdString(toolTexts().selectionNote);
}

} // namespace McpToolCatalogue

} // namespace kelvara
