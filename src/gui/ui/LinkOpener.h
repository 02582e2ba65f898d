#pragma once

#include <QString>

namespace kelvara {

// Opens a link (a web page, a mail address, a folder) with the desktop's
// default application for it. False when the text is not a valid URL, which
// opens nothing; otherwise whether the desktop took the link. Help and
// product links, the hand-off to banking programs, export folders and log
// links go through here.
//
// Main thread only (QDesktopServices needs the QGuiApplication).
bool openURLString(const QString &text);

} // namespace kelvara
