#pragma once

#include "core/foundation/types/Result.h"

#include <QString>

namespace kelvara {

inline constexpr char kPathComponentErrorDomain[] = "PathComponent";

enum class PathComponentError {
    invalid = 1,
};

// An identifier that arrived from outside (a synced info file's workspace
// id, a client id read from a folder name or an asset URL) checked before it
// becomes one component of a path: refused when empty, "." or "..", or when
// it holds "/", "\" or NUL, since any of these would let a synced file name
// a place outside its own folder. `what` names the identifier in the error
// ("workspace id", "client id").
//
// Pure; any thread.
Result<QString> checkedPathComponent(const QString &identifier, const QString &what);

} // namespace kelvara
