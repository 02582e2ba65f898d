// Fuzz target: stored template texts and the keyed archives inside them
// (library settings written by other devices).
#include "core/model/KeyedArchive.h"
#include "core/model/TemplateText.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const kelvara::Result<QVariant> archived = kelvara::KeyedArchive::unarchive(bytes);
    if (archived.ok())
        (void)kelvara::KeyedArchive::archive(archived.value());
    if (const std::optional<QVariant> object = kelvara::mxKelvaraDataUnserialize(QString::fromLatin1(bytes)))
        (void)kelvara::mxKelvaraDataSerialize(*object);
    return 0;
}
