#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace kelvara {

class Context;

// The currencies of a library, read through its main context `moc` (none
// for a library without one): its default currency, the ones its documents
// use, and the list that currency pickers offer. Each entry of a list is
// {"name": code}.
//
// The used currencies are cached for the process (one library is open at a
// time) until invalidateUsedCurrenciesCache(), which every posting of
// mx_didChangeCurrencyUsed runs: the sync engine's after a round that
// changed them, and the library's when the current library changes, a
// library opens its database, or its sync writes many records at once.
// Thread-safe; `moc` is reached through its own lock.

// The default currency: the workspace's, "EUR" without a context.
QString libraryCurrency(const Context *moc);
// What currency pickers offer: the default currency, the used ones, "---",
// then the currency table. Duplicates are kept.
QVariantList supportedCurrencies(Context *moc);
// The currencies of the confirmed active documents, without the default,
// sorted; cached until invalidated (without a context an empty list, not
// cached).
QVariantList usedCurrencies(Context *moc);
void invalidateUsedCurrenciesCache();

// Every currency code a picker offers after the separator, and the creation
// form of a new library: 321 codes, current, historic and a few of the
// crypto kind, sorted.
const QStringList &currencyTable();

} // namespace kelvara
