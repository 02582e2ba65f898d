#pragma once

#include "core/foundation/data/PropertyList.h"

namespace kelvara::detail {

// The binary form of property lists ("bplist00"), read for PropertyList::read().
bool isBinaryPropertyList(const QByteArray &bytes);
Result<QVariant> readBinaryPropertyList(const QByteArray &bytes);

} // namespace kelvara::detail
