#pragma once

// Fixtures for the file-helper tests: a temporary folder tree and a scoped
// environment variable (the log recorder is support/LogRecorder.h).

#include "support/LogRecorder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <mutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kelvara::filetest {

// Sets (or, with nullopt, unsets) an environment variable and restores it.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const std::optional<QString> &value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};

// A temporary folder into which a test writes its tree.
class TempTree
{
public:
    TempTree() { EXPECT_TRUE(m_dir.isValid()); }

    QString root() const { return m_dir.path(); }
    QUrl rootUrl() const { return QUrl::fromLocalFile(m_dir.path()); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Writes a file, making its folders.
    void file(const QString &relative, const QByteArray &content = QByteArray("x")) const
    {
        const QString full = path(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).absolutePath()));
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }
    void folder(const QString &relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void link(const QString &relative, const QString &target) const
    {
        ASSERT_TRUE(QFile::link(target, path(relative)));
    }
    QByteArray read(const QString &relative) const
    {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const QString &relative) const { return QFileInfo(path(relative)).exists() || QFileInfo(path(relative)).isSymLink(); }

private:
    QTemporaryDir m_dir;
};

} // namespace kelvara::filetest
