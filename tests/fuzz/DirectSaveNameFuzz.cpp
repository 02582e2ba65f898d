// Fuzz target: the file name an X11 drag source proposes for a file it
// writes on request (its "XdndDirectSave0" property), as the drop reads it.
// The input is the property's type (the atom's name), a newline, then the
// property's bytes. A name taken never leaves or hides in the drop's folder.
#include "core/pasteboard/DirectSaveName.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArray type = newline < 0 ? QByteArray("text/plain") : input.left(newline);
    const QByteArray bytes = newline < 0 ? input : input.mid(newline + 1);
    const kelvara::Result<QString> name = kelvara::directSaveFileName(bytes, type);
    if (name.ok()) {
        const QString &taken = name.value();
        if (taken.isEmpty() || taken.startsWith(u'.') || taken.contains(u'/') || taken.contains(QChar(0))
            || taken.toUtf8().size() > kelvara::kDirectSaveNameMaxBytes)
            std::abort();
    }
    return 0;
}
