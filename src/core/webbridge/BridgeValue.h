#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace kelvara {

// The one failure of the bridge's value coding: a command's value that is
// missing or does not decode into its record, or a record that cannot be
// written as text. Handlers let it reach the bridge, which logs it.
class BridgError : public std::runtime_error
{
public:
    explicit BridgError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The record of type T (read with its from_json) that the optional JSON
// text of a command holds. Throws BridgError "Invalid JSON string" without a
// value and "Decoding error: ..." when the text is no JSON or not the record.
template<typename T>
T decodeBridgeValue(const std::optional<QString> &value)
{
    if (!value)
        throw BridgError(QStringLiteral("Invalid JSON string"));
    try {
        return nlohmann::json::parse(value->toStdString()).get<T>();
    } catch (const nlohmann::json::exception &error) {
        throw BridgError(QStringLiteral("Decoding error: ") + QString::fromUtf8(error.what()));
    }
}

// The JSON text of a record for an event: pretty printed, keys in the
// record's order, absent optional fields left out.
QString encodeBridgeJson(const nlohmann::ordered_json &json);

template<typename T>
QString encodeBridgeValue(const T &record)
{
    nlohmann::ordered_json json;
    to_json(json, record);
    return encodeBridgeJson(json);
}

// Strict readers for records from the page: a required member must be there
// with exactly its JSON type (an integer must be written without fraction);
// an optional one may be missing or null. Each throws nlohmann's type or
// out-of-range error naming the key, which decodeBridgeValue reports.
namespace bridgejson {
QString requiredText(const nlohmann::json &object, const char *key);
std::optional<QString> optionalText(const nlohmann::json &object, const char *key);
qint64 requiredInteger(const nlohmann::json &object, const char *key);
bool requiredBool(const nlohmann::json &object, const char *key);
std::optional<bool> optionalBool(const nlohmann::json &object, const char *key);
const nlohmann::json &requiredArray(const nlohmann::json &object, const char *key);
// The object itself; throws when the value is no JSON object.
const nlohmann::json &object(const nlohmann::json &value);
} // namespace bridgejson

} // namespace kelvara
