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
    return QString();
}

std::optional<LibraryState> libraryStateFromRaw(int raw)
{
    if (raw < int(LibraryState::initializing) || raw > int(LibraryState::closed))
        return std::nullopt;
    return LibraryState(raw);
}

} // namespace kelvara
