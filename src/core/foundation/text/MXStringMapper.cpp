/*
 * Builds both lookup directions in one pass; pairs (a, x), (b, x) leave x mapped to b.
 */
#include "core/foundation/text/MXStringMapper.h"

namespace kelvara {

MXStringMapper::MXStringMapper(const QList<Pair> &pairs)
{
    for (const auto &[internal, external] : pairs) {
        intToExtDict.insert(internal, external);
        extToIntDict.insert(external, internal);
    }
}

} // namespace kelvara
