/*
 * Takes memory figures and library names out of the kernel's text files under /proc; only the
 * start figure is kept between calls.
 */
#include "ProcessMemory.h"

#include <QFile>

#include <malloc.h>

namespace kelvara {

namespace {

// An unreadable file, a missing field and a true zero all give 0, so callers can't tell them
// apart.
qint64 fieldKB(const QString &file, const char *field)
{
    QFile status(file);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The colon makes the whole name match: "Pss" must not take a "Pss_Anon:" line.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

qint64 statusFieldKB(const char *field)
{
    return fieldKB(QStringLiteral("/proc/self/status"), field);
}

} // namespace

qint64 proportionalKB()
{
    return fieldKB(QStringLiteral("/proc/self/smaps_rollup"), "Pss");
}

qint64 residentKB()
{
    return statusFieldKB("VmRSS");
}

qint64 peakResidentKB()
{
    return statusFieldKB("VmHWM");
}

void resetPeakResident()
{
    // Trimmed before the reset, or freed heap pages still resident would count in the new peak.
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QByteArray mappedLargeLibraries(qint64 pid)
{
    QFile in(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!in.open(QIODevice::ReadOnly))
        return "?";
    const QByteArray maps = in.readAll();
    QByteArrayList found;
    if (maps.contains("/libQt6WebEngineCore.so"))
        found << "webengine";
    if (maps.contains("/libLLVM"))
        found << "llvm";
    if (maps.contains("/libGLX_mesa.so") || maps.contains("/libEGL_mesa.so") || maps.contains("_dri.so"))
        found << "mesa";
    return found.isEmpty() ? QByteArray("-") : found.join(',');
}

qint64 residentAtStartKB()
{
    static const qint64 atStart = residentKB();
    return atStart;
}

} // namespace kelvara
