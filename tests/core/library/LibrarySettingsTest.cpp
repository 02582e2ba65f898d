/*
 * Checks three things a library answers about itself: its two settings records, its display name
 * and the kind of window it gets. The settings tests take the database or the context away and see
 * whether the library still answers from what it kept. The name test feeds package paths through
 * attachPackage, and the window test switches a shared user default and records which kind the
 * window factory is asked for.
 */
#include "core/library/Library.h"
#include "core/library/LibraryInfo.h"
#include "core/library/LibraryWindows.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/model/Context.h"
#include "core/model/DeviceIdentity.h"
#include "core/model/LocalSchema.h"
#include "core/model/Schema.h"
#include "core/model/SettingsSchema.h"
#include "LibraryTestSupport.h"
#include "support/LogRecorder.h"
#include "support/library/RecordingWindowController.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(LibrarySettings, RecordsAreFetchedOnceAndKeptUntilCleared)
{
    test::OpenedLibrary opened;
    Library &library = *opened.library;
    SettingsSchema *shared = library.settingsShare();
    LocalSchema *local = library.settingsLocal();
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(local, nullptr);
    library.moc()->performAndWait([&] {
        EXPECT_EQ(shared->uid(), QLatin1String(kSharedSettingsUid));
        EXPECT_EQ(local->uid(), currentDeviceId());
    });

    // Kept: answered without the database.
    library.moc()->detachFromStore();
    EXPECT_EQ(library.settingsShare(), shared);
    EXPECT_EQ(library.settingsLocal(), local);
    library.clearSettingsCaches();
    // The same detached context now gives nullptr, which shows that the two equal pointers above
    // came from the cache and not from a new fetch.
    EXPECT_EQ(library.settingsShare(), nullptr);
    EXPECT_EQ(library.settingsLocal(), nullptr);
}

TEST(LibrarySettings, WithoutContextNoneAndAWarningOnlyWhenReady)
{
    const std::shared_ptr<Library> library = Library::create();
    test::LogRecorder log;
    EXPECT_EQ(library->settingsShare(), nullptr);
    EXPECT_EQ(library->settingsLocal(), nullptr);
    EXPECT_TRUE(log.warnings().isEmpty());

    // From here a missing context is worth a warning; before, while still initializing, the same
    // two calls stayed silent.
    library->setLibraryState(LibraryState::ready);
    EXPECT_EQ(library->settingsShare(), nullptr);
    EXPECT_EQ(library->settingsLocal(), nullptr);
    // The whole list is compared, so a third warning or another order fails. The extra parentheses
    // keep the macro from splitting its argument at the commas inside the braces.
    EXPECT_EQ(log.warnings(), (QStringList{QStringLiteral("#lib ") + library->logLabel() + QStringLiteral(" settingsShare nil"),
                                           QStringLiteral("#lib ") + library->logLabel() + QStringLiteral(" settingsLocal nil")}));
}

TEST(LibrarySettings, DisplayNameIsThePackageNameWithoutItsExtension)
{
    const struct {
        const char *path; // nullptr: no file
        const char *name;
    } rows[] = {
        {"/home/a/Taxes 2024.kelvara-space", "Taxes 2024"},
        {"/home/a/Taxes 2024.kelvara-space/", "Taxes 2024"},
        {"/home/a/Firm.2024.kelvara-space", "Firm.2024"},
        {"/home/a/Plain", "Plain"},
        {nullptr, "Kelvara"},
    };
    // Just the last suffix goes: "Firm.2024.kelvara-space" gives "Firm.2024", and a trailing slash
    // changes nothing. The nullptr row attaches no package and gets the fallback name.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<Library> library = Library::create();
        if (row.path)
            library->attachPackage(QUrl::fromLocalFile(QLatin1String(row.path)), nullptr, nullptr);
        EXPECT_EQ(libraryDisplayName(*library), QLatin1String(row.name));
    }
}

TEST(LibrarySettings, TheUserDefaultChoosesTheWindow)
{
    std::vector<LibraryWindowKind> made;
    LibraryServices services;
    services.makeWindowController = [&made](Library &, LibraryWindowKind kind) {
        made.push_back(kind);
        return std::make_unique<test::RecordingWindowController>();
    };
    for (const bool replaceClassic : {false, true}) {
        // Set before the library and its windows are made. The loop runs false, then true, so the
        // kinds arrive as classic, then web.
        UserDefaults::standard().setValue(QStringLiteral("ReplaceClassic"), replaceClassic);
        const std::shared_ptr<Library> library = Library::create(services);
        const std::shared_ptr<LibraryWindows> windows = LibraryWindows::attach(*library);
        windows->makeWindowControllers();
        EXPECT_EQ(windows->windowControllers().size(), 1u);
    }
    // The defaults are shared by the whole process; a value left behind would choose the window in
    // later tests.
    UserDefaults::standard().remove(QStringLiteral("ReplaceClassic"));
    EXPECT_EQ(made, (std::vector<LibraryWindowKind>{LibraryWindowKind::classic, LibraryWindowKind::web}));
}

} // namespace
} // namespace kelvara
