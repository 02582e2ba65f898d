/*
 * Checks what becomes of a source file after its import has succeeded. The fixture replaces the
 * delayed-call service with a recorder, so an import only schedules the move and the test decides
 * when it runs. The checks then look for the file in the desktop trash, in the .KelvaraTrash
 * folder beside the sources, or still in its old place. The order is therefore import, check the
 * schedule, run the scheduled moves, look at the disk.
 */
#include "ImportOperationFixture.h"

#include "core/importer/SourceTrash.h"
#include "core/storage/UbiquityService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kelvara::test {
namespace {

// Trash moves the operations scheduled, run when the test says.
struct ScheduledMoves
{
    // An entry here belongs to the action pushed with it. runAll() clears only the actions, so the
    // delays stay as a history of the whole test.
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::function<void()>> actions;

    void runAll()
    {
        // An action must not schedule another one while this loop runs, because push_back could
        // move the vector's storage under it.
        for (const auto &action : actions)
            action();
        actions.clear();
    }
};

class SourceTrashTest : public ImportOperationFixture
{
protected:
    SourceTrashTest()
    {
        services->runOnMainAfter = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            scheduled.delays.push_back(delay);
            scheduled.actions.push_back(std::move(action));
        };
    }

    // Imports the file with a session that trashes its sources.
    void importAndTrash(const QUrl &url, bool deleteAfterImport = true)
    {
        const auto run_ = session();
        run_->deleteAfterImport = deleteAfterImport;
        const auto op = operation(url, run_);
        run(op);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(op->outcome(), MVImportOperation::Outcome::succeeded)
            << op->errorMessage().value_or(QString()).toStdString();
    }

    static QString desktopTrash(const QString &name)
    {
        // The freedesktop.org trash layout keeps the trashed files under Trash/files in the user's
        // data folder.
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files/")
               + name;
    }
    QString fallback(const QString &name) const { return sourcePath(QStringLiteral(".KelvaraTrash/") + name); }

    ScheduledMoves scheduled;
};

TEST_F(SourceTrashTest, FreeNamesInTheTrashFolder)
{
    // The number goes before the last extension, so a.tar.gz becomes "a.tar 1.gz". The leading dot
    // of .notes starts no extension, so the number goes to the end there.
    const struct {
        const char *name;
        QStringList present;
        QString fileName;
        QString expected;
    } cases[] = {
        {"free", {}, QStringLiteral("invoice.pdf"), QStringLiteral("invoice.pdf")},
        {"second copy", {QStringLiteral("invoice.pdf")}, QStringLiteral("invoice.pdf"), QStringLiteral("invoice 1.pdf")},
        {"third copy", {QStringLiteral("invoice.pdf"), QStringLiteral("invoice 1.pdf")}, QStringLiteral("invoice.pdf"),
         QStringLiteral("invoice 2.pdf")},
        {"no extension", {QStringLiteral("scan")}, QStringLiteral("scan"), QStringLiteral("scan 1")},
        {"two dots", {QStringLiteral("a.tar.gz")}, QStringLiteral("a.tar.gz"), QStringLiteral("a.tar 1.gz")},
        {"hidden name", {QStringLiteral(".notes")}, QStringLiteral(".notes"), QStringLiteral(".notes 1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that names left by one case don't shift the numbers of
        // the next.
        QTemporaryDir folder;
        for (const QString &name : c.present)
            ASSERT_TRUE(writeFile(folder.filePath(name), "x"));
        EXPECT_EQ(SourceTrash::uniqueTrashDestination(folder.path(), c.fileName), folder.filePath(c.expected));
    }
    // A dangling link takes its name too.
    QTemporaryDir folder;
    // The target "gone" is never created. QFileInfo::exists follows links and reports false here,
    // so a check by it alone would hand out the taken name x.pdf.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("gone")), folder.filePath(QStringLiteral("x.pdf"))));
    EXPECT_EQ(SourceTrash::uniqueTrashDestination(folder.path(), QStringLiteral("x.pdf")),
              folder.filePath(QStringLiteral("x 1.pdf")));
}

TEST_F(SourceTrashTest, ImportedSourcesGoToTheTrashTwoSecondsLater)
{
    const QByteArray bytes = pdfBytes(400);
    const QUrl url = put(QStringLiteral("invoice.pdf"), bytes);
    importAndTrash(url);
    // Compares the whole list: exactly one move, after 2000 ms.
    ASSERT_EQ(scheduled.delays, std::vector{std::chrono::milliseconds(2000)});
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile())); // not before the delay
    scheduled.runAll();
    EXPECT_FALSE(QFileInfo::exists(url.toLocalFile()));
    EXPECT_EQ(readFile(desktopTrash(QStringLiteral("invoice.pdf"))), bytes);
}

TEST_F(SourceTrashTest, WithoutTheSessionsWishTheSourceStays)
{
    const QUrl url = put(QStringLiteral("keep.pdf"), pdfBytes(401));
    importAndTrash(url, false);
    // Nothing may even be scheduled, which is stricter than a move that does nothing.
    EXPECT_TRUE(scheduled.actions.empty());
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile()));
}

TEST_F(SourceTrashTest, SourcesTheDesktopTrashMustNotTakeGoBesideThem)
{
    const struct {
        const char *name;
        bool trashRefuses;
        bool syncFolder;
    } cases[] = {
        {"the trash refuses", true, false},
        {"a sync-client folder", false, true},
    };
    // Raised before each import, giving 411 to 414, so the second invoice.pdf isn't a repeat of
    // the first and the files read back can be told apart.
    int shade = 410;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In the sync folder case this stub reports success without moving anything. Had the move
        // gone through it, the source would still be there and the checks below would fail.
        services->moveToSystemTrash = [&c](const QString &, QString *error) {
            *error = QStringLiteral("refused");
            return !c.trashRefuses;
        };
        // The cast gives both branches a common type, since pointers to the two services don't
        // convert to each other.
        services->ubiquity = c.syncFolder ? std::shared_ptr<UbiquityService>(
                                                std::make_shared<SyncFolderUbiquityService>(sources.path()))
                                          : std::make_shared<PlainFolderUbiquityService>();
        // Two files of one name one after the other: the second gets a number.
        for (const QString &expected : {QStringLiteral("invoice.pdf"), QStringLiteral("invoice 1.pdf")}) {
            const QByteArray bytes = pdfBytes(++shade);
            importAndTrash(put(QStringLiteral("invoice.pdf"), bytes));
            scheduled.runAll();
            EXPECT_FALSE(QFileInfo::exists(sourcePath(QStringLiteral("invoice.pdf"))));
            EXPECT_EQ(readFile(fallback(expected)), bytes);
        }
        // Without this the second case would find invoice.pdf and "invoice 1.pdf" taken and start
        // at "invoice 2.pdf".
        QDir(sourcePath(QStringLiteral(".KelvaraTrash"))).removeRecursively();
    }
}

TEST_F(SourceTrashTest, ALinkGoesToTheTrashNeverItsTarget)
{
    const QByteArray bytes = pdfBytes(420);
    const QString target = sourcePath(QStringLiteral("target.pdf"));
    ASSERT_TRUE(writeFile(target, bytes));
    const QString link = sourcePath(QStringLiteral("link.pdf"));
    ASSERT_TRUE(QFile::link(target, link));
    importAndTrash(QUrl::fromLocalFile(link));
    scheduled.runAll();
    EXPECT_EQ(readFile(target), bytes);
    // isSymLink looks at the link itself, whereas an existence check would answer for the target.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(desktopTrash(QStringLiteral("link.pdf"))).isSymLink());
}

TEST_F(SourceTrashTest, APlaceholderLeftByTheSyncClientGoesBesideIt)
{
    const QString placeholder = sourcePath(QStringLiteral(".gone.pdf.icloud"));
    ASSERT_TRUE(writeFile(placeholder, "placeholder"));
    // Nothing exists at the path passed in. Only the placeholder is there, named with a dot before
    // the file name and .icloud after it.
    SourceTrash::moveFileToTrash(sourcePath(QStringLiteral("gone.pdf")), nullptr, *services);
    EXPECT_FALSE(QFileInfo::exists(placeholder));
    EXPECT_EQ(readFile(fallback(QStringLiteral(".gone.pdf.icloud"))), QByteArray("placeholder"));
}

TEST_F(SourceTrashTest, ALibraryClosedMeanwhileLeavesTheFile)
{
    const QUrl url = put(QStringLiteral("late.pdf"), pdfBytes(430));
    importAndTrash(url);
    // The move was scheduled while the library was open, so its state has to be looked at when the
    // action runs, not when it is scheduled.
    ASSERT_TRUE(closeAndWait(library()));
    scheduled.runAll();
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile()));
}

} // namespace
} // namespace kelvara::test
