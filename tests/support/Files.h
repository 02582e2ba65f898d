#pragma once

// Writing and reading whole files in tests, in one line each.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

} // namespace kelvara::test
