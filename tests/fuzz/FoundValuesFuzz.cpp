// Fuzz target: the reading of the feature script's answer for a page into
// found-value buttons (the answer's values come from the page's text).
#include "core/documents/FoundValueItems.h"
#include "core/foundation/json/JsonReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const kelvara::Result<QVariant> answer = kelvara::JsonReader().read(QByteArrayView(data, qsizetype(size)));
    if (!answer.ok())
        return 0;
    kelvara::FoundValueDocumentValues values;
    values.gross = kelvara::Decimal(119);
    values.taxAmounts = {kelvara::Decimal(19)};
    values.date = 20240315;
    values.iban = QStringLiteral("DE89370400440532013000");
    (void)kelvara::foundValueItems(answer.value().toMap(), values, false);
    (void)kelvara::foundValueItems(answer.value().toMap(), values, true);
    return 0;
}
