// Fuzz target: mail messages (RFC 822 / MIME bytes, ".emlx" files) through
// the facade, the message model and the page built for rendering.
#include "core/importer/mail/MailMessage.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &message : {bytes, kelvara::mailBytesFromEmlx(bytes)}) {
        const std::optional<kelvara::MailMessage> mail = kelvara::MailMessage::fromData(message);
        if (!mail)
            continue;
        // The page keeps its budget: each inline image counted once.
        const kelvara::Result<kelvara::MailPage> page = mail->pageForRendering();
        if (page.ok() && page.value().html.toUtf8().size() + page.value().resources.totalBytes()
                             > kelvara::kMaximumMailPageBytes)
            std::abort();
    }
    return 0;
}
