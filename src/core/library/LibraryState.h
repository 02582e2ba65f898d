#pragma once

#include <QLatin1String>
#include <QMetaType>
#include <QString>

#include <optional>

namespace kelvara {

// The life of one open library: initializing (reading, unlocking, loading
// until the first sync round has ended), ready, closing, closed. There is
// no way back: a closed library is never used again; opening the package
// once more makes a new library object.
//
// The raw values are part of the notification below and are kept.
enum class LibraryState {
    initializing = 0,
    ready = 1,
    closing = 2,
    closed = 3,
};

// "initializing", "ready", "closing", "closed" (log lines).
QString libraryStateText(LibraryState state);
// The state of a raw value; nothing for any value but 0 to 3.
std::optional<LibraryState> libraryStateFromRaw(int raw);
// Whether a library in state `from` may go to `to`: forward along
// initializing -> ready -> closing -> closed, initializing -> closing (a
// load that failed), or the same state again (announced once more).
bool isLibraryStateChangeAllowed(LibraryState from, LibraryState to);

// Posted on the main thread after every change of a library's state, with
// the library as sender and the user info {"state": new, "oldState":
// previous}, both as raw values (int).
inline constexpr QLatin1String MVLibraryStateDidChange("MVLibraryStateDidChange");
inline constexpr QLatin1String kLibraryStateKey("state");
inline constexpr QLatin1String kLibraryOldStateKey("oldState");

} // namespace kelvara

Q_DECLARE_METATYPE(kelvara::LibraryState)
