// Fuzz target: a day's table as the rates web service (or the file cache)
// hands it over.
#include "core/payments/ExchangeRateTable.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const kelvara::Result<kelvara::ExchangeRateTable> table = kelvara::ExchangeRateTable::parse(text);
    if (table) {
        (void)table.value().rate(QStringLiteral("USD"), QStringLiteral("CHF"));
        (void)table.value().rate(QStringLiteral("EUR"), QStringLiteral("JPY"));
    }
    return 0;
}
