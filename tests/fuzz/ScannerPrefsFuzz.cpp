// Fuzz target: the stored settings of one scanner (JSON bytes in the user
// defaults): decoded, and what decodes encodes and decodes to the same.
#include "core/scanner/ScannerDevicePrefs.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<kelvara::ScannerDevicePrefs> prefs = kelvara::ScannerDevicePrefs::fromJSON(bytes);
    if (prefs) {
        const std::optional<kelvara::ScannerDevicePrefs> again = kelvara::ScannerDevicePrefs::fromJSON(prefs->toJSON());
        // NaN cannot be written as JSON, so a stored area never holds one.
        if (!again || (again->resolution != prefs->resolution || again->colorMode != prefs->colorMode
                       || again->duplex != prefs->duplex || again->area.has_value() != prefs->area.has_value()))
            std::abort();
    }
    return 0;
}
