/*
 * Checks the library dialogs through what a user can do with them. The open dialog gets real
 * folders on disk and must either choose the selected one or step into it. The two questions block
 * until they are answered, so an alert ender is armed before each call, and the value the call
 * returns is compared with the row.
 */
#include "gui/library/LibraryDialogsView.h"

#include "core/foundation/text/Localization.h"
#include "gui/library/LibraryOpenDialog.h"
#include "support/Printers.h"
#include "support/TestImages.h"
#include "support/gui/AlertEnder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(LibraryOpenDialog, ChoosesLibraryFoldersAndEntersOtherFolders)
{
    QTemporaryDir root;
    QDir folder(root.path());
    // The suffix is all that marks this empty folder as a library. The next folder has an ordinary
    // name and counts because of its info.json, even though that file is empty. The third has
    // neither mark.
    ASSERT_TRUE(folder.mkpath(QStringLiteral("Taxes.kelvara-space")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral("Synced Library")));
    QFile info(root.filePath(QStringLiteral("Synced Library/info.json")));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.close();
    ASSERT_TRUE(folder.mkpath(QStringLiteral("Plain")));

    const struct {
        const char *name;
        QString folder;
        bool chosen;
    } rows[] = {
        {"package", QStringLiteral("Taxes.kelvara-space"), true},
        {"folder with a library's files", QStringLiteral("Synced Library"), true},
        {"plain folder", QStringLiteral("Plain"), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        LibraryOpenDialog dialog(QUrl::fromLocalFile(root.path()));
        dialog.show();
        dialog.selectFile(root.filePath(row.folder));
        if (row.chosen)
            test::writeTestImage(dialog, QStringLiteral("library-open-dialog"));
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, row.chosen);
        if (row.chosen) {
            EXPECT_EQ(dialog.chosenLibrary(), QUrl::fromLocalFile(root.filePath(row.folder)));
        } else {
            EXPECT_FALSE(dialog.chosenLibrary());
            // Accepting a plain folder enters it instead of choosing it, so the dialog's directory
            // is now that folder. Both sides are made absolute so that a different spelling of the
            // same path does not matter.
            EXPECT_EQ(QDir(dialog.directory()).absolutePath(), QDir(root.filePath(row.folder)).absolutePath());
        }
    }
}

TEST(LibraryDialogsView, TrashConfirmationAndRescueOfferAnswerOnlyTheirFirstButton)
{
    LibraryDialogsView dialogs;
    const QString ok = lc(QStringLiteral("OK"));
    const QString cancel = lc(QStringLiteral("Cancel"));
    const QString rescue = lc(QStringLiteral("library.rescue.action"));
    const struct {
        const char *name;
        // Kept as a function so that the alert appears inside the loop, when the row's ender
        // exists. Calling it while the table is built would block with nothing there to press a
        // button.
        std::function<bool()> ask;
        QString button;
        bool expected;
        QString text;
        QStringList buttons;
    } rows[] = {
        {"trash, cancelled", [&] { return dialogs.confirmEmptyTrash(); }, cancel, false,
         lc(QStringLiteral("trash.alertTitle")), {ok, cancel}},
        {"trash, confirmed", [&] { return dialogs.confirmEmptyTrash(); }, ok, true,
         lc(QStringLiteral("trash.alertTitle")), {ok, cancel}},
        {"rescue, declined", [&] { return dialogs.offerLibraryRescue(QUrl::fromLocalFile(QStringLiteral("/x"))); },
         cancel, false, lc(QStringLiteral("library.rescue.title")), {rescue, cancel}},
        {"rescue, accepted", [&] { return dialogs.offerLibraryRescue(QUrl::fromLocalFile(QStringLiteral("/x"))); },
         rescue, true, lc(QStringLiteral("library.rescue.title")), {rescue, cancel}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::NextAlertEnder ender(test::clickButton(row.button));
        EXPECT_EQ(row.ask(), row.expected);
        ASSERT_TRUE(ender.shown);
        EXPECT_EQ(ender.shown->text, row.text);
        EXPECT_EQ(ender.shown->buttonTitles, row.buttons);
        EXPECT_EQ(ender.shown->icon, QMessageBox::Warning);
    }
}

} // namespace
} // namespace kelvara
