#pragma once

// What several tests of the application share.

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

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

} // namespace kelvara::test
