#pragma once

#include <QByteArray>

namespace kelvara {

// The Ed25519 check of a downloaded update: the archive's bytes against the
// signature the feed gives for it and the makers' public key built into the
// program. False for a key or signature of the wrong size as well.
bool verifyUpdateSignature(const QByteArray &publicKey, const QByteArray &data, const QByteArray &signature);

} // namespace kelvara
