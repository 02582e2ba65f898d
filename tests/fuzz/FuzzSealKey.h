#pragma once

// The fixed key the sealed fuzz seeds are sealed under: 32 bytes 0x00..0x1F.
#include "core/storage/Sealing.h"

namespace kelvara::fuzz {

inline SymmetricKey sealKey()
{
    QByteArray bytes(SymmetricKey::kLength, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i);
    return *SymmetricKey::fromData(bytes);
}

} // namespace kelvara::fuzz
