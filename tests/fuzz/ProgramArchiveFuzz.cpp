// Fuzz target: an update's archive, unpacked into a folder of its own. An
// input that is no gzip data is taken as the tar inside one, so mutations
// reach the tar headers. Whatever the archive holds, nothing lands beside
// the folder, and nothing in it is a link, a special file, a program that
// runs with other rights, or writable by others.
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/update/ProgramArchive.h"
#include "support/Deflated.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdint>
#include <sys/stat.h>

namespace {

// Traps unless everything below `folder` is a folder or a plain file that
// only its owner may write.
void checkUnpacked(const QString &folder)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0)
            __builtin_trap();
        if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode))
            __builtin_trap();
        if (status.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir sandbox;
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!bytes.startsWith("\x1f\x8b"))
        bytes = kelvara::test::deflated(bytes, 16 + MAX_WBITS, 1);
    const QString folder = sandbox.filePath(QStringLiteral("unpacked"));
    if (!QDir().mkdir(folder))
        __builtin_trap();
    const kelvara::Result<void> unpacked = kelvara::ProgramArchive::unpack(bytes, folder);
    if (!unpacked.ok() && unpacked.error().message.isEmpty())
        __builtin_trap();
    checkUnpacked(folder);
    if (QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        != QStringList{QStringLiteral("unpacked")})
        __builtin_trap();
    if (!kelvara::removeOwnFolder(folder).ok())
        __builtin_trap();
    return 0;
}
