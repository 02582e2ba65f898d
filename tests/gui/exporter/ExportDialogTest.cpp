#include "core/model/LocalSchema.h"
#include "core/model/LocalSettings.h"
#include "core/model/SettingsRecords.h"
#include "exporter/ExportLibrary.h"
#include "gui/exporter/ColumnsConfigView.h"
#include "gui/exporter/ExportDialog.h"
#include "support/TestImages.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using Option = ExportSettingsModel::Option;

struct DialogFixture
{
    test::ExportLibrary fixture;
    LocalSchema &local = *fixture.lib.library->settingsLocal();
    ExportDialog dialog{&local, defaultColumns(u"EUR"_s, mxTaxRatesList(fixture.lib.settings()))};

    void click(Option option) { QTest::mouseClick(dialog.checkBox(option), Qt::LeftButton); }
};

TEST(ExportDialog, ExportNeedsContentAndDependentRowsFollowTheirOption)
{
    DialogFixture f;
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
    f.click(Option::pdf);
    f.click(Option::pdfFormatted);
    f.click(Option::pdf);
    EXPECT_FALSE(f.dialog.checkBox(Option::pdfFormatted)->isEnabled());
    EXPECT_TRUE(f.local.lExportPDFFormatted()); // kept while disabled
    EXPECT_TRUE(writeTestImage(f.dialog, u"export/ExportDialog"_s));

    QSignalSpy accepted(&f.dialog, &QDialog::accepted);
    QTest::keyClick(&f.dialog, Qt::Key_Return);
    EXPECT_EQ(accepted.size(), 1);
}

TEST(ExportDialog, ColumnEditsAreStoredAndResetRestoresTheDefaults)
{
    DialogFixture f;
    f.dialog.show();
    ColumnsConfigView &view = *f.dialog.columnsView();
    ASSERT_EQ(view.count(), 23);
    view.item(2)->setCheckState(Qt::Unchecked); // hide "Date"
    view.item(4)->setText(u"Supplier"_s);
    QVariantList stored = mxExportColumns(f.local).toList();
    ASSERT_EQ(stored.size(), 23);
    EXPECT_EQ(stored.at(2).toMap().value(u"hidden"_s), QVariant(true));
    EXPECT_EQ(stored.at(4).toMap().value(u"title"_s), QVariant(u"Supplier"_s));
    EXPECT_TRUE(writeTestImage(view, u"export/ColumnsConfigView"_s));

    f.dialog.resetColumns();
    stored = mxExportColumns(f.local).toList();
    EXPECT_EQ(stored.at(2).toMap().value(u"hidden"_s), QVariant(false));
    EXPECT_EQ(view.item(4)->text(), u"Contact"_s);
}

} // namespace
} // namespace kelvara
