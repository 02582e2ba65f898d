#pragma once

#include <QVariantMap>

#include <functional>
#include <optional>

namespace kelvara {

class LibraryImportModule;

// What the sidebar's progress area shows: a progress bar over 0..maximum,
// the stop button beside it, and the archive toggle, which takes the bar's
// place while nothing is in progress.
struct ImportProgressDisplay
{
    double maximum = 0;
    double value = 0;
    bool indicatorHidden = true;
    bool indeterminate = false;
    bool stopButtonHidden = true;
    bool archiveButtonHidden = false;

    friend bool operator==(const ImportProgressDisplay &, const ImportProgressDisplay &) = default;
};

// The display for the user info of mx_shouldUpdateProgressUI: "max" and
// "value" (numbers; 0 when absent or not a number) and "cancellable" (a
// Boolean, or absent). The bar is hidden once value reaches max, and the
// archive toggle shows exactly then; the bar is indeterminate at value 0,
// while a stop is pending (`cancelled`) or when max is 1; the stop button
// shows while the bar does, unless a stop is pending or the poster said it
// cannot be cancelled. Library loading posts "cancellable" false, the import
// queue none. None for an empty user info (no progress record).
std::optional<ImportProgressDisplay> importProgressDisplay(const QVariantMap &userInfo, bool cancelled);

// Stops every import of the module: logs "Stop all imports <queue>" at
// debug level, cancels every operation of its queue, and calls `stopped` on
// a later turn of the main thread once the queue is empty.
void stopAllImports(LibraryImportModule &module, std::function<void()> stopped);

} // namespace kelvara
