// Fuzz target: the file of scheduled notifications, read back.
#include "core/support/NotificationSchedule.h"

#include <QByteArray>
#include <QDateTime>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)kelvara::NotificationSchedule::readRequests(bytes, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    return 0;
}
