#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kelvara {

class MxStorage;

// Whether the stored bytes of a transaction file are in the sealed form of
// an encrypted library rather than the plain form: a plain transaction file
// begins with its header's "{" (after white space, from lenient writers), a
// sealed one with 12 random bytes of nonce, and is at least 28 bytes long.
// A damaged plain file still begins with "{" and a key's quote; about one
// sealed file in 32,000 does too and is taken for plain (every other
// client's first file is asked as well). Any thread.
bool looksSealed(const QByteArray &stored);

// For a package whose "info.json" names no encryption: the first client
// whose first transaction file (index 0) looks sealed; nothing when none
// does, or when the transactions cannot be listed. Reads one file per
// client through `storage`, which must hold no key. Any thread.
std::optional<QString> findSealedTransactions(MxStorage &storage);

} // namespace kelvara
