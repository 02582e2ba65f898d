#pragma once

// Libraries opened as the application opens them, with desktop search on:
// for the suites of the desktop search and of its settings section.

#include "core/desktopsearch/SpotlightLibraryController.h"
#include "core/desktopsearch/SpotlightRecord.h"
#include "core/foundation/environment/UserDefaults.h"
#include "support/library/LibraryWithModules.h"
#include "support/library/OpeningHarness.h"
#include "support/navigation/ManualScheduler.h"

#include <QTemporaryDir>

#include <memory>

namespace kelvara::test {

// An opening harness whose libraries get their desktop-search controller,
// with the user defaults, the index folder and the flush delay (`scheduler`)
// in the test's hand. The harness is the last member: it closes its
// libraries before the rest goes.
struct DesktopSearchOpening
{
    DesktopSearchOpening()
    {
        harness.services.makeSpotlightController = [this](Library &library) {
            return SpotlightLibraryController::create(library, environment);
        };
    }

    // Opens `url` with desktop search switched on for `workspaceId`.
    std::shared_ptr<Library> open(const QUrl &url, const QString &workspaceId)
    {
        SpotlightEnabledWorkspaces::set(defaults, workspaceId, true);
        return harness.openReady(url);
    }
    static SpotlightLibraryController &controllerOf(const std::shared_ptr<Library> &library)
    {
        return static_cast<SpotlightLibraryController &>(*modulesOf(*library)->spotlight());
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.conf"))};
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    SpotlightEnvironment environment{&defaults, folder.filePath(QStringLiteral("search")), scheduler};
    OpeningHarness harness;
};

} // namespace kelvara::test
