// Fuzz target: the text of a QR code found on a document page, read as a
// payment code, and an IBAN taken from outside.
#include "core/payments/MxIBAN.h"
#include "core/payments/ProjectionPaymentCode.h"
#include "core/payments/ProjectionPaymentInfo.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)kelvara::normalizedIBAN(text);
    const std::optional<kelvara::ProjectionPaymentCode> code = kelvara::ProjectionPaymentCode::parse(text);
    if (!code)
        return 0;
    // What was read can be written again, within the bytes a code may take,
    // and reads back as the same account.
    const kelvara::ProjectionPaymentInfo info{code->creditor.value_or(QString()), code->iban, code->amount,
                                              code->reference};
    const std::optional<QString> payload = info.epcQRCodeText();
    const std::optional<kelvara::ProjectionPaymentCode> reread =
        payload ? kelvara::ProjectionPaymentCode::parse(*payload) : std::nullopt;
    if (!payload || payload->toUtf8().size() > 331 || !reread || reread->iban != code->iban)
        std::abort();
    return 0;
}
