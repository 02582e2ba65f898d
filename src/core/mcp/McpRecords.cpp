/*
 * Turns receipt records into JSON and back, and wraps such JSON as the result of an MCP tool call.
 * The toJson() overloads build nested objects from one another; the matching ...FromJson() readers
 * take the same shape apart and yield either a whole record or nothing. Both directions share one
 * convention: an optional value that is not set has no key at all, while lists, flags and counts
 * are required. The readers pass one ok flag through the small helpers, which only ever clear it,
 * so several fields can be read in a row and judged once at the end. No state is kept between
 * calls.
 */
#include "core/mcp/McpRecords.h"

namespace kelvara {

namespace {

using Json = nlohmann::ordered_json;

// QString holds UTF-16 and nlohmann::json expects UTF-8, so texts go through here before they are
// stored; toStdString() does the conversion.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// An unset value leaves the key out instead of writing null, because optionalText() takes a
// missing key as unset but refuses null. A value that is set but empty is still written, as "".
void putOptional(Json &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object[key] = utf8(*value);
}

// Starts from an explicit array so that an empty list becomes [] and not null, which readTexts()
// would refuse.
Json textList(const QStringList &texts)
{
    Json list = Json::array();
    for (const QString &text : texts)
        list.push_back(utf8(text));
    return list;
}

// Tells three cases apart: no key gives nothing and leaves ok alone, a string gives its text, and
// any other type, null included, clears ok. So {} is fine for "title", while {"title": null} makes
// the whole record invalid. Since ok is never set to true here, the caller must start with true
// and look at it after the last read.
std::optional<QString> optionalText(const nlohmann::json &object, const char *key, bool &ok)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (!found->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

// The key is required: a missing flag is not taken as false but clears ok. The false returned then
// is only a filler, so the result means nothing until ok has been checked.
bool readBool(const nlohmann::json &object, const char *key, bool &ok)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) {
        ok = false;
        return false;
    }
    return found->get<bool>();
}

// The list is required, though it may be empty. One entry that is not a string spoils the whole
// list: ["a", 1] clears ok and gives back an empty list, not ["a"].
QStringList readTexts(const nlohmann::json &object, const char *key, bool &ok)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) {
        ok = false;
        return {};
    }
    QStringList texts;
    for (const auto &entry : *found) {
        if (!entry.is_string()) {
            ok = false;
            return {};
        }
        texts.append(QString::fromStdString(entry.get<std::string>()));
    }
    return texts;
}

// The required counterpart of optionalText(): a missing key clears ok too. The empty text returned
// on failure looks like a valid empty one, so only ok tells them apart.
QString readText(const nlohmann::json &object, const char *key, bool &ok)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        ok = false;
        return QString();
    }
    return QString::fromStdString(found->get<std::string>());
}

// Accepts JSON integers only. A number written with a fraction, such as 3.0, is parsed as floating
// point and clears ok, even though its value is whole.
qint64 readInteger(const nlohmann::json &object, const char *key, bool &ok)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) {
        ok = false;
        return 0;
    }
    return found->get<qint64>();
}

// The records of the list under `key`, read by `read`.
template<typename Record, typename Read>
std::vector<Record> readList(const nlohmann::json &object, const char *key, Read read, bool &ok)
{
    std::vector<Record> records;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) {
        ok = false;
        return records;
    }
    // A single entry that `read` refuses drops the records gathered so far, so a caller never gets
    // a shortened list that looks complete.
    for (const auto &entry : *found) {
        std::optional<Record> record = read(entry);
        if (!record) {
            ok = false;
            return {};
        }
        records.push_back(std::move(*record));
    }
    return records;
}

// Reads a required nested record through its own reader. A missing key and a refused value end the
// same way: ok is cleared and a default Record stands in, which lets the caller go on reading its
// other fields. Record must therefore be default constructible.
template<typename Record, typename Read>
Record readRecord(const nlohmann::json &object, const char *key, Read read, bool &ok)
{
    const auto found = object.find(key);
    std::optional<Record> record = found == object.end() ? std::nullopt : read(*found);
    if (!record)
        ok = false;
    return record.value_or(Record());
}

} // namespace

// Amounts travel as texts, not as JSON numbers, so no digits are lost to floating point on the
// way. With nothing set the result is {}, which receiptAmountsFromJson() accepts.
Json toJson(const ReceiptAmountsDTO &record)
{
    Json object = Json::object();
    putOptional(object, "net", record.net);
    putOptional(object, "gross", record.gross);
    putOptional(object, "tax", record.tax);
    putOptional(object, "currency", record.currency);
    putOptional(object, "exchangeRate", record.exchangeRate);
    return object;
}

Json toJson(const ReceiptSummaryDTO &record)
{
    Json object = Json::object();
    object["uid"] = utf8(record.uid);
    putOptional(object, "title", record.title);
    putOptional(object, "contact", record.contact);
    putOptional(object, "category", record.category);
    // Written even when there are no tags, since the reader requires the array.
    object["tags"] = textList(record.tags);
    putOptional(object, "date", record.date);
    putOptional(object, "paymentDate", record.paymentDate);
    object["amounts"] = toJson(record.amounts);
    object["isCredit"] = record.isCredit;
    object["isDocument"] = record.isDocument;
    object["isPaid"] = record.isPaid;
    object["isConfirmed"] = record.isConfirmed;
    object["isMarked"] = record.isMarked;
    object["hasFile"] = record.hasFile;
    return object;
}

Json toJson(const ReceiptFileInfoDTO &record)
{
    Json object = Json::object();
    object["filename"] = utf8(record.filename);
    object["mimeType"] = utf8(record.mimeType);
    object["size"] = record.size;
    object["hasOriginal"] = record.hasOriginal;
    return object;
}

// Carries what the summary has except hasFile; here the presence of the "file" object plays that
// part.
Json toJson(const ReceiptDetailDTO &record)
{
    Json object = Json::object();
    object["uid"] = utf8(record.uid);
    putOptional(object, "title", record.title);
    putOptional(object, "reference", record.reference);
    putOptional(object, "notes", record.notes);
    putOptional(object, "contact", record.contact);
    putOptional(object, "category", record.category);
    object["tags"] = textList(record.tags);
    putOptional(object, "doctype", record.doctype);
    putOptional(object, "via", record.via);
    putOptional(object, "iban", record.iban);
    putOptional(object, "date", record.date);
    putOptional(object, "paymentDate", record.paymentDate);
    putOptional(object, "dateAdded", record.dateAdded);
    object["amounts"] = toJson(record.amounts);
    // Like "amounts", this object is written even if it ends up empty, because the reader demands
    // both.
    object["amountsOriginal"] = toJson(record.amountsOriginal);
    object["isCredit"] = record.isCredit;
    object["isDocument"] = record.isDocument;
    object["isPaid"] = record.isPaid;
    object["isConfirmed"] = record.isConfirmed;
    object["isMarked"] = record.isMarked;
    putOptional(object, "content", record.content);
    // Written whether or not there is any content, as the reader treats it as a required flag.
    object["contentTruncated"] = record.contentTruncated;
    if (record.file)
        object["file"] = toJson(*record.file);
    return object;
}

Json toJson(const ReceiptAmountSumDTO &record)
{
    Json object = Json::object();
    object["count"] = record.count;
    putOptional(object, "net", record.net);
    putOptional(object, "gross", record.gross);
    putOptional(object, "tax", record.tax);
    // In this brace form nlohmann::json makes an object, since both inner lists are pairs that
    // begin with a string. The member appears only if something was left out.
    if (record.leftOut)
        object["leftOut"] = Json{{"count", record.leftOut->count}, {"reason", utf8(record.leftOut->reason)}};
    return object;
}

Json toJson(const ReceiptTotalsDTO &record)
{
    Json object = Json::object();
    putOptional(object, "currency", record.currency);
    object["expenses"] = toJson(record.expenses);
    object["income"] = toJson(record.income);
    return object;
}

Json toJson(const ReceiptSearchResultDTO &record)
{
    Json object = Json::object();
    object["totalCount"] = record.totalCount;
    object["totals"] = toJson(record.totals);
    // Built as an array first, so a search without hits gives "items": [] and stays readable for
    // readList().
    Json items = Json::array();
    for (const ReceiptSummaryDTO &item : record.items)
        items.push_back(toJson(item));
    object["items"] = std::move(items);
    return object;
}

Json toJson(const ReceiptMetadataItemDTO &record)
{
    Json object = Json::object();
    object["uid"] = utf8(record.uid);
    object["title"] = utf8(record.title);
    // Three states are kept: true, false and not stated. Only the last one omits the key.
    if (record.archived)
        object["archived"] = *record.archived;
    return object;
}

Json toJson(const ReceiptMetadataListDTO &record)
{
    Json object = Json::object();
    object["type"] = utf8(record.type);
    object["totalCount"] = record.totalCount;
    Json items = Json::array();
    for (const ReceiptMetadataItemDTO &item : record.items)
        items.push_back(toJson(item));
    object["items"] = std::move(items);
    return object;
}

Json toJson(const ReceiptImportResultDTO &record)
{
    Json object = Json::object();
    object["status"] = utf8(record.status);
    putOptional(object, "uid", record.uid);
    // The receipt is optional and nested in the summary form, not the detail form.
    if (record.receipt)
        object["receipt"] = toJson(*record.receipt);
    object["messages"] = textList(record.messages);
    return object;
}

// An object without any of the keys is valid and gives unset amounts; unknown keys are ignored.
// The values must be strings: {"net": "12.50"} is read, {"net": 12.5} is refused.
std::optional<ReceiptAmountsDTO> receiptAmountsFromJson(const nlohmann::json &value)
{
    if (!value.is_object())
        return std::nullopt;
    bool ok = true;
    ReceiptAmountsDTO record;
    record.net = optionalText(value, "net", ok);
    record.gross = optionalText(value, "gross", ok);
    record.tax = optionalText(value, "tax", ok);
    record.currency = optionalText(value, "currency", ok);
    record.exchangeRate = optionalText(value, "exchangeRate", ok);
    return ok ? std::optional(record) : std::nullopt;
}

std::optional<ReceiptSummaryDTO> receiptSummaryFromJson(const nlohmann::json &value)
{
    // The value is const, and operator[] on a const nlohmann::json must not be used with a key
    // that is absent. These checks have to come before value["uid"] and value["amounts"] below.
    if (!value.is_object() || !value.contains("uid") || !value["uid"].is_string() || !value.contains("amounts"))
        return std::nullopt;
    bool ok = true;
    ReceiptSummaryDTO record;
    record.uid = QString::fromStdString(value["uid"].get<std::string>());
    record.title = optionalText(value, "title", ok);
    record.contact = optionalText(value, "contact", ok);
    record.category = optionalText(value, "category", ok);
    record.tags = readTexts(value, "tags", ok);
    record.date = optionalText(value, "date", ok);
    record.paymentDate = optionalText(value, "paymentDate", ok);
    const std::optional<ReceiptAmountsDTO> amounts = receiptAmountsFromJson(value["amounts"]);
    if (!amounts)
        return std::nullopt;
    record.amounts = *amounts;
    record.isCredit = readBool(value, "isCredit", ok);
    record.isDocument = readBool(value, "isDocument", ok);
    record.isPaid = readBool(value, "isPaid", ok);
    record.isConfirmed = readBool(value, "isConfirmed", ok);
    record.isMarked = readBool(value, "isMarked", ok);
    record.hasFile = readBool(value, "hasFile", ok);
    return ok ? std::optional(record) : std::nullopt;
}

std::optional<ReceiptFileInfoDTO> receiptFileInfoFromJson(const nlohmann::json &value)
{
    if (!value.is_object())
        return std::nullopt;
    bool ok = true;
    // The braces fill the members by position, so the reads must stay in the order in which
    // ReceiptFileInfoDTO declares them.
    ReceiptFileInfoDTO record{readText(value, "filename", ok), readText(value, "mimeType", ok),
                              readInteger(value, "size", ok), readBool(value, "hasOriginal", ok)};
    return ok ? std::optional(record) : std::nullopt;
}

std::optional<ReceiptDetailDTO> receiptDetailFromJson(const nlohmann::json &value)
{
    if (!value.is_object())
        return std::nullopt;
    bool ok = true;
    ReceiptDetailDTO record;
    record.uid = readText(value, "uid", ok);
    record.title = optionalText(value, "title", ok);
    record.reference = optionalText(value, "reference", ok);
    record.notes = optionalText(value, "notes", ok);
    record.contact = optionalText(value, "contact", ok);
    record.category = optionalText(value, "category", ok);
    record.tags = readTexts(value, "tags", ok);
    record.doctype = optionalText(value, "doctype", ok);
    record.via = optionalText(value, "via", ok);
    record.iban = optionalText(value, "iban", ok);
    record.date = optionalText(value, "date", ok);
    record.paymentDate = optionalText(value, "paymentDate", ok);
    record.dateAdded = optionalText(value, "dateAdded", ok);
    // Unlike an unset text, a missing amounts object invalidates the whole detail.
    record.amounts = readRecord<ReceiptAmountsDTO>(value, "amounts", receiptAmountsFromJson, ok);
    record.amountsOriginal = readRecord<ReceiptAmountsDTO>(value, "amountsOriginal", receiptAmountsFromJson, ok);
    record.isCredit = readBool(value, "isCredit", ok);
    record.isDocument = readBool(value, "isDocument", ok);
    record.isPaid = readBool(value, "isPaid", ok);
    record.isConfirmed = readBool(value, "isConfirmed", ok);
    record.isMarked = readBool(value, "isMarked", ok);
    record.content = optionalText(value, "content", ok);
    record.contentTruncated = readBool(value, "contentTruncated", ok);
    // Asks for the key first because readRecord() would treat its absence as an error. If "file"
    // is there it must be a valid object; null is refused.
    if (value.contains("file"))
        record.file = readRecord<ReceiptFileInfoDTO>(value, "file", receiptFileInfoFromJson, ok);
    return ok ? std::optional(record) : std::nullopt;
}

std::optional<ReceiptAmountSumDTO> receiptAmountSumFromJson(const nlohmann::json &value)
{
    if (!value.is_object())
        return std::nullopt;
    bool ok = true;
    // Positional as well: the last std::nullopt stands for leftOut, which is filled in below if
    // the key exists.
    ReceiptAmountSumDTO record{readInteger(value, "count", ok), optionalText(value, "net", ok),
                               optionalText(value, "gross", ok), optionalText(value, "tax", ok), std::nullopt};
    // Once "leftOut" is present, both its count and its reason are required; a failure in either
    // clears the shared ok and the sum is refused at the end.
    if (const auto leftOut = value.find("leftOut"); leftOut != value.end()) {
        if (!leftOut->is_object())
            return std::nullopt;
        ReceiptAmountSumDTO::LeftOut read;
        read.count = readInteger(*leftOut, "count", ok);
        read.reason = readText(*leftOut, "reason", ok);
        record.leftOut = read;
    }
    return ok ? std::optional(record) : std::nullopt;
}

// The currency may be absent, but both sums must be there, even if they count nothing.
std::optional<ReceiptTotalsDTO> receiptTotalsFromJson(const nlohmann::json &value)
{
    if (!value.is_object())
        return std::nullopt;
    bool ok = true;
    ReceiptTotalsDTO record;
    record.currency = optionalText(value, "currency", ok);
    record.expenses = readRecord<ReceiptAmountSumDTO>(value, "expenses", receiptAmountSumFromJson, ok);
    record.income = readRecord<ReceiptAmountSumDTO>(value, "income", receiptAmountSumFromJson, ok);
    return ok ? std::optional(record) : std::nullopt;
}

std::optional<ReceiptSearchResultDTO> receiptSearchResultFromJson(const nlohmann::json &value)
{
    if (!value.is_object())
        return std::nullopt;
    bool ok = true;
    ReceiptSearchResultDTO record;
    // Taken as given and not compared with the number of items: a total of 120 with 50 items is
    // accepted.
    record.totalCount = readInteger(value, "totalCount", ok);
    record.totals = readRecord<ReceiptTotalsDTO>(value, "totals", receiptTotalsFromJson, ok);
    record.items = readList<ReceiptSummaryDTO>(value, "items", receiptSummaryFromJson, ok);
    return ok ? std::optional(record) : std::nullopt;
}

std::optional<ReceiptMetadataItemDTO> receiptMetadataItemFromJson(const nlohmann::json &value)
{
    if (!value.is_object())
        return std::nullopt;
    bool ok = true;
    ReceiptMetadataItemDTO record{readText(value, "uid", ok), readText(value, "title", ok), std::nullopt};
    // The check keeps "not stated" distinct from false; readBool() alone would refuse an item
    // without the key.
    if (value.contains("archived"))
        record.archived = readBool(value, "archived", ok);
    return ok ? std::optional(record) : std::nullopt;
}

std::optional<ReceiptMetadataListDTO> receiptMetadataListFromJson(const nlohmann::json &value)
{
    if (!value.is_object())
        return std::nullopt;
    bool ok = true;
    ReceiptMetadataListDTO record;
    record.type = readText(value, "type", ok);
    record.totalCount = readInteger(value, "totalCount", ok);
    record.items = readList<ReceiptMetadataItemDTO>(value, "items", receiptMetadataItemFromJson, ok);
    return ok ? std::optional(record) : std::nullopt;
}

std::optional<ReceiptImportResultDTO> receiptImportResultFromJson(const nlohmann::json &value)
{
    // Makes sure that "status" exists and is a string before the const operator[] reads it below.
    if (!value.is_object() || !value.contains("status") || !value["status"].is_string())
        return std::nullopt;
    bool ok = true;
    ReceiptImportResultDTO record;
    record.status = QString::fromStdString(value["status"].get<std::string>());
    record.uid = optionalText(value, "uid", ok);
    // A receipt that is present but invalid refuses the whole result instead of being passed off
    // as absent.
    if (value.contains("receipt")) {
        record.receipt = receiptSummaryFromJson(value["receipt"]);
        if (!record.receipt)
            return std::nullopt;
    }
    record.messages = readTexts(value, "messages", ok);
    return ok ? std::optional(record) : std::nullopt;
}

// The readable form of a value, with sorted keys, so the text does not depend on the order in
// which members were added: {"b": 1, "a": 2} lists "a" first. dump() throws on strings that are
// not valid UTF-8; the text is then an empty object.
QString mcpJSONText(const Json &value)
{
    try {
        // nlohmann::json keeps its members in a sorted map: converting sorts
        // every level. Its writer never escapes "/".
        const nlohmann::json sorted = value;
        return QString::fromStdString(sorted.dump(2));
    } catch (const nlohmann::json::exception &) {
        return QStringLiteral("{}");
    }
}

// Puts the same value into the result twice: as a text block with sorted keys, and as structured
// data that keeps the member order of `value`.
Json mcpRecordResult(const Json &value)
{
    Json result = Json::object();
    Json text = Json::object();
    text["type"] = "text";
    text["text"] = utf8(mcpJSONText(value));
    result["content"] = Json::array({text});
    // Both dump() and parse() can throw. The exception ends here and "structuredContent" is simply
    // left out, while the text block is already in place.
    try {
        // The structured form must survive writing and reading back.
        result["structuredContent"] = Json::parse(value.dump());
    } catch (const nlohmann::json::exception &) {
    }
    // Fixed to false, so this wrapper suits only calls that produced a record to return.
    result["isError"] = false;
    return result;
}

} // namespace kelvara
