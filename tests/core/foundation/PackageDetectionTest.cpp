/*
 * Checks mxIsInsidePackage() against a small tree of real folders and files. The fixture builds
 * the tree in a temporary directory before each test, and a table then pairs URLs with the
 * expected answers. Real items are needed because the name alone does not decide: a folder with a
 * package extension counts, a plain file with the same extension does not.
 */
#include "core/foundation/files/PackageDetection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

class PackageDetection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char *folder : {"Books.kelvara-space/assets/abc", "Tool.APP/Contents/MacOS", "plain/sub",
                                   "inbox/Scan.kelvara-package"})
            ASSERT_TRUE(QDir(m_root.path()).mkpath(QLatin1String(folder)));
        // The folders come first because opening a file for writing does not create missing
        // parents. The last entry is deliberately a file, though its name ends like a package's.
        for (const char *file : {"Books.kelvara-space/assets/abc/invoice.pdf", "Tool.APP/Contents/MacOS/tool",
                                 "plain/sub/receipt.pdf", "plain/looks.kelvara-space"}) {
            QFile f(path(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }

    QString path(const char *relative) const { return m_root.filePath(QLatin1String(relative)); }
    QUrl url(const char *relative) const { return QUrl::fromLocalFile(path(relative)); }

    QTemporaryDir m_root;
};

TEST_F(PackageDetection, FindsAPackageFolderAboveOrAtTheUrl)
{
    // The package may be the item itself or a folder above it, and the item need not exist, as
    // "new.pdf" shows. The match ignores case, and a folder that merely holds a package is not
    // inside one.
    const struct {
        const char *name;
        QUrl url;
        bool expected;
    } cases[] = {
        {"file deep inside a library package", url("Books.kelvara-space/assets/abc/invoice.pdf"), true},
        {"folder inside a library package", url("Books.kelvara-space/assets"), true},
        {"the package folder itself", url("Books.kelvara-space"), true},
        {"file in an application bundle, extension in capitals", url("Tool.APP/Contents/MacOS/tool"), true},
        {"an import package", url("inbox/Scan.kelvara-package"), true},
        {"file not yet written inside a package", url("Books.kelvara-space/assets/new.pdf"), true},
        {"file in an ordinary folder tree", url("plain/sub/receipt.pdf"), false},
        {"a plain file named like a package", url("plain/looks.kelvara-space"), false},
        {"the folder holding a package", url("inbox"), false},
        {"the root folder", QUrl::fromLocalFile(QStringLiteral("/")), false},
        {"a web address", QUrl(QStringLiteral("https://example.com/Books.kelvara-space/x.pdf")), false},
        {"an empty URL", QUrl(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mxIsInsidePackage(c.url), c.expected);
    }
}

} // namespace
} // namespace kelvara
