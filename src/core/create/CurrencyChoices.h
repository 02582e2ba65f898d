#pragma once

#include <QStringList>

namespace kelvara {

// The currencies the creation form offers for a new library: 321 codes in
// alphabetical order, current, historic and a few of the crypto kind, each
// shown as its code.
const QStringList &libraryCurrencyChoices();

} // namespace kelvara
