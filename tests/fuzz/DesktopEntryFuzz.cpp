// Fuzz target: a desktop entry file found in the user's folders, read, and
// the program its Exec line runs.
#include "core/support/DesktopEntry.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const kelvara::DesktopEntry entry = kelvara::DesktopEntry::parse(bytes);
    (void)kelvara::DesktopEntry::execProgram(entry.value(kelvara::DesktopEntry::kMainGroup, QStringLiteral("Exec")));
    (void)kelvara::DesktopEntry::execProgram(QString::fromUtf8(bytes));
    (void)kelvara::DesktopEntry::execArguments(QString::fromUtf8(bytes), QStringLiteral("bank://singlepayment?a=%20"));
    return 0;
}
