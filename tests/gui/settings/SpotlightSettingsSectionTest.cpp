/*
 * Checks the desktop search section of a library's settings for a library without a controller,
 * one that is indexed and an encrypted one. The section is built on a library and its parts are
 * found by object name. Changes come from both ends, by clicks in the section and by calls on the
 * controller, and the widgets are compared with the state of the controller's indexer. Indexing
 * advances while events run, so a state is waited for before the next step relies on it.
 */
#include "gui/settings/library/SpotlightSettingsSection.h"

#include "core/desktopsearch/SpotlightLibraryController.h"
#include "core/foundation/text/Localization.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/storage/MxStorage.h"
#include "support/desktopsearch/DesktopSearchOpening.h"
#include "support/storage/Package.h"
#include "support/sync/EncryptedPackage.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using Kind = SpotlightIndexer::State::Kind;

struct SectionFixture : testing::Test, test::DesktopSearchOpening
{
    template<typename T>
    static T *part(QWidget &section, const char *name)
    {
        return section.findChild<T *>(QString::fromLatin1(name));
    }
    // isVisibleTo() ignores whether the section itself is on screen, so this tells whether the
    // rows have been hidden within it. It is false as soon as one of the two is hidden.
    static bool rowsShown(QWidget &section)
    {
        return part<QLabel>(section, "spotlightStatus")->isVisibleTo(&section)
               && part<QPushButton>(section, "spotlightRebuild")->isVisibleTo(&section);
    }
};

using SpotlightSettingsSectionTest = SectionFixture;

TEST_F(SpotlightSettingsSectionTest, ALibraryWithoutControllerHasNoSection)
{
    QWidget tab;
    auto *section = new SpotlightSettingsSection(Library::create(), &tab);
    EXPECT_FALSE(section->hasController());
    EXPECT_TRUE(section->findChildren<QWidget *>().isEmpty());
    tab.show();
    // Showing a parent shows its children except those hidden explicitly, so the section has to
    // have hidden itself.
    EXPECT_FALSE(section->isVisible());
}

TEST_F(SpotlightSettingsSectionTest, FollowsTheSwitchAndTheIndexer)
{
    test::Package package;
    const std::shared_ptr<Library> library = open(package.url(), u"0workspace0000000000000001"_s);
    const std::shared_ptr<Context> moc = library->moc();
    moc->performAndWait([&] {
        // 120 saved records give the progress and the final count a known total.
        for (int i = 0; i < 120; ++i)
            DocumentSchema::mxCreateRecord(moc.get(), QStringLiteral("doc%1").arg(i));
    });
    ASSERT_TRUE(mxSaveAndHandleError(*moc));
    SpotlightLibraryController &controller = controllerOf(library);
    SpotlightSettingsSection section(library);
    section.resize(480, section.sizeHint().height());
    section.show();
    QLabel &status = *part<QLabel>(section, "spotlightStatus");
    QPushButton &rebuild = *part<QPushButton>(section, "spotlightRebuild");
    QCheckBox &toggle = *part<QCheckBox>(section, "spotlightSwitch");
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(part<QLabel>(section, "spotlightNote")->text(), lc(u"s.spotlight.info"_s));
    // The first indexing must be over, or the rebuild below would start in the middle of it.
    ASSERT_TRUE(test::processEventsUntil([&] { return controller.indexer().state().kind == Kind::upToDate; }));
    ASSERT_TRUE(rowsShown(section));

    // A rebuild shows its progress and cannot be asked twice meanwhile.
    rebuild.click();
    // Read with no events run since the click, so the count is still 0 of 120.
    EXPECT_EQ(status.text(), lcc(u"s.spotlight.status.indexing"_s, {u"0"_s, u"120"_s}));
    EXPECT_FALSE(rebuild.isEnabled());
    // Delivers just the layout requests, so the picture is laid out without running the other
    // posted events, which could move the indexing on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    test::writeTestImage(section, u"settings/spotlight-section-indexing"_s);
    ASSERT_TRUE(test::processEventsUntil([&] { return controller.indexer().state().kind == Kind::upToDate; }));
    EXPECT_EQ(status.text(), lcc(u"s.spotlight.status.upToDate"_s, {u"120"_s}));
    EXPECT_EQ(status.palette().color(QPalette::WindowText), QColor(0x2e, 0x7d, 0x32));
    EXPECT_TRUE(rebuild.isEnabled());
    test::writeTestImage(section, u"settings/spotlight-section-current"_s);

    // Off hides status and rebuild at once; on shows them again.
    toggle.click();
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_FALSE(rowsShown(section));
    ASSERT_TRUE(test::processEventsUntil([&] { return controller.indexer().state().kind == Kind::off; }));
    // Switched on through the controller this time, so the section has to follow a change it did
    // not make.
    controller.setEnabled(true);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_TRUE(rowsShown(section));
    ASSERT_TRUE(test::processEventsUntil([&] { return controller.indexer().state().kind == Kind::upToDate; }));
}

TEST_F(SpotlightSettingsSectionTest, AnEncryptedLibraryOffersNoIndexing)
{
    test::EncryptedPackage package;
    // Has to be set before open(), which needs the password.
    harness.answerPassword(test::EncryptedPackage::password());
    const std::shared_ptr<Library> library = open(package.url(), u"0secret000000000000000001"_s);
    SpotlightSettingsSection section(library);
    section.resize(480, section.sizeHint().height());
    section.show();
    QCheckBox &toggle = *part<QCheckBox>(section, "spotlightSwitch");
    EXPECT_TRUE(toggle.isChecked()); // the stored switch
    EXPECT_FALSE(toggle.isEnabled());
    EXPECT_EQ(part<QLabel>(section, "spotlightNote")->text(), lc(u"s.spotlight.encrypted"_s));
    EXPECT_FALSE(rowsShown(section));
    test::writeTestImage(section, u"settings/spotlight-section-encrypted"_s);
}

} // namespace
} // namespace kelvara
