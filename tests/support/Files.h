#pragma once

// Writing and reading whole files in tests, in one line each.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

namespace kelvara::test {

// Writes `data` to `path`, its folders made first; with `permissions`, sets
// them. Whether it was written.
inline bool writeFile(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    file.close();
    return !permissions || file.setPermissions(permissions);
}

// The file's bytes; "<unreadable>" when it cannot be read, which no test
// expects.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every entry below `root`, links not followed, by its path relative to
// `root`: a folder as "<folder>", a link as "-> <target>", a file as its
// bytes. Two calls compare whole trees.
inline QMap<QString, QByteArray> entriesBelow(const QString &root)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        entries.insert(QDir(root).relativeFilePath(info.filePath()),
                       info.isSymLink() ? "-> " + QFile::encodeName(info.symLinkTarget())
                       : info.isDir()   ? QByteArray("<folder>")
                                        : readFile(info.filePath()));
    }
    return entries;
}

} // namespace kelvara::test
