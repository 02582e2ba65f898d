/*
 * Settles absent, shared and differently typed values itself, and leaves to QVariant just pairs of
 * one type or of two numbers.
 */
#include "core/foundation/types/ValueEquality.h"

#include "core/foundation/types/LenientConversions.h"

#include <QMetaType>

namespace kelvara {

bool mxIsEqualAny(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    // Also makes a shared payload equal to itself when its type has no operator==, where QVariant
    // would say false.
    if (a.constData() == b.constData())
        return true;
    if (a.metaType() != b.metaType() && !(isNumber(a) && isNumber(b)))
        return false;
    return a == b;
}

} // namespace kelvara
