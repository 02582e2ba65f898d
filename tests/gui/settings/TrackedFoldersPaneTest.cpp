/*
 * Tests the pane that lists the folders a library watches on this device. Source records are
 * written to an opened library, the pane's model reads them into rows, and opening and removing
 * work on the table's selection. A second test counts the model's fetches to see that a
 * notification refreshes the list while the pane is shown and not while it is hidden.
 */
#include "gui/settings/TrackedFoldersPane.h"
#include "gui/settings/TrackedFoldersModel.h"

#include "core/foundation/threading/NotificationCenter.h"
#include "core/importer/folders/SourceRecords.h"
#include "core/library/LibraryTestSupport.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DeviceIdentity.h"
#include "core/model/SourceSchema.h"
#include "support/TestImages.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QTableView>

#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

class TrackedFoldersPaneTest : public ::testing::Test
{
protected:
    // Creates a real folder in the home directory and a saved source record for it. The device
    // identifier decides whether the pane lists the record; the mode does not, as records with 0,
    // 1 and 2 are listed alike below.
    SourceSchema *track(const QString &name, const QString &device, std::optional<qint64> mode = 2)
    {
        const QString folder = QDir::homePath() + QStringLiteral("/") + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        Context &moc = *opened.library->moc();
        SourceSchema *source = SourceSchema::mxCreateRecord(&moc, std::nullopt, name, QStringLiteral("settings"));
        source->setDid(device);
        source->setFolderPath(folder);
        source->setPattern(sourceBookmarkText(QUrl::fromLocalFile(folder)));
        source->setMode(mode);
        EXPECT_TRUE(mxSaveAndHandleError(moc));
        return source;
    }

    OpenedLibrary opened;
};

TEST_F(TrackedFoldersPaneTest, ShowsThisDevicesFoldersAndRemovesTheSelectedOnes)
{
    // Added out of alphabetical order, so the titles read back below show the sorting. The fourth
    // record belongs to another device, hence 3 rows.
    track(QStringLiteral("Receipts"), currentDeviceId(), 0);
    track(QStringLiteral("Mail Inbox"), currentDeviceId(), 1);
    track(QStringLiteral("Scans"), currentDeviceId());
    track(QStringLiteral("Elsewhere"), QStringLiteral("another-device"));

    TrackedFoldersPane pane(opened.library);
    std::vector<QUrl> opened_;
    pane.openURL = [&](const QUrl &url) { opened_.push_back(url); };
    pane.resize(620, 240);
    pane.show();
    TrackedFoldersModel &model = pane.model();
    ASSERT_EQ(model.rowCount(), 3);
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles.append(model.index(row, TrackedFoldersModel::titleColumn).data().toString());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Mail Inbox"), QStringLiteral("Receipts"), QStringLiteral("Scans")}));
    EXPECT_EQ(model.index(1, TrackedFoldersModel::pathColumn).data().toString(), QStringLiteral("~/Receipts"));
    EXPECT_TRUE(writeTestImage(pane, QStringLiteral("TrackedFoldersPane")));

    pane.doDoubleClick();
    EXPECT_TRUE(opened_.empty()) << "nothing is selected";
    pane.table().selectRow(1);
    pane.doDoubleClick();
    EXPECT_EQ(opened_, std::vector{QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Receipts"))});

    QItemSelectionModel &selection = *pane.table().selectionModel();
    selection.select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Row 1 is still selected from the double click. Leaving rows 0 and 2 makes the removal cope
    // with a gap: once row 0 is gone, the old row 2 sits at 1.
    selection.select(model.index(1, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    pane.doRemoveSource();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("Receipts"));
    EXPECT_EQ(sourceAllActive(*opened.library->moc()).size(), 1);
    // The removal has to be saved already, not left pending in the context.
    EXPECT_FALSE(opened.library->moc()->hasChanges());
}

TEST_F(TrackedFoldersPaneTest, FollowsTheWatchedFoldersOnlyWhileVisible)
{
    TrackedFoldersPane pane(opened.library);
    pane.show();
    // Taken as a starting point, because this test does not fix how many fetches showing the pane
    // costs.
    const int shown = pane.model().fetchCount();
    NotificationCenter::defaultCenter().post(QStringLiteral("mx_willUpdateWatchedFoldersList"));
    EXPECT_EQ(pane.model().fetchCount(), shown + 1);
    pane.hide();
    NotificationCenter::defaultCenter().post(QStringLiteral("mx_willUpdateWatchedFoldersList"));
    EXPECT_EQ(pane.model().fetchCount(), shown + 1);
}

} // namespace
} // namespace kelvara::test
