/*
 * Parses mountinfo text into entries and finds the one that holds a path. current() and read()
 * fetch the text and hand it to fromMountInfo(), which keeps the order of the lines;
 * mountContaining() relies on that order to settle ties between equal mount points.
 */
#include "core/foundation/environment/MountTable.h"

#include <QFile>

namespace kelvara {
namespace {

// mountinfo writes blanks, tabs, newlines and backslashes in paths as
// three-digit octal escapes ("\040").
QString decodeField(QByteArrayView field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArrayView digits = field.sliced(i + 1, 3);
            bool octal = true;
            for (char d : digits)
                octal = octal && d >= '0' && d <= '7';
            if (octal) {
                // Each digit carries three bits: "040" gives 0 | 32 | 0 = 32, a blank.
                bytes.append(char(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        bytes.append(c);
    }
    // Decoded only once the bytes are joined, since a multi-byte character must be whole.
    return QFile::decodeName(bytes);
}

bool isAtOrBelow(const QString &path, const QString &mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(u'/');
    // The slash test keeps "/mnt/ab" out of "/mnt/a". The index is in range because a path that
    // starts with the mount point and differs from it is longer.
    return path == mountPoint || (path.startsWith(mountPoint) && path.at(mountPoint.size()) == u'/');
}

} // namespace

MountTable MountTable::fromMountInfo(QByteArrayView text)
{
    MountTable table;
    const QByteArray all(text.data(), text.size());
    for (const QByteArray &line : all.split('\n')) {
        // "<id> <parent> <major:minor> <root> <mount point> <options> [<optional>...] - <type> <source> <options>"
        const QList<QByteArray> fields = line.split(' ');
        // The optional fields vary in number, so type and source are located from the "-".
        // Searching from index 6 skips the six fixed fields, and a hit there also proves that
        // fields[4] exists.
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        if (separator < 0 || separator + 2 >= fields.size() || !fields[4].startsWith('/'))
            continue;
        MountEntry entry;
        entry.device = QString::fromLatin1(fields[2]);
        entry.mountPoint = decodeField(fields[4]);
        entry.fileSystemType = decodeField(fields[separator + 1]);
        entry.source = decodeField(fields[separator + 2]);
        table.m_entries.append(std::move(entry));
    }
    return table;
}

std::optional<MountTable> MountTable::read(const QString &mountInfoPath)
{
    QFile file(mountInfoPath);
    // mountinfo reports size 0, so read until the end rather than by size.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return fromMountInfo(text);
}

std::optional<MountTable> MountTable::current()
{
    return read(QStringLiteral("/proc/self/mountinfo"));
}

std::optional<MountEntry> MountTable::mountContaining(const QString &path) const
{
    const MountEntry *best = nullptr;
    for (const MountEntry &entry : m_entries) {
        // For "/home/anna", "/home" (5 characters) beats "/" (1); >= lets the later of two equal
        // mount points win.
        if (isAtOrBelow(path, entry.mountPoint) && (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = &entry;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace kelvara
