/*
 * Reads typed members out of JSON that came from the page and writes records back as JSON text.
 * The required readers go through member(), which throws on a missing key, and the optional ones
 * through optionalMember(), which gives null instead. Both kinds then check the type before
 * converting, so nlohmann's own number conversions never get to alter a value.
 */
#include "core/webbridge/BridgeValue.h"

#include <limits>

namespace kelvara {

QString encodeBridgeJson(const nlohmann::ordered_json &json)
{
    try {
        // dump() indents by two spaces and, with its default strict handler, throws on invalid
        // UTF-8. ordered_json shares its exception classes with json, so the catch below covers
        // it.
        return QString::fromStdString(json.dump(2));
    } catch (const nlohmann::json::exception &) {
        // A text member that is no UTF-8.
        throw BridgError(QStringLiteral("Encoding error"));
    }
}

namespace bridgejson {

namespace {

// The message ends up in the text of decodeBridgeValue(), such as "Decoding error:
// [json.exception.type_error.302] member 'uid' must be a string". The null pointer is typed
// because create() is a template over the JSON type.
[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw nlohmann::json::type_error::create(302, std::string("member '") + key + "' must be " + expected,
                                             static_cast<const nlohmann::json *>(nullptr));
}

// A member that is present but null is returned here, and fails later at the caller's type check.
const nlohmann::json &member(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw nlohmann::json::out_of_range::create(403, std::string("key '") + key + "' not found",
                                                   static_cast<const nlohmann::json *>(nullptr));
    return *found;
}

// find() on a value that is no object gives end(), so every optional member then reads as absent;
// object() is the check that throws in that case.
const nlohmann::json *optionalMember(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

} // namespace

const nlohmann::json &object(const nlohmann::json &value)
{
    if (!value.is_object())
        throw nlohmann::json::type_error::create(302, "the value must be an object",
                                                 static_cast<const nlohmann::json *>(nullptr));
    return value;
}

QString requiredText(const nlohmann::json &object, const char *key)
{
    const nlohmann::json &value = member(object, key);
    if (!value.is_string())
        wrongType(key, "a string");
    return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> optionalText(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = optionalMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a string");
    return QString::fromStdString(value->get<std::string>());
}

qint64 requiredInteger(const nlohmann::json &object, const char *key)
{
    const nlohmann::json &value = member(object, key);
    // nlohmann parses non-negative integers as unsigned, and get<qint64>() would wrap
    // 9223372036854775808 to a negative number. This test has to come first, since
    // is_number_integer() also accepts unsigned values. A number written as 1.0 is a float and
    // fails the second test.
    if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        wrongType(key, "an integer within range");
    if (!value.is_number_integer())
        wrongType(key, "an integer");
    return value.get<qint64>();
}

bool requiredBool(const nlohmann::json &object, const char *key)
{
    const nlohmann::json &value = member(object, key);
    if (!value.is_boolean())
        wrongType(key, "a boolean");
    return value.get<bool>();
}

std::optional<bool> optionalBool(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = optionalMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->get<bool>();
}

// The reference points into `object` and is valid only as long as that value lives unchanged.
const nlohmann::json &requiredArray(const nlohmann::json &object, const char *key)
{
    const nlohmann::json &value = member(object, key);
    if (!value.is_array())
        wrongType(key, "an array");
    return value;
}

} // namespace bridgejson
} // namespace kelvara
