#include "core/create/CurrencyChoices.h"

#include "core/library/LibraryCurrencies.h"

namespace kelvara {

const QStringList &libraryCurrencyChoices()
{
    return currencyTable();
}

} // namespace kelvara
