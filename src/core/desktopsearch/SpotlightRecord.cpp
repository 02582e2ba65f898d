/*
 * Converts the cursor and the pass progress to JSON objects and back, and keeps the list of
 * workspace ids with desktop search switched on in the user defaults. Decoding is strict:
 * jsonObject() accepts nothing but an object, then the members are taken one by one with their
 * types checked, and the first failure is returned as the error. The enabled list is read
 * leniently instead, as an unusable value counts as empty. set() builds on read(), so it replaces
 * such a value with a well-formed one.
 */
#include "core/desktopsearch/SpotlightRecord.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/types/LenientConversions.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kelvara {

namespace {

const QString kRecordJsonDomain = QStringLiteral("SpotlightRecordJson");

Error recordJsonError(const QString &message)
{
    return Error::make(kRecordJsonDomain, 1, message);
}

Result<QVariantMap> jsonObject(const QByteArray &json)
{
    // The reader is built on the first call and kept for later ones.
    static const JsonReader reader(JsonReader::Options{.allowFragments = false, .json5 = false, .decimals = false});
    const Result<QVariant> read = reader.read(json);
    if (!read.ok())
        return recordJsonError(QStringLiteral("not JSON: %1").arg(read.error().message));
    if (read.value().typeId() != QMetaType::QVariantMap)
        return recordJsonError(QStringLiteral("not a JSON object"));
    return read.value().toMap();
}

Result<QString> textMember(const QVariantMap &object, const QString &key)
{
    // Looking the key up with constFind() keeps a missing key apart from a value of the wrong
    // type, so each gets its own message.
    const auto found = object.constFind(key);
    if (found == object.cend())
        return recordJsonError(QStringLiteral("key not found: %1").arg(key));
    if (variantKind(*found) != VariantKind::Text)
        return recordJsonError(QStringLiteral("type mismatch for %1: expected a text").arg(key));
    return found->toString();
}

// A JSON number that is a whole number in the 64-bit range.
Result<qint64> wholeNumberMember(const QVariantMap &object, const QString &key)
{
    const auto found = object.constFind(key);
    if (found == object.cend())
        return recordJsonError(QStringLiteral("key not found: %1").arg(key));
    if (!isJsonNumberKind(variantKind(*found)))
        return recordJsonError(QStringLiteral("type mismatch for %1: expected a number").arg(key));
    const double number = toDouble(*found);
    // The value went through a double, which holds whole numbers exactly up to 2^53, about
    // 9.007e15. The limit lies just below that, so the cast loses nothing. 3.0 gives 3 and -1
    // gives -1, while 1.5 fails because trunc() makes it 1.
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > 9.0e15)
        return recordJsonError(QStringLiteral("type mismatch for %1: expected a whole number").arg(key));
    return static_cast<qint64>(number);
}

} // namespace

QByteArray SpotlightCursor::toJson() const
{
    return MxJSONEncoder().encodeToData(
        QVariantMap{{QStringLiteral("schemaHash"), schemaHash}, {QStringLiteral("token"), token}});
}

Result<SpotlightCursor> SpotlightCursor::fromJson(const QByteArray &json)
{
    const Result<QVariantMap> object = jsonObject(json);
    if (!object.ok())
        return object.error();
    const Result<QString> schemaHash = textMember(object.value(), QStringLiteral("schemaHash"));
    if (!schemaHash.ok())
        return schemaHash.error();
    const Result<QString> token = textMember(object.value(), QStringLiteral("token"));
    if (!token.ok())
        return token.error();
    // The values are matched to the struct's fields by position. Both are texts, so a changed
    // field order would still compile and swap them silently.
    return SpotlightCursor{schemaHash.value(), token.value()};
}

QByteArray SpotlightPassProgress::toJson() const
{
    return MxJSONEncoder().encodeToData(QVariantMap{{QStringLiteral("schemaHash"), schemaHash},
                                                    {QStringLiteral("recordCount"), recordCount},
                                                    {QStringLiteral("offset"), offset}});
}

Result<SpotlightPassProgress> SpotlightPassProgress::fromJson(const QByteArray &json)
{
    const Result<QVariantMap> object = jsonObject(json);
    if (!object.ok())
        return object.error();
    const Result<QString> schemaHash = textMember(object.value(), QStringLiteral("schemaHash"));
    if (!schemaHash.ok())
        return schemaHash.error();
    const Result<qint64> recordCount = wholeNumberMember(object.value(), QStringLiteral("recordCount"));
    if (!recordCount.ok())
        return recordCount.error();
    const Result<qint64> offset = wholeNumberMember(object.value(), QStringLiteral("offset"));
    if (!offset.ok())
        return offset.error();
    // Positional again: recordCount and offset have the same type, so their order here must follow
    // the struct.
    return SpotlightPassProgress{schemaHash.value(), recordCount.value(), offset.value()};
}

namespace SpotlightEnabledWorkspaces {

QStringList read(const UserDefaults &defaults)
{
    const QVariant stored = defaults.value(kKey);
    // An INI file gives a one-element list back as a plain text, and holds
    // the empty list as an empty text (see set()).
    if (stored.typeId() == QMetaType::QString)
        return stored.toString().isEmpty() ? QStringList() : QStringList{stored.toString()};
    // A missing value is an invalid QVariant, matches neither list type and so ends here as the
    // empty list.
    if (stored.typeId() != QMetaType::QStringList && stored.typeId() != QMetaType::QVariantList)
        return {};
    QStringList ids;
    for (const QVariant &element : stored.toList()) {
        // One element that is not a text voids the whole list; it is not merely left out.
        if (element.typeId() != QMetaType::QString)
            return {};
        ids.append(element.toString());
    }
    return ids;
}

void set(UserDefaults &defaults, const QString &workspaceId, bool enabled)
{
    const QStringList stored = read(defaults);
    // The set sorts the ids and drops duplicates. Enabling an id already present or disabling an
    // absent one changes nothing in it. Stored "b", "a" with "c" enabled is written as "a", "b",
    // "c".
    std::set<QString> ids(stored.begin(), stored.end());
    if (enabled)
        ids.insert(workspaceId);
    else
        ids.erase(workspaceId);
    // Qt writes an empty list into an INI file as "@Invalid()", its text for
    // no value at all; the empty list is stored as an empty text instead.
    if (ids.empty())
        defaults.setValue(kKey, QString());
    else
        defaults.setValue(kKey, QStringList(ids.begin(), ids.end()));
}

} // namespace SpotlightEnabledWorkspaces

} // namespace kelvara
