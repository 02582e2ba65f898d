/*
 * Turns a raw integer into a scan destination by explicit comparison, so 2 or -1 never becomes an
 * enumerator.
 */
#include "core/scanner/mxScannerDelegate.h"

namespace kelvara {

std::optional<ScanDestination> scanDestinationFromRawValue(qint64 raw)
{
    if (raw == qint64(ScanDestination::currentDocument))
        return ScanDestination::currentDocument;
    if (raw == qint64(ScanDestination::newDocument))
        return ScanDestination::newDocument;
    return std::nullopt;
}

} // namespace kelvara
