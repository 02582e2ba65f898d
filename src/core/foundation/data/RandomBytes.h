#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace kelvara {

// `count` bytes from the operating system's cryptographically secure random
// generator (OpenSSL's RAND_bytes); salts and keys are made from them. Should
// that generator fail, the bytes come from std::random_device instead, which
// the caller cannot tell apart. Never fails; a negative count is a
// programmer error (asserted; an empty array in release builds).
// Reentrant, any thread.
QByteArray mxRandomBytes(qsizetype count);

} // namespace kelvara
