/*
 * Turns library states into log text, checks raw numbers before they become states, and decides
 * which step from one state to another is allowed.
 */
#include "core/library/LibraryState.h"

namespace kelvara {

QString libraryStateText(LibraryState state)
{
    switch (state) {
    case LibraryState::initializing:
        return QStringLiteral("initializing");
    case LibraryState::ready:
        return QStringLiteral("ready");
    case LibraryState::closing:
        return QStringLiteral("closing");
    case LibraryState::closed:
        return QStringLiteral("closed");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return QString();
}

std::optional<LibraryState> libraryStateFromRaw(int raw)
{
    // The range test relies on the raw values having no gaps: -1 and 4 give nothing, 3 gives
    // closed.
    if (raw < int(LibraryState::initializing) || raw > int(LibraryState::closed))
        return std::nullopt;
    return LibraryState(raw);
}

bool isLibraryStateChangeAllowed(LibraryState from, LibraryState to)
{
    if (from == to)
        return true;
    switch (from) {
    case LibraryState::initializing:
        return to == LibraryState::ready || to == LibraryState::closing;
    case LibraryState::ready:
        // A ready library cannot go straight to closed; it has to pass through closing.
        return to == LibraryState::closing;
    case LibraryState::closing:
        return to == LibraryState::closed;
    case LibraryState::closed:
        return false;
    }
    return false;
}

} // namespace kelvara
