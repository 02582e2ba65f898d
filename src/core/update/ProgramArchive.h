#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>

namespace kelvara {

// The reader of an update's archive: a gzip'd tar (ustar, pax or GNU) of a
// program folder, unpacked into a folder without any other program.
//
// An archive is untrusted even when its signature checks: it holds folders
// and regular files only, each inside the folder it is unpacked into. It is
// refused, with a message that names the entry, when an entry
//   - names an absolute path or one with a ".." component;
//   - is a link (symbolic or hard), a device, a FIFO or of any kind a
//     release does not hold;
//   - is a file with the set-user-ID or set-group-ID bit;
//   - comes twice, or lies below something that is no folder;
// and when the archive is damaged (its gzip trailer's checksum or length
// included, read to the stream's end), ends early, or grows beyond its
// limits (kMaxUnpackedBytes once inflated, kMaxEntries entries). It is
// inflated and written as it is read, never held whole. Files are made
// exclusively (an existing one is refused) and never through a link. No
// mode of the archive is taken whole: a file executable by anyone is made
// 0755, any other 0644, a folder 0755, so nothing unpacked is writable by
// others.
//
// Any thread; no state.
class ProgramArchive
{
public:
    static constexpr qint64 kMaxUnpackedBytes = qint64(2) << 30;
    static constexpr int kMaxEntries = 20000;

    // Unpacks `archive` into `folder`, an existing empty folder. On an error
    // the folder holds what was unpacked before it (nothing outside it).
    static Result<void> unpack(const QByteArray &archive, const QString &folder);
};

} // namespace kelvara
