// Fuzz target: the found-content reader (JSON that recognition, the scripts
// and the web application hand over). The same bytes are read as a document
// and as a page; whatever reads must write in both forms and read back to
// the same record.
#include "core/pdf/FoundContent.h"

#include <cstdint>
#include <cstdlib>

namespace {

template<typename Record>
void checkRoundTrip(const Record &record)
{
    for (const bool pretty : {false, true}) {
        const std::optional<QByteArray> bytes = record.toData(pretty);
        if (!bytes || Record::from(*bytes) != record)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    if (const std::optional<kelvara::SmartFoundDocument> document = kelvara::SmartFoundDocument::from(bytes))
        checkRoundTrip(*document);
    if (const std::optional<kelvara::SmartFoundPage> page = kelvara::SmartFoundPage::from(bytes))
        checkRoundTrip(*page);
    return 0;
}
