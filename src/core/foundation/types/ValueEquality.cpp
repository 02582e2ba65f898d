#include "core/foundation/types/ValueEquality.h"

#include <QMetaType>

namespace kelvara {

namespace {

bool isNumber(const QMetaType &type)
{
    switch (type.id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

} // namespace

bool mxIsEqualAny(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    if (a.constData() == b.constData())
        return true;
    if (a.metaType() != b.metaType() && !(isNumber(a.metaType()) && isNumber(b.metaType())))
        return false;
    return a == b;
}

} // namespace kelvara
