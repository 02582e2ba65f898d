#pragma once

#include "core/foundation/types/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kelvara {

// Lets the user capture a part of the screen with the desktop's own
// screenshot tool: the first of tools() found on PATH runs, interactively
// (a region or a window the user picks), and writes a PNG file. Blocks
// the calling thread until the tool ends.
namespace InteractiveScreenshot {

inline constexpr char kErrorDomain[] = "InteractiveScreenshot";

// A tool and its arguments; "%f" in an argument stands for the target path.
struct Tool
{
    QString program;
    QStringList arguments;
};

// GNOME's, KDE's, Xfce's tool, then ImageMagick's "import" (X11).
const QList<Tool> &tools();

// Runs the first tool found; an error when none is installed or it could
// not be started. Whether a picture came back shows in the target file:
// a user who cancels leaves none.
Result<void> capture(const QString &targetPath, const QList<Tool> &candidates = tools());

} // namespace InteractiveScreenshot
} // namespace kelvara
