#pragma once

#include <QStringList>

namespace kelvara {

// The currencies the creation form offers for a new library, each shown as
// its code: the library's currency table (currencyTable()).
const QStringList &libraryCurrencyChoices();

} // namespace kelvara
