/*
 * Turns the JSON arguments of a write tool into optional fields, where an empty optional means the
 * field was not given. receiptWriteProps and metadataWriteProps run a chain of small readers of
 * two sorts: the strict ones, for texts and dates that may be cleared, end the reading with an
 * error; the tolerant ones take a wrong kind as not given. fileArguments instead settles on one
 * source of a file, a path or Base64 content. No state is kept between calls.
 */
#include "core/mcp/McpWriteArguments.h"

#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"

namespace kelvara::McpWriteArguments {

namespace {

// Null when there are no arguments, they are not an object, or the key is missing. A JSON null
// comes back as a pointer to a null value, which is how the strict readers tell "clear" from "not
// given". The pointer reaches into `arguments`.
const Json *member(const Json *arguments, const char *key)
{
    if (!arguments || !arguments->is_object())
        return nullptr;
    const auto found = arguments->find(key);
    return found == arguments->end() ? nullptr : &*found;
}

QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> textOnly(const Json *arguments, const char *key)
{
    const Json *value = member(arguments, key);
    return value && value->is_string() ? std::optional(text(*value)) : std::nullopt;
}

std::optional<bool> booleanOnly(const Json *arguments, const char *key)
{
    const Json *value = member(arguments, key);
    return value && value->is_boolean() ? std::optional(value->get<bool>()) : std::nullopt;
}

// Elements that are not strings are dropped without an error: ["a", 3, "b"] gives a and b. An
// empty array gives an empty list, which differs from no list.
std::optional<QStringList> textList(const Json *arguments, const char *key)
{
    const Json *value = member(arguments, key);
    if (!value || !value->is_array())
        return std::nullopt;
    QStringList texts;
    for (const Json &element : *value) {
        if (element.is_string())
            texts.append(text(element));
    }
    return texts;
}

Error expectedText(const char *key)
{
    return KelvaraServiceError::invalidValue(QString::fromUtf8(key), QStringLiteral("Expected a string or null."));
}

// Reads one text-or-null field into `field`; false (with `error` set) on
// a failure.
bool readText(const Json &arguments, const char *key, std::optional<FieldChange<QString>> &field,
              std::optional<Error> &error)
{
    Result<std::optional<FieldChange<QString>>> change = mcpTextChange(arguments, key);
    if (!change) {
        error = change.error();
        return false;
    }
    field = change.value();
    return true;
}

bool readDate(const Json &arguments, const char *key, std::optional<FieldChange<QDateTime>> &field,
              std::optional<Error> &error)
{
    Result<std::optional<FieldChange<QDateTime>>> change = mcpDateChange(arguments, key);
    if (!change) {
        error = change.error();
        return false;
    }
    field = change.value();
    return true;
}

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
           || c == '=';
}

} // namespace

// Three answers are nested: the Result fails for a wrong kind, its optional is empty for a missing
// key, and the FieldChange says set or clear. {"notes": null} clears, {"notes": ""} sets an empty
// text, {} succeeds without a change, {"notes": 5} fails.
Result<std::optional<FieldChange<QString>>> mcpTextChange(const Json &arguments, const char *key)
{
    const Json *value = member(&arguments, key);
    if (!value)
        return std::optional<FieldChange<QString>>();
    if (value->is_null())
        return std::optional(FieldChange<QString>::clear());
    if (value->is_string())
        return std::optional(FieldChange<QString>::set(text(*value)));
    return expectedText(key);
}

Result<std::optional<FieldChange<QDateTime>>> mcpDateChange(const Json &arguments, const char *key)
{
    const Json *value = member(&arguments, key);
    if (!value)
        return std::optional<FieldChange<QDateTime>>();
    if (value->is_null())
        return std::optional(FieldChange<QDateTime>::clear());
    if (!value->is_string())
        return expectedText(key);
    const QString given = text(*value);
    const std::optional<QDateTime> day = dateFromDayNumber(dayNumberFromISODate(given), Calendar::current());
    if (!day)
        return KelvaraServiceError::invalidValue(QString::fromUtf8(key),
                                                 QStringLiteral("'") + given
                                                     + QStringLiteral("' is not a date in YYYY-MM-DD format."));
    return std::optional(FieldChange<QDateTime>::set(*day));
}

Result<std::optional<ReceiptWriteProps>> receiptWriteProps(const Json *arguments)
{
    if (!arguments || !arguments->is_object())
        return std::optional<ReceiptWriteProps>();
    ReceiptWriteProps props;
    std::optional<Error> error;
    const Json &args = *arguments;
    // && stops at the first failure, so the order of the calls decides which error is returned:
    // with a bad title and a bad date, the title's is reported and the date is never read.
    const bool read = readText(args, "title", props.title, error) && readText(args, "reference", props.reference, error)
                      && readText(args, "notes", props.notes, error) && readDate(args, "date", props.date, error)
                      && readDate(args, "payment_date", props.paymentDate, error)
                      && readText(args, "gross", props.gross, error) && readText(args, "tax", props.tax, error);
    if (!read)
        return *error;
    props.currency = textOnly(arguments, "currency");
    props.credit = booleanOnly(arguments, "credit");
    props.marked = booleanOnly(arguments, "marked");
    props.isDocument = booleanOnly(arguments, "document");
    if (!readText(args, "iban", props.iban, error) || !readText(args, "category", props.category, error)
        || !readText(args, "contact", props.contact, error))
        return *error;
    props.tags = textList(arguments, "tags");
    if (props.isEmpty())
        return std::optional<ReceiptWriteProps>();
    return std::optional(props);
}

Result<MetadataWriteProps> metadataWriteProps(const Json *arguments)
{
    MetadataWriteProps props;
    if (!arguments || !arguments->is_object())
        return props;
    // Read as text only, so a null title counts as not given, while null in notes or country
    // clears the field.
    props.title = textOnly(arguments, "title");
    props.archived = booleanOnly(arguments, "archived");
    std::optional<Error> error;
    const Json &args = *arguments;
    const bool read = readText(args, "notes", props.notes, error) && readText(args, "address", props.address, error)
                      && readText(args, "email", props.email, error) && readText(args, "phone", props.phone, error)
                      && readText(args, "website", props.website, error) && readText(args, "iban", props.iban, error)
                      && readText(args, "account_holder", props.accountHolder, error)
                      && readText(args, "vat_id", props.vatId, error)
                      && readText(args, "country", props.country, error);
    if (!read)
        return *error;
    return props;
}

std::optional<QByteArray> decodeLenientBase64(const std::string &text)
{
    QByteArray kept;
    kept.reserve(qsizetype(text.size()));
    for (const char c : text) {
        if (isBase64Character(c))
            kept.append(c);
    }
    // Padding only at the end, and never a lone sextet.
    const qsizetype padding = kept.size() - QByteArray(kept).replace('=', QByteArray()).size();
    // At most two '=', in one run at the end. "QUI=" has one and passes; "QQ==QQ==", two encoded
    // pieces joined, has four and fails.
    if (padding > 2 || (padding > 0 && !kept.endsWith(QByteArray(padding, '='))))
        return std::nullopt;
    // Four characters carry three bytes, so one left over holds 6 bits, less than a byte: "QUJDR"
    // fails. Padding may be left out, but when present it must complete the last group of four:
    // "QQ" and "QQ==" both give one byte, "QQ=" fails.
    if ((kept.size() - padding) % 4 == 1 || (padding > 0 && kept.size() % 4 != 0))
        return std::nullopt;
    // Without the abort flag Qt would skip what it cannot decode and still report success. An
    // empty text is valid and gives an empty array.
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(kept, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

std::variant<ImportFile, QString> fileArguments(const Json *arguments)
{
    ImportFile file;
    file.filePath = textOnly(arguments, "file_path");
    const Json *data = member(arguments, "data");
    const bool hasData = data && data->is_string();
    file.filename = textOnly(arguments, "filename");
    // The two sides are equal when both sources are given or when neither is, and both cases are
    // refused. A value that is not a string counts as not given.
    if (file.filePath.has_value() == hasData)
        return QStringLiteral("Provide exactly one of 'file_path' or 'data'.");
    if (hasData) {
        std::optional<QByteArray> bytes = decodeLenientBase64(data->get_ref<const std::string &>());
        if (!bytes)
            return QStringLiteral("'data' is not valid base64.");
        file.fileData = std::move(*bytes);
    }
    return file;
}

} // namespace kelvara::McpWriteArguments
