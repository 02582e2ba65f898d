#include "core/model/SyncHistory.h"

#include "core/foundation/types/LenientConversions.h"

namespace kelvara {

namespace {

std::optional<qint64> numberAsInt64(const QVariant &value)
{
    if (isNumberKind(variantKind(value)))
        return toLongLong(value);
    return std::nullopt;
}

} // namespace

std::optional<qint64> syncHistoryVersion(const QVariant &entry)
{
    if (variantKind(entry) == VariantKind::List) {
        const QVariantList elements = entry.toList();
        if (!elements.isEmpty())
            return numberAsInt64(elements.first());
    }
    return numberAsInt64(entry);
}

std::optional<QString> syncHistoryClientId(const QVariant &entry)
{
    if (variantKind(entry) != VariantKind::List)
        return std::nullopt;
    const QVariantList elements = entry.toList();
    if (elements.size() < 2 || variantKind(elements.at(1)) != VariantKind::Text)
        return std::nullopt;
    return elements.at(1).toString();
}

} // namespace kelvara
