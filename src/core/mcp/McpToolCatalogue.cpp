/*
 * Builds the JSON tool definitions offered to an assistant and reads the two access settings that
 * decide which of them it gets. Small helpers turn rows of property names and kinds into schemas,
 * taking each description from a text resource that is parsed once, and wrap the schemas into read
 * or write tool definitions. The name sets near the end are spelled out separately from the
 * definitions, so a tool that is added or renamed has to be changed in both places. The settings
 * reader works apart from the catalogue: under one mutex it keeps the last values with the bytes
 * and file status they belong to, and parses again only when these no longer match.
 */
#include "core/mcp/McpToolCatalogue.h"

#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/mcp/MetadataKinds.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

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

// The first caller loads the texts. C++ makes other threads that arrive meanwhile wait for that
// load, so no lock is needed, and the reference stays valid for later calls.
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
        // The last argument turns parse exceptions off: malformed text gives a discarded value,
        // which the is_object() test turns away.
        const nlohmann::json all = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (all.is_object()) {
            // value() falls back for a missing key only, so "selectionNote" has to be a string
            // wherever the resource has it.
            loaded.tools = all.value("tools", nlohmann::json::object());
            loaded.properties = all.value("properties", nlohmann::json::object());
            loaded.selectionNote = all.value("selectionNote", std::string());
        }
        return loaded;
    }();
    return texts;
}

// A name the resource lacks gives an empty string, so a misspelt tool name shows only as a
// definition with an empty description.
std::string toolDescription(const std::string &tool)
{
    return toolTexts().tools.value(tool, std::string());
}

// The resource keys are flat: group "document" and property "gross" look up "document.gross". The
// group is a tool's name, or "document" or "contact" for the properties that several tools share.
std::string propertyDescription(const std::string &group, const std::string &property)
{
    return toolTexts().properties.value(group + "." + property, std::string());
}

// nullableString admits an explicit JSON null beside a string; the other kinds admit one type
// each.
enum class SchemaKind { string, nullableString, boolean, integer, stringArray };

// The JSON type keeps insertion order, so the order of the assignments is the order in the output.
// That is why "items" is set after the description and not in the switch: a string array comes out
// as type, description, items.
Json schema(SchemaKind kind, const std::string &description)
{
    Json property = Json::object();
    switch (kind) {
    case SchemaKind::string:
        property["type"] = "string";
        break;
    case SchemaKind::nullableString:
        property["type"] = Json::array({"string", "null"});
        break;
    case SchemaKind::boolean:
        property["type"] = "boolean";
        break;
    case SchemaKind::integer:
        property["type"] = "integer";
        break;
    case SchemaKind::stringArray:
        property["type"] = "array";
        break;
    }
    property["description"] = description;
    if (kind == SchemaKind::stringArray)
        property["items"] = Json{{"type", "string"}};
    return property;
}

// Appends the permitted values to a plain string schema. For date_field the result ends with
// "enum": ["date", "payment_date"].
Json enumSchema(const std::string &description, std::initializer_list<const char *> values)
{
    Json property = schema(SchemaKind::string, description);
    Json list = Json::array();
    for (const char *value : values)
        list.push_back(value);
    property["enum"] = std::move(list);
    return property;
}

struct PropertyRow
{
    const char *name;
    SchemaKind kind;
};

// Properties appear in the order of the rows. A name that is already present keeps its place and
// gets the new schema, so calling this several times on one object simply continues the list.
void addProperties(Json &properties, const std::string &group, std::initializer_list<PropertyRow> rows)
{
    for (const PropertyRow &row : rows)
        properties[row.name] = schema(row.kind, propertyDescription(group, row.name));
}

// New names go to the end in the order of `more`; a name present in both keeps its old place but
// takes the value from `more`.
void merge(Json &properties, const Json &more)
{
    for (const auto &[name, value] : more.items())
        properties[name] = value;
}

// With no required names the "required" key is left out altogether instead of being written as an
// empty array, as for search_receipts and create_receipt.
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

// The two write hints are added only when the tool is not read-only. They are the same for every
// write tool, so a tool that needs other values needs a new parameter here.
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

// The note is appended without a separator; the blank between the two texts has to come from the
// note itself.
Json writeTool(const std::string &name, Json inputSchema, bool limitedToSelection)
{
    std::string description = toolDescription(name);
    if (limitedToSelection)
        description += toolTexts().selectionNote;
    return tool(name, description, std::move(inputSchema), false);
}

// The permitted values come from the metadataKinds() table at run time, so a kind added there
// appears in the three metadata tools without a change here. enumSchema() cannot be used for this,
// as it takes a list written out in the source.
Json metadataTypeSchema(const std::string &tool)
{
    Json property = schema(SchemaKind::string, propertyDescription(tool, "type"));
    Json kinds = Json::array();
    for (const MetadataKindRow &row : metadataKinds())
        kinds.push_back(row.text);
    property["enum"] = std::move(kinds);
    return property;
}

// The shared document properties come first, then the three that only an update knows. Only "uid"
// is required by the schema; a call that names no field to change is turned down by the
// dispatcher.
Json updateReceiptSchema()
{
    Json properties = McpToolCatalogue::receiptPropertySchemas();
    addProperties(properties, "update_receipt",
                  {{"uid", SchemaKind::string}, {"confirmed", SchemaKind::boolean}, {"trashed", SchemaKind::boolean}});
    return objectSchema(std::move(properties), {"uid"});
}

// The schema does not say that a file is needed, by path or as data: it requires "uid" alone, and
// the file arguments are examined when the call is made.
Json replaceReceiptFileSchema()
{
    Json properties = Json::object();
    addProperties(properties, "replace_receipt_file",
                  {{"uid", SchemaKind::string}, {"file_path", SchemaKind::string}, {"data", SchemaKind::string},
                   {"filename", SchemaKind::string}});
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

// The order must follow the struct's fields, write access first. Both are bool, so swapped lines
// would still compile.
McpAccessSettings McpAccessSettings::read(const UserDefaults &defaults)
{
    return {defaults.boolValue(defaultsKey::mcpServerReadWrite),
            defaults.boolValue(defaultsKey::mcpServerScopeSelection)};
}

// An empty function tests as false, so leaving out the clock selects the steady clock, whose
// readings do not jump when the system time is set.
McpAccessSettingsReader::McpAccessSettingsReader(const UserDefaults &defaults, Clock clock)
    : m_defaults(defaults), m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

// There are three outcomes. A file that was read gives its bytes; a missing file gives empty
// bytes, a state that can be remembered and compared like another; any other failure leaves `file`
// without a value, and read() then neither compares nor stores the result.
McpAccessSettingsReader::Source McpAccessSettingsReader::source() const
{
    // A defaults file is a few hundred bytes; past this it is parsed each time.
    constexpr qsizetype kMaxKeptBytes = 64 * 1024;
    Source source{std::nullopt, m_defaults.registeredDefaults()};
    Result<QByteArray> bytes = readRegularFile(m_defaults.filePath(), kMaxKeptBytes);
    if (bytes)
        source.file = std::move(bytes).value();
    else if (bytes.error().code == ENOENT)
        source.file = QByteArray();
    return source;
}

// A missing file is a status of its own, with `exists` false, so its absence can be remembered
// too. lstat() does not follow links: a symbolic link at the path is not a regular file and has no
// status here, which makes read() go to the bytes on each call.
std::optional<McpAccessSettingsReader::Status> McpAccessSettingsReader::status() const
{
    struct stat info {};
    if (::lstat(QFile::encodeName(m_defaults.filePath()).constData(), &info) != 0) {
        if (errno == ENOENT)
            return Status{};
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    // Seconds are widened before the multiplication, so both parts fit one comparable number: 2 s
    // and 5 ns give 2'000'000'005.
    const auto nanoseconds = [](const timespec &time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; };
    return Status{true,          quint64(info.st_dev),          quint64(info.st_ino), qint64(info.st_size),
                  nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

// Tries the cheapest answer first: an unchanged status younger than kStatusTrusted, then unchanged
// bytes, then a full parse. After a read at 0 s, a call at 0.4 s with the same status opens no
// file; one at 1.0 s reads the bytes again, since the comparison is strict. The lock is not held
// during file access, so two threads may parse at the same time, and the later one's result is
// kept.
McpAccessSettings McpAccessSettingsReader::read() const
{
    // The status and the source are taken before the values: a write between
    // them leaves a status or a source that the next read no longer matches.
    const std::optional<Status> statusNow = status();
    // Taken before the bytes are read, so the second of trust also covers the time the reading
    // takes.
    const auto now = m_clock();
    if (statusNow) {
        // Registered defaults are not part of the file, so its status cannot show a change in
        // them; they are compared on this path as well.
        const QVariantMap registered = m_defaults.registeredDefaults();
        const std::lock_guard lock(m_lock);
        if (m_last && m_lastStatus == statusNow && now - m_lastRead < kStatusTrusted
            && m_last->first.registered == registered)
            return m_last->second;
    }
    Source read = source();
    // Equal bytes renew the status and the time without a parse, so a file that was only touched
    // goes back to the quick path on the next call.
    if (read.file) {
        const std::lock_guard lock(m_lock);
        if (m_last && m_last->first == read) {
            m_lastStatus = statusNow;
            m_lastRead = now;
            return m_last->second;
        }
    }
    // The values come from the defaults object, not from the bytes just taken; those serve only as
    // the key for later comparisons.
    const McpAccessSettings settings = McpAccessSettings::read(m_defaults);
    if (read.file) {
        const std::lock_guard lock(m_lock);
        m_last.emplace(std::move(read), settings);
        m_lastStatus = statusNow;
        m_lastRead = now;
    }
    return settings;
}

namespace McpToolCatalogue {

// Used by create_receipt and update_receipt, and nested in import_receipt, so a change here
// reaches all three. Amounts and dates are strings, not numbers.
Json receiptPropertySchemas()
{
    Json properties = Json::object();
    addProperties(properties, "document",
                  {{"title", SchemaKind::nullableString},
                   {"reference", SchemaKind::nullableString},
                   {"notes", SchemaKind::nullableString},
                   {"date", SchemaKind::nullableString},
                   {"payment_date", SchemaKind::nullableString},
                   {"gross", SchemaKind::nullableString},
                   {"tax", SchemaKind::nullableString},
                   {"currency", SchemaKind::string},
                   {"credit", SchemaKind::boolean},
                   {"document", SchemaKind::boolean},
                   {"category", SchemaKind::nullableString},
                   {"contact", SchemaKind::nullableString},
                   {"tags", SchemaKind::stringArray},
                   {"marked", SchemaKind::boolean},
                   {"iban", SchemaKind::nullableString}});
    return properties;
}

// These follow the tools' own fields in create_metadata and update_metadata. "iban" also occurs
// among the document properties, but the group "contact" gives it its own description.
Json contactFieldSchemas()
{
    Json properties = Json::object();
    addProperties(properties, "contact",
                  {{"address", SchemaKind::nullableString},
                   {"email", SchemaKind::nullableString},
                   {"phone", SchemaKind::nullableString},
                   {"website", SchemaKind::nullableString},
                   {"iban", SchemaKind::nullableString},
                   {"account_holder", SchemaKind::nullableString},
                   {"vat_id", SchemaKind::nullableString},
                   {"country", SchemaKind::nullableString}});
    return properties;
}

Json mcpReadTools()
{
    Json tools = Json::array();

    Json search = Json::object();
    addProperties(search, "search_receipts",
                  {{"query", SchemaKind::string}, {"date_from", SchemaKind::string}, {"date_to", SchemaKind::string}});
    // Added between the two groups of rows because a PropertyRow cannot carry an enum, and because
    // this keeps it right after the two date limits it refers to.
    search["date_field"] = enumSchema(propertyDescription("search_receipts", "date_field"), {"date", "payment_date"});
    addProperties(search, "search_receipts",
                  {{"paid", SchemaKind::boolean},
                   {"credit", SchemaKind::boolean},
                   {"document", SchemaKind::boolean},
                   {"confirmed", SchemaKind::boolean},
                   {"marked", SchemaKind::boolean},
                   {"limit", SchemaKind::integer},
                   {"offset", SchemaKind::integer}});
    tools.push_back(readTool("search_receipts", objectSchema(std::move(search))));

    Json receipt = Json::object();
    addProperties(receipt, "get_receipt", {{"uid", SchemaKind::string}});
    tools.push_back(readTool("get_receipt", objectSchema(std::move(receipt), {"uid"})));

    Json file = Json::object();
    addProperties(file, "get_receipt_file", {{"uid", SchemaKind::string}, {"original", SchemaKind::boolean}});
    tools.push_back(readTool("get_receipt_file", objectSchema(std::move(file), {"uid"})));

    Json metadata = Json::object();
    metadata["type"] = metadataTypeSchema("list_metadata");
    addProperties(metadata, "list_metadata", {{"query", SchemaKind::string}, {"limit", SchemaKind::integer}});
    tools.push_back(readTool("list_metadata", objectSchema(std::move(metadata), {"type"})));
    return tools;
}

// The short list has to equal the six write tools without the four in
// mcpSelectionRefusedToolNames(), or the assistant would be offered a tool that the dispatcher
// then refuses.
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
                  {{"file_path", SchemaKind::string}, {"data", SchemaKind::string}, {"filename", SchemaKind::string}});
    // This is an argument that is itself called "properties", so the document fields end up two
    // levels down, under properties.properties.properties of the input schema.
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
    addProperties(create, "create_metadata", {{"title", SchemaKind::string}, {"notes", SchemaKind::string}});
    merge(create, contactFieldSchemas());
    tools.push_back(writeTool("create_metadata", objectSchema(std::move(create), {"type", "title"}), false));

    // Unlike in create_metadata, "notes" may be null here, and "uid" takes the place of "title"
    // among the required names.
    Json update = Json::object();
    update["type"] = metadataTypeSchema("update_metadata");
    addProperties(update, "update_metadata",
                  {{"uid", SchemaKind::string},
                   {"title", SchemaKind::string},
                   {"archived", SchemaKind::boolean},
                   {"notes", SchemaKind::nullableString}});
    merge(update, contactFieldSchemas());
    tools.push_back(writeTool("update_metadata", objectSchema(std::move(update), {"type", "uid"}), false));
    return tools;
}

// Without write access the list has 4 tools, whatever the selection setting; with it there are 4 +
// 6 = 10, or 4 + 2 = 6 while access is limited to the selection.
Json mcpToolList(const McpAccessSettings &settings)
{
    Json tools = mcpReadTools();
    if (settings.readWrite) {
        // The loop keeps the returned array alive until it ends, so its elements can be moved out.
        for (Json &definition : mcpWriteTools(settings.scopeSelection))
            tools.push_back(std::move(definition));
    }
    return tools;
}

// The dispatcher takes a name that is not in this set for a read. A write tool left out would skip
// the check for write access and could be run on the thread meant for reads.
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

// Together with the refused names this covers nine of the ten tools. list_metadata is in neither
// set and runs the same way with or without the limit.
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
