#pragma once

// What several tests of the application share.

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

namespace kelvara::test {

// A folder (made with its parents) that holds one empty file, "file".
inline void makeFolderWithFile(const QString &folder)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Takes the links of the given schemes in place of the desktop's
// applications while it lives.
class LinkCatcher : public QObject
{
    Q_OBJECT

public:
    explicit LinkCatcher(QStringList schemes = {QStringLiteral("https"), QStringLiteral("appstream")})
        : m_schemes(std::move(schemes))
    {
        for (const QString &scheme : std::as_const(m_schemes))
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~LinkCatcher() override
    {
        for (const QString &scheme : std::as_const(m_schemes))
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }

private:
    QStringList m_schemes;
};

// Points $XDG_DATA_HOME, while it lives, at a folder in which nothing can
// be made or written: a folder without write permission. Permissions do not
// stop root, and tests may run as root; then the data folder is a path below
// a regular file ("<temporary>/file/share"), which no one can make.
class UnwritableDataHome
{
public:
    UnwritableDataHome() : m_previous(qgetenv("XDG_DATA_HOME"))
    {
        if (::geteuid() == 0) {
            makeFolderWithFile(m_root.path());
            m_path = m_root.filePath(QStringLiteral("file/share"));
        } else {
            m_path = m_root.filePath(QStringLiteral("share"));
            QDir().mkpath(m_path);
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
        }
        ::setenv("XDG_DATA_HOME", QFile::encodeName(m_path).constData(), 1);
    }
    ~UnwritableDataHome()
    {
        ::setenv("XDG_DATA_HOME", m_previous.constData(), 1);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    UnwritableDataHome(const UnwritableDataHome &) = delete;
    UnwritableDataHome &operator=(const UnwritableDataHome &) = delete;

    QString path() const { return m_path; }

private:
    QTemporaryDir m_root;
    QByteArray m_previous;
    QString m_path;
};

} // namespace kelvara::test
