// Fuzz target: mail messages (RFC 822 / MIME bytes, ".emlx" files) through
// the facade, the message model and the page built for rendering.
#include "core/importer/mail/MailMessage.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &message : {bytes, kelvara::mailBytesFromEmlx(bytes)}) {
        if (const std::optional<kelvara::MailMessage> mail = kelvara::MailMessage::fromData(message))
            (void)mail->htmlForRendering();
    }
    return 0;
}
