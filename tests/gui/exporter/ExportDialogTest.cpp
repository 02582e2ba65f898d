/*
 * Works the export dialog and the module around it through their real widgets and checks what
 * lands in the local settings and on disk. The first two tests build the dialog directly on the
 * settings record of a test library, change boxes and columns, and read the same record back. The
 * last test starts from ExportModule and follows a whole run: dialog, file panel, archive, closing
 * message. The panel and the message appear while events are processed, so that test polls the
 * application's windows for them before going on.
 */
#include "core/model/LocalSchema.h"
#include "core/model/LocalSettings.h"
#include "core/model/SettingsRecords.h"
#include "exporter/ExportLibrary.h"
#include "gui/exporter/ColumnsConfigView.h"
#include "gui/exporter/ExportDialog.h"
#include "gui/exporter/ExportModule.h"
#include "support/Waiting.h"
#include "support/TestImages.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using Option = ExportSettingsModel::Option;

// The order of the members matters: local refers into fixture and dialog is built from both. They
// are initialised from top to bottom and destroyed in reverse, so the dialog is gone before the
// library it points into.
struct DialogFixture
{
    test::ExportLibrary fixture;
    LocalSchema &local = *fixture.lib.library->settingsLocal();
    ExportDialog dialog{&local, defaultColumns(u"EUR"_s, mxTaxRatesList(fixture.lib.settings()))};

    void click(Option option) { dialog.checkBox(option)->click(); }
};

TEST(ExportDialog, ExportNeedsContentAndDependentRowsFollowTheirOption)
{
    DialogFixture f;
    // Clears the six kinds of content first, so that the state of the button does not depend on
    // what the settings start with.
    for (Option option : {Option::pdf, Option::original, Option::xls, Option::csv, Option::json, Option::datev})
        f.dialog.checkBox(option)->setChecked(false);
    f.dialog.show();
    EXPECT_FALSE(f.dialog.exportButton()->isEnabled());
    f.click(Option::zip);
    EXPECT_FALSE(f.dialog.exportButton()->isEnabled()); // an option is no content
    EXPECT_FALSE(f.dialog.checkBox(Option::createFolder)->isEnabled());
    f.click(Option::json);
    EXPECT_TRUE(f.dialog.exportButton()->isEnabled());
    EXPECT_TRUE(f.local.lExportJSON()); // stored at once
    EXPECT_FALSE(f.dialog.checkBox(Option::pdfFormatted)->isEnabled());
    // The formatted box can be clicked only while PDF is checked, because click() does nothing on
    // a disabled button. So PDF goes on, the formatted box is set, and PDF goes off again.
    f.click(Option::pdf);
    f.click(Option::pdfFormatted);
    f.click(Option::pdf);
    EXPECT_FALSE(f.dialog.checkBox(Option::pdfFormatted)->isEnabled());
    EXPECT_TRUE(f.local.lExportPDFFormatted()); // kept while disabled
    QDir().mkpath(test::testImagesFolder() + u"/export"_s);
    EXPECT_TRUE(test::writeTestImage(f.dialog, u"export/ExportDialog"_s));

    // JSON is still checked from above, so the dialog has content and Return may accept it. The
    // spy has to exist before the key is sent.
    QSignalSpy accepted(&f.dialog, &QDialog::accepted);
    QTest::keyClick(&f.dialog, Qt::Key_Return);
    EXPECT_EQ(accepted.size(), 1);
}

TEST(ExportDialog, ColumnEditsAreStoredAndResetRestoresTheDefaults)
{
    DialogFixture f;
    f.dialog.show();
    ColumnsConfigView &view = *f.dialog.columnsView();
    // An assert, because the rows taken below would be null in a shorter list.
    ASSERT_EQ(view.count(), 23);
    view.item(2)->setCheckState(Qt::Unchecked); // hide "Date"
    view.item(4)->setText(u"Supplier"_s);
    // Read straight from the settings while the dialog is still open: an edit needs no confirming
    // to be stored. Row 2 of the view is entry 2 of the stored list.
    QVariantList stored = mxExportColumns(f.local).toList();
    ASSERT_EQ(stored.size(), 23);
    EXPECT_EQ(stored.at(2).toMap().value(u"hidden"_s), QVariant(true));
    EXPECT_EQ(stored.at(4).toMap().value(u"title"_s), QVariant(u"Supplier"_s));
    QDir().mkpath(test::testImagesFolder() + u"/export"_s);
    EXPECT_TRUE(test::writeTestImage(view, u"export/ColumnsConfigView"_s));

    f.dialog.resetColumns();
    // The list read before is a copy, so it has to be fetched again to show the reset.
    stored = mxExportColumns(f.local).toList();
    EXPECT_EQ(stored.at(2).toMap().value(u"hidden"_s), QVariant(false));
    EXPECT_EQ(view.item(4)->text(), u"Contact"_s);
}

} // namespace
} // namespace kelvara

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

TEST(ExportModule, DialogThenSavePanelThenTheRun)
{
    test::ExportLibrary fixture;
    LocalSchema &local = *fixture.lib.library->settingsLocal();
    local.setLExportZIP(true);
    local.setLExportCSV(true);
    ExportModule module(*fixture.lib.library);
    EXPECT_EQ(module.proposedFileName().endsWith(u" Export"_s), true);

    module.showExportDialog(fixture.documents);
    ASSERT_TRUE(module.dialog());
    module.dialog()->exportButton()->click();
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // Hidden windows do not count: the panel must be on screen before it is filled in.
            if (auto *found = qobject_cast<QFileDialog *>(widget); found && found->isVisible())
                panel = found;
        }
        return panel != nullptr;
    }));
    QTemporaryDir folder;
    const QString destination = folder.filePath(u"Q1 Export.zip"_s);
    // Typed into the panel as the user does.
    panel->setDirectory(folder.path());
    // This is the object name of the name field in Qt's own file dialog; a native panel would have
    // no such child.
    auto *name = panel->findChild<QLineEdit *>(u"fileNameEdit"_s);
    ASSERT_TRUE(name);
    name->setText(u"Q1 Export.zip"_s);
    // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
    QMetaObject::invokeMethod(panel, "accept");
    // A missing file has size 0, so this waits both for the archive to appear and for its first
    // bytes. The QFileInfo is made anew at each poll because it caches what it read.
    EXPECT_TRUE(test::processEventsUntil([&] { return QFileInfo(destination).size() > 0; }));
    // The name is remembered without its suffix: "Q1 Export.zip" is stored as "Q1 Export".
    EXPECT_EQ(local.lExportFileName(), u"Q1 Export"_s);

    // The run ends with a word of where the archive went, which offers to
    // show it in the file manager.
    QMessageBox *finished = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()
                && box->objectName() == u"exportFinished"_s)
                finished = box;
        }
        return finished != nullptr;
    }));
    EXPECT_EQ(finished->text(), u"Export Finished"_s);
    EXPECT_EQ(finished->informativeText(),
              u"“Q1 Export.zip” was saved in the folder “%1”."_s.arg(QDir::cleanPath(folder.path())));
    auto *show = finished->findChild<QPushButton *>(u"showInFileManager"_s);
    ASSERT_TRUE(show);
    EXPECT_EQ(show->text(), u"Show in File Manager"_s);
    EXPECT_TRUE(test::writeTestImage(*finished, u"export-finished"_s));
    // Turns null when the box is deleted, which the raw pointer could not tell.
    const QPointer<QMessageBox> closing(finished);
    finished->button(QMessageBox::Ok)->click();
    // Objects given to deleteLater() go when control returns to the event loop. The test does not
    // return there, so the pending deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closing);
}

} // namespace
} // namespace kelvara
