#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace kelvara {

// The records the assistant's tools answer with: plain values, built by the
// service layer (KelvaraActionServices) from documents, contacts, categories
// and tags. Their JSON keys are the field names, in declaration order; an
// optional field without a value is left out (never null), a list is always
// written, Booleans and integers always. Amounts are decimal texts ("12.9"),
// calendar days day texts ("2024-03-15T12:00:00.000Z").
//
// Plain values: copy them freely, use them on any thread.

// Amounts of one document: normalised (in the library's default currency)
// or as entered.
struct ReceiptAmountsDTO
{
    std::optional<QString> net;
    std::optional<QString> gross;
    std::optional<QString> tax;
    std::optional<QString> currency;
    std::optional<QString> exchangeRate;
};

// One document in a list.
struct ReceiptSummaryDTO
{
    QString uid;
    std::optional<QString> title;
    std::optional<QString> contact;
    std::optional<QString> category;
    QStringList tags;
    std::optional<QString> date;
    std::optional<QString> paymentDate;
    ReceiptAmountsDTO amounts;
    bool isCredit = false;
    bool isDocument = false;
    bool isPaid = false;
    bool isConfirmed = false;
    bool isMarked = false;
    bool hasFile = false;
};

// The current file of a document.
struct ReceiptFileInfoDTO
{
    QString filename;
    QString mimeType;
    qint64 size = 0;
    bool hasOriginal = false;
};

// One document in full.
struct ReceiptDetailDTO
{
    QString uid;
    std::optional<QString> title;
    std::optional<QString> reference;
    std::optional<QString> notes;
    std::optional<QString> contact;
    std::optional<QString> category;
    QStringList tags;
    std::optional<QString> doctype;
    std::optional<QString> via;
    std::optional<QString> iban;
    std::optional<QString> date;
    std::optional<QString> paymentDate;
    std::optional<QString> dateAdded;
    ReceiptAmountsDTO amounts;
    ReceiptAmountsDTO amountsOriginal;
    bool isCredit = false;
    bool isDocument = false;
    bool isPaid = false;
    bool isConfirmed = false;
    bool isMarked = false;
    std::optional<QString> content;
    bool contentTruncated = false;
    std::optional<ReceiptFileInfoDTO> file;
};

// A sum over documents; with none the count is 0 and the sums are absent.
struct ReceiptAmountSumDTO
{
    // Documents of the group that the sums leave out, and why
    // ("noExchangeRate": in another currency without an exchange rate).
    struct LeftOut
    {
        qint64 count = 0;
        QString reason;

        friend bool operator==(const LeftOut &, const LeftOut &) = default;
    };

    qint64 count = 0; // the group's documents, those left out included
    std::optional<QString> net;
    std::optional<QString> gross;
    std::optional<QString> tax;
    std::optional<LeftOut> leftOut;
};

struct ReceiptTotalsDTO
{
    std::optional<QString> currency;
    ReceiptAmountSumDTO expenses; // documents without the credit flag
    ReceiptAmountSumDTO income;   // documents with the credit flag
};

struct ReceiptSearchResultDTO
{
    qint64 totalCount = 0; // every match, before offset and limit
    ReceiptTotalsDTO totals;
    std::vector<ReceiptSummaryDTO> items;
};

// One contact, category or tag.
struct ReceiptMetadataItemDTO
{
    QString uid;
    QString title;
    std::optional<bool> archived;
};

struct ReceiptMetadataListDTO
{
    QString type; // "categories", "contacts" or "tags"
    qint64 totalCount = 0;
    std::vector<ReceiptMetadataItemDTO> items;
};

// What an import or a file replacement did.
struct ReceiptImportResultDTO
{
    QString status; // "processing", "imported", "duplicate" or "replaced"
    std::optional<QString> uid;
    std::optional<ReceiptSummaryDTO> receipt;
    QStringList messages;
};

// A file handed to the assistant; never written as JSON.
struct ReceiptFileDTO
{
    QByteArray data;
    QString mimeType;
    QString filename;
};

// The JSON value of each record, keys in declaration order.
nlohmann::ordered_json toJson(const ReceiptAmountsDTO &record);
nlohmann::ordered_json toJson(const ReceiptSummaryDTO &record);
nlohmann::ordered_json toJson(const ReceiptFileInfoDTO &record);
nlohmann::ordered_json toJson(const ReceiptDetailDTO &record);
nlohmann::ordered_json toJson(const ReceiptAmountSumDTO &record);
nlohmann::ordered_json toJson(const ReceiptTotalsDTO &record);
nlohmann::ordered_json toJson(const ReceiptSearchResultDTO &record);
nlohmann::ordered_json toJson(const ReceiptMetadataItemDTO &record);
nlohmann::ordered_json toJson(const ReceiptMetadataListDTO &record);
nlohmann::ordered_json toJson(const ReceiptImportResultDTO &record);

// Reading a record back from its JSON value: nothing when a required key is
// missing or a value has the wrong kind. Absent optional keys stay absent.
std::optional<ReceiptAmountsDTO> receiptAmountsFromJson(const nlohmann::json &value);
std::optional<ReceiptSummaryDTO> receiptSummaryFromJson(const nlohmann::json &value);
std::optional<ReceiptFileInfoDTO> receiptFileInfoFromJson(const nlohmann::json &value);
std::optional<ReceiptDetailDTO> receiptDetailFromJson(const nlohmann::json &value);
std::optional<ReceiptAmountSumDTO> receiptAmountSumFromJson(const nlohmann::json &value);
std::optional<ReceiptTotalsDTO> receiptTotalsFromJson(const nlohmann::json &value);
std::optional<ReceiptSearchResultDTO> receiptSearchResultFromJson(const nlohmann::json &value);
std::optional<ReceiptMetadataItemDTO> receiptMetadataItemFromJson(const nlohmann::json &value);
std::optional<ReceiptMetadataListDTO> receiptMetadataListFromJson(const nlohmann::json &value);
std::optional<ReceiptImportResultDTO> receiptImportResultFromJson(const nlohmann::json &value);

// The text form of a JSON value as the assistant reads it: pretty-printed
// (two spaces), keys sorted at every level, "/" not escaped. "{}" when the
// value cannot be written (a text that is no UTF-8).
QString mcpJSONText(const nlohmann::ordered_json &value);
template<typename Record>
QString mcpJSONText(const Record &record)
{
    return mcpJSONText(toJson(record));
}

// A tool result carrying a record: one text item with mcpJSONText(), the
// record as "structuredContent" (left out when it cannot be written) and
// "isError" false.
nlohmann::ordered_json mcpRecordResult(const nlohmann::ordered_json &value);
template<typename Record>
nlohmann::ordered_json mcpRecordResult(const Record &record)
{
    return mcpRecordResult(toJson(record));
}

} // namespace kelvara
