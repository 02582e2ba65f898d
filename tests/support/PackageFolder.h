#pragma once

// A package folder in a temporary folder, for every suite that reads or
// writes package files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace kelvara::test {

// A package folder "Test.kelvara-space" in a fresh temporary folder.
class PackageFolder
{
public:
    PackageFolder() { QDir(m_root.path()).mkdir(QStringLiteral("Test.kelvara-space")); }

    QString path() const { return m_root.path() + QStringLiteral("/Test.kelvara-space"); }
    QUrl url() const { return QUrl::fromLocalFile(path()); }
    QString filePath(const QString &relative) const { return path() + u'/' + relative; }

    QByteArray contents(const QString &relative) const
    {
        QFile file(filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void put(const QString &relative, const QByteArray &bytes) const
    {
        const QString full = filePath(relative);
        QDir().mkpath(full.left(full.lastIndexOf(u'/')));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    bool exists(const QString &relative) const { return QFile::exists(filePath(relative)); }
    // Every entry below the package, hidden ones too, as relative paths, sorted.
    QStringList tree() const
    {
        QStringList entries;
        collect(path(), QString(), entries);
        entries.sort();
        return entries;
    }

private:
    static void collect(const QString &folder, const QString &prefix, QStringList &entries)
    {
        const QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            entries.append(prefix + name);
            if (QFileInfo(dir.filePath(name)).isDir())
                collect(dir.filePath(name), prefix + name + u'/', entries);
        }
    }

    QTemporaryDir m_root;
};

} // namespace kelvara::test
