#pragma once

#include "core/foundation/types/Result.h"
#include "core/mcp/KelvaraActionServices.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

namespace kelvara {

// Reading the write tools' JSON arguments into the service layer's write
// records. A key that is absent leaves its field not given; JSON null clears
// a field that may be cleared; a value of another kind either fails with
// KelvaraServiceError::invalidValue (texts, dates) or counts as absent
// (Booleans, text-only fields, lists). Fields are read in a fixed order and
// the first failure wins. Stateless; any thread.
namespace McpWriteArguments {

using Json = nlohmann::ordered_json;

// A text or null: set (an empty text too) or clear.
Result<std::optional<FieldChange<QString>>> mcpTextChange(const Json &arguments, const char *key);
// A "YYYY-MM-DD" text (12:00 of that day in the current calendar) or null.
Result<std::optional<FieldChange<QDateTime>>> mcpDateChange(const Json &arguments, const char *key);

// The document properties; nothing when there are no arguments or none of
// them gives a field. Never reads "confirmed" or "trashed".
Result<std::optional<ReceiptWriteProps>> receiptWriteProps(const Json *arguments);
// The metadata properties; every field not given without arguments.
Result<MetadataWriteProps> metadataWriteProps(const Json *arguments);

// "file_path", "data" (Base64, foreign characters skipped) and "filename":
// the file to hand on, or the message of the error result.
std::variant<ImportFile, QString> fileArguments(const Json *arguments);

// Standard Base64 with the characters outside its alphabet skipped;
// nothing when what remains does not decode.
std::optional<QByteArray> decodeLenientBase64(const std::string &text);

} // namespace McpWriteArguments

} // namespace kelvara
