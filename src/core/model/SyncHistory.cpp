#include "SyncHistory.h"

#include "LenientConversions.h"

namespace kelvara {

namespace {

std::optional<qint64> numberAsInt64(const QVariant &value)
{
    switch (variantKind(value)) {
    case VariantKind::Bool:
    case VariantKind::Integer:
    case VariantKind::Unsigned:
    case VariantKind::Double:
    case VariantKind::Decimal:
        return toLongLong(value);
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Text:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Map:
    case VariantKind::List:
    case VariantKind::Encodable:
    case VariantKind::Other:
        return std::nullopt;
    }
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
