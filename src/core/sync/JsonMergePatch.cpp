/*
 * Compares JSON values and turns the difference between two objects into a patch that can be
 * applied again. Texts and bytes are first read into maps, with anything that is not an object
 * becoming nothing. The diff walks both maps, recursing into nested objects and using the equality
 * test for the other members. Applying a patch recurses the same way, with null standing for
 * removal.
 */
#include "core/sync/JsonMergePatch.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"

namespace kelvara {
namespace {

bool isObject(const QVariant &value)
{
    return variantKind(value) == VariantKind::Map;
}

QVariant jsonNull()
{
    return QVariant::fromValue(nullptr);
}

// The object of JSON text (UTF-8), or nothing.
std::optional<QVariantMap> readObject(QByteArrayView utf8)
{
    // Built once and shared by later calls. Fragments are accepted by the reader, so a bare number
    // or list parses and is then turned away by the object test.
    static const JsonReader reader(JsonReader::Options{.allowFragments = true, .json5 = true, .decimals = true});
    Result<QVariant> parsed = reader.read(utf8);
    if (!parsed || !isObject(parsed.value()))
        return std::nullopt;
    return parsed.value().toMap();
}

std::optional<QVariantMap> readObject(const QString &text)
{
    // The temporary UTF-8 bytes live until the call returns, which is as long as the view needs
    // them.
    return readObject(QByteArrayView(text.toUtf8()));
}

} // namespace

bool jsonValuesEqual(const QVariant &a, const QVariant &b)
{
    const VariantKind kindA = variantKind(a);
    const VariantKind kindB = variantKind(b);
    if (kindA == VariantKind::Absent || kindB == VariantKind::Absent)
        return kindA == kindB;
    // This must come before the comparison of kinds, or an integer 1 and a double 1.0 would count
    // as different.
    if (isJsonNumberKind(kindA) && isJsonNumberKind(kindB)) {
        // The shortest exact text is one form per value: 1, 1.0 and the
        // decimal 1.00 all read "1".
        return numberText(a) == numberText(b);
    }
    if (kindA != kindB)
        return false;
    switch (kindA) {
    case VariantKind::Null:
        return true;
    case VariantKind::Map: {
        const QVariantMap mapA = a.toMap();
        const QVariantMap mapB = b.toMap();
        if (mapA.size() != mapB.size())
            return false;
        // With equal sizes, finding each key of one map in the other proves that both have the
        // same keys.
        for (auto it = mapA.cbegin(); it != mapA.cend(); ++it) {
            const auto other = mapB.constFind(it.key());
            if (other == mapB.cend() || !jsonValuesEqual(it.value(), *other))
                return false;
        }
        return true;
    }
    case VariantKind::List: {
        const QVariantList listA = a.toList();
        const QVariantList listB = b.toList();
        if (listA.size() != listB.size())
            return false;
        for (qsizetype i = 0; i < listA.size(); ++i) {
            if (!jsonValuesEqual(listA.at(i), listB.at(i)))
                return false;
        }
        return true;
    }
    case VariantKind::Bool:
        return a.toBool() == b.toBool();
    case VariantKind::Text:
        return a.toString() == b.toString();
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Encodable:
    case VariantKind::Other:
        return a == b;
    case VariantKind::Absent:
    case VariantKind::Integer:
    case VariantKind::Unsigned:
    case VariantKind::Double:
    case VariantKind::Decimal:
        break; // handled above
    }
    return false;
}

std::optional<QVariantMap> jsonMergeDiff(const std::optional<QVariantMap> &old,
                                         const std::optional<QVariantMap> &now)
{
    if (!now)
        return std::nullopt;
    if (!old)
        return now;

    QVariantMap patch;
    for (auto it = old->cbegin(); it != old->cend(); ++it) {
        if (!now->contains(it.key()))
            patch.insert(it.key(), jsonNull());
    }
    for (auto it = now->cbegin(); it != now->cend(); ++it) {
        const QVariant &value = it.value();
        // An absent old value equals no present one, so a newly added member passes the equality
        // test below and enters the patch.
        const QVariant oldValue = old->value(it.key()); // absent when missing
        if (isObject(value)) {
            // When the old member is no object, the recursion gets nothing to compare with and
            // returns the new object whole: 1 becoming {"b":2} sends {"b":2}.
            const std::optional<QVariantMap> oldObject
                = isObject(oldValue) ? std::optional<QVariantMap>(oldValue.toMap()) : std::nullopt;
            const std::optional<QVariantMap> nested = jsonMergeDiff(oldObject, value.toMap());
            if (nested && !nested->isEmpty())
                patch.insert(it.key(), *nested);
            continue;
        }
        if (variantKind(value) == VariantKind::Null && variantKind(oldValue) == VariantKind::Null)
            continue;
        // Lists are not diffed inside: [1,2] becoming [1,2,3] sends all three elements.
        if (!jsonValuesEqual(value, oldValue))
            patch.insert(it.key(), value);
    }
    // For example, {"a":1,"b":2} becoming {"a":1.0,"c":3} gives {"b":null,"c":3}; "a" is left out
    // because the numbers are equal.
    if (patch.isEmpty())
        return std::nullopt;
    return patch;
}

std::optional<QVariantMap> jsonAttributeObject(const QVariant &value)
{
    const VariantKind kind = variantKind(value);
    if (kind == VariantKind::Text)
        return readObject(value.toString());
    if (kind == VariantKind::Data)
        return readObject(QByteArrayView(value.toByteArray()));
    return std::nullopt;
}

QVariantMap jsonMergeApply(const std::optional<QVariantMap> &held, const QVariantMap &patch)
{
    if (!held)
        return patch;
    QVariantMap merged = *held;
    for (auto it = patch.cbegin(); it != patch.cend(); ++it) {
        const QVariant &value = it.value();
        if (variantKind(value) == VariantKind::Null) {
            merged.remove(it.key());
            continue;
        }
        const QVariant current = merged.value(it.key());
        // A key that is not held gives an absent value here, so an object under it is inserted
        // whole rather than merged.
        if (isObject(value) && isObject(current)) {
            // Held {"x":1,"y":2} with the nested patch {"x":null,"z":3} becomes {"y":2,"z":3}.
            merged.insert(it.key(), jsonMergeApply(current.toMap(), value.toMap()));
            continue;
        }
        merged.insert(it.key(), value);
    }
    return merged;
}

std::optional<QVariantMap> jsonTextDiff(const std::optional<QString> &oldJson,
                                        const std::optional<QString> &newJson)
{
    if (!newJson)
        return std::nullopt;
    if (!oldJson)
        return readObject(*newJson);
    // A new text that is no object reads as nothing, and the result is then the same as for no
    // change.
    return jsonMergeDiff(readObject(*oldJson), readObject(*newJson));
}

} // namespace kelvara
