#pragma once

// Points HOME and the XDG folders at folders below `root`, so that a test or
// benchmark run never touches the user's real folders or settings.

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

namespace kelvara {

// Makes HOME's folder and the XDG folders below `root` and hands each
// variable with its folder to `visit`.
template<typename Visit>
void forEachHomeFolder(const QString &root, Visit visit)
{
    const struct {
        const char *variable;
        const char *folder;
    } folders[] = {
        {"HOME", "home"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto &f : folders) {
        const QString path = root + u'/' + QLatin1String(f.folder);
        QDir().mkpath(path);
        visit(f.variable, path);
    }
    QFile::setPermissions(root + QLatin1String("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

inline void pointFoldersAt(const QString &root)
{
    forEachHomeFolder(root, [](const char *variable, const QString &path) {
        ::setenv(variable, QFile::encodeName(path).constData(), 1);
    });
}

} // namespace kelvara
