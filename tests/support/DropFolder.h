/*
 * Writes files for a test into a temporary directory that goes when the object does, and gives
 * back their local-file URLs.
 */
#pragma once

#include "support/Files.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace kelvara::test {

// Files to hand over, in a fresh temporary folder.
class DropFolder
{
public:
    QString path(const QString &relative = QString()) const
    {
        return relative.isEmpty() ? m_root.path() : m_root.filePath(relative);
    }
    QUrl url(const QString &relative = QString()) const { return QUrl::fromLocalFile(path(relative)); }
    QUrl put(const QString &relative, const QByteArray &bytes = QByteArray("%PDF-1.4\n")) const
    {
        // A failed write marks the test as failed, but the URL is still returned.
        EXPECT_TRUE(writeFile(path(relative), bytes)) << relative.toStdString();
        return url(relative);
    }

private:
    QTemporaryDir m_root;
};

} // namespace kelvara::test
