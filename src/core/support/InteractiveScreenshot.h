#pragma once

#include "core/foundation/types/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QObject;

namespace kelvara {

// Lets the user capture a part of the screen with the desktop's own
// screenshot tool: the first of tools() found on PATH runs, interactively
// (a region or a window the user picks), and writes a PNG file. Nothing
// waits for it: the end of the tool is reported through a callback, and a
// tool still running at the deadline is killed.
namespace InteractiveScreenshot {

inline constexpr char kErrorDomain[] = "InteractiveScreenshot";

// How long the user may take to pick a part of the screen.
inline constexpr std::chrono::milliseconds kDeadline = std::chrono::minutes(5);

enum class ErrorCode { notStarted = 1, noTool = 2, timedOut = 3, crashed = 4 };

// A tool and its arguments; "%f" in an argument stands for the target path.
struct Tool
{
    QString program;
    QStringList arguments;
};

// GNOME's, KDE's, Xfce's tool, then ImageMagick's "import" (X11).
const QList<Tool> &tools();

using Done = std::function<void(const Result<void> &)>;

// Starts the first tool found and calls `done` once, on `context`'s thread,
// when it ended: ok when it exited (whether a picture came back shows in the
// target file: a user who cancels leaves none), an error when none is
// installed, it could not be started, it crashed or it was still running at
// the deadline. The process belongs to `context`: gone with it, and `done`
// never called.
void capture(const QString &targetPath, QObject *context, Done done, std::chrono::milliseconds deadline = kDeadline,
             const QList<Tool> &candidates = tools());

} // namespace InteractiveScreenshot
} // namespace kelvara
