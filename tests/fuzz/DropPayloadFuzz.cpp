// Fuzz target: documents dragged onto the sidebar (the application's own
// document type, as another program may have written it).
#include "core/navigation/MVDragDestinationTreeObject.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)kelvara::documentPayloadItems(bytes);
    return 0;
}
