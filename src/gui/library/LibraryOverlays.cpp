#include "gui/library/LibraryOverlays.h"

#include "core/library/LibraryModules.h"

namespace kelvara {

void installLibraryOverlays(LibraryServices &services, LibraryOverlaySettings settings)
{
    services.unlockLibrary = [settings](Library &library) { unlockLibrary(library, settings); };
    services.showICloudDownloadDialog = [download = settings.download](Library &library) {
        showICloudDownloadDialog(library, download);
    };
}

} // namespace kelvara
