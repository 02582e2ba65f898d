#pragma once

// Release folders of the program as its release archive unpacks them: the
// files and the marker beside bin/ (core/update's ReleaseFolder). The suite
// links kelvara_core_update.

#include "core/update/ReleaseFolder.h"

#include "support/Files.h"

#include <QMap>

namespace kelvara::test {

// Writes the marker of `program` into `folder`, listing `files`.
inline bool writeReleaseMarker(const QString &folder, const QStringList &files, const QString &program = QStringLiteral("kelvara"))
{
    return writeFile(folder + u'/' + ReleaseFolder::markerName(program), ReleaseFolder::markerText(files));
}

// Writes each of `files` (a path inside the folder and its bytes; those in
// bin/ executable) and the marker that lists them.
inline bool writeReleaseFolder(const QString &folder, const QMap<QString, QByteArray> &files,
                               const QString &program = QStringLiteral("kelvara"))
{
    for (auto file = files.begin(); file != files.end(); ++file) {
        const QFileDevice::Permissions permissions = file.key().startsWith(QStringLiteral("bin/"))
                                                         ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         : QFileDevice::Permissions();
        if (!writeFile(folder + u'/' + file.key(), file.value(), permissions))
            return false;
    }
    return writeReleaseMarker(folder, files.keys(), program);
}

} // namespace kelvara::test
