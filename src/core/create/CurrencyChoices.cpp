/*
 * Hands out the shared currency table itself, neither filtered nor reordered.
 */
#include "core/create/CurrencyChoices.h"

#include "core/documents/LibraryCurrencies.h"

namespace kelvara {

const QStringList &libraryCurrencyChoices()
{
    return currencyTable();
}

} // namespace kelvara
