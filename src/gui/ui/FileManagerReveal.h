#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace kelvara {

// Shows files selected in the desktop's file manager
// (org.freedesktop.FileManager1 ShowItems on the session bus, asynchronous:
// a missing file manager never holds the program up); opens the first
// file's folder when no file manager answers. Only local files are passed
// on; nothing happens without one. Main thread.
void revealInFileManager(const QList<QUrl> &files);
void revealInFileManager(const QString &path);

} // namespace kelvara
