/*
 * Fills two hooks of the library services with functions that show screens in the library's
 * window, keeping the download settings for later calls.
 */
#include "gui/library/LibraryOverlays.h"

#include "core/library/LibraryModules.h"

namespace kelvara {

void installLibraryOverlays(LibraryServices &services, LibraryOverlaySettings settings)
{
    services.unlockLibrary = [](Library &library) { unlockLibrary(library); };
    services.showICloudDownloadDialog = [download = std::move(settings.download)](Library &library) {
        return showICloudDownloadDialog(library, download);
    };
}

} // namespace kelvara
