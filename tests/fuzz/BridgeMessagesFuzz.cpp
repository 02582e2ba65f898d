// Fuzz target: what a web page hands native code: the values of its
// commands, read into the bridge's records, and the addresses it asks the
// "app-http" scheme for (checked against a folder that does not exist).
#include "core/webbridge/AppHttpFiles.h"
#include "core/webbridge/BridgeRecords.h"
#include "core/webbridge/BridgeValue.h"

#include <cstdint>

namespace {

template<typename T>
void decode(const QString &text)
{
    try {
        (void)kelvara::decodeBridgeValue<T>(text);
    } catch (const kelvara::BridgError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    decode<kelvara::BridgeContextMenuRequest>(text);
    decode<kelvara::BridgeOnSelectTreeItemInfo>(text);
    decode<kelvara::BridgeOnReadyInfo>(text);
    decode<kelvara::BridgeNotificationRequest>(text);
    decode<kelvara::BridgeAssetList>(text);
    static const kelvara::AppHttpFiles files(QStringLiteral("/nonexistent-kelvara-web"));
    (void)files.read(QUrl(QStringLiteral("app-http://localhost:8080/") + text));
    return 0;
}
