#pragma once

// A library database in a temporary folder, for every suite that needs a
// record store.

#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/CoreDataStack.h"

#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace kelvara::test {

// A library database in a temporary folder, opened as the library does it.
class TemporaryLibrary
{
public:
    TemporaryLibrary() { EXPECT_TRUE(m_folder.isValid()); }

    QString path(const QString &name = QStringLiteral("local/library.sqlite")) const
    {
        return m_folder.filePath(name);
    }
    QUrl url(const QString &name = QStringLiteral("local/library.sqlite")) const
    {
        return QUrl::fromLocalFile(path(name));
    }

    // The library context over the database (opened anew on every call).
    std::shared_ptr<Context> open(const QString &name = QStringLiteral("local/library.sqlite"))
    {
        return mxSetupCoreDataStack(url(name), std::make_shared<AppWorkspace>());
    }

private:
    QTemporaryDir m_folder;
};

} // namespace kelvara::test
