#pragma once

#include "core/foundation/types/Result.h"

#include <QString>

namespace kelvara {

// Why unlock() (LibraryUnlock.h) refused a password (kLibraryUnlockErrorDomain).
inline const QString kLibraryUnlockErrorDomain = QStringLiteral("kelvara.unlock");
enum class LibraryUnlockError {
    // The storage could not restore the key from it; the user may try again.
    wrongPassword = 1,
    // No encryption record waits for a password: the library is not
    // encrypted, or a password was accepted already.
    notLocked = 2,
    // The library has no storage: its load has failed (the error is shown
    // and the library closes).
    noStorage = 3,
};

} // namespace kelvara
