/*
 * Builds a package tree with conflict copies in ordinary, hidden and linked places, then compares
 * the paths found by the search with a list made by Qt's iterator and the name parser. The
 * iterator serves as the reference, so the two must agree on which folders to enter and which
 * links to list.
 */
#include "core/storage/ConflictVersions.h"

#include "support/Printers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Creates the parent folders first, since opening a file for writing does not. A failed open ends
// this helper, not the test.
void put(const QString &path)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// The search for conflict copies finds exactly the files the directory
// iterator of Qt lists below the package (hidden folders entered, linked
// folders not; links to files and broken links listed, links to folders
// not), whatever the tree holds.
TEST(ConflictCopyWalk, FindsWhatTheDirectoryIteratorLists)
{
    QTemporaryDir temporary;
    const QString root = temporary.filePath(QStringLiteral("Test.kelvara-space"));
    const QString outside = temporary.filePath(QStringLiteral("outside"));
    const QString copy = QStringLiteral(".sync-conflict-20240101-120000-ABCDEFG.dat");
    put(root + QStringLiteral("/transactions/B/1/5") + copy);
    put(root + QStringLiteral("/transactions/B/1/6.dat"));
    put(root + QStringLiteral("/.hidden/7") + copy);
    put(root + QStringLiteral("/assets/B/1/0 (conflicted copy 2024-01-01).dat"));
    put(outside + QStringLiteral("/8") + copy);
    // A folder may itself be named like a copy: it must not be reported, yet the copy inside it
    // must be.
    QDir().mkpath(root + QStringLiteral("/folder") + copy + QStringLiteral("/inner"));
    put(root + QStringLiteral("/folder") + copy + QStringLiteral("/inner/9") + copy);
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/8") + copy, root + QStringLiteral("/file-link") + copy));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/folder-link") + copy));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/gone"), root + QStringLiteral("/broken") + copy));

    QStringList expected;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const std::optional<ConflictCopyName> name = parseConflictCopyName(it.fileName());
        if (name && !name->originalName.isEmpty())
            expected.append(it.fileInfo().absolutePath() + u'/' + it.fileName());
    }
    // The iterator promises no order. The found list is not sorted here, so the search has to
    // return its paths sorted.
    expected.sort();

    QStringList found;
    for (const ConflictCopy &conflict : findConflictCopies(root))
        found.append(conflict.copyPath);
    // The six are 5, 7, 0, 9, the file link and the broken link; a fixed number keeps two equally
    // short lists from passing.
    EXPECT_EQ(found.size(), 6);
    EXPECT_EQ(found, expected);
}

} // namespace
} // namespace kelvara
