#pragma once

#include <QStringList>

class QWidget;

namespace kelvara {

// Tells the user which files the imports of an earlier run did not bring
// in (the program ended before they finished) and that they can be
// imported again: an information alert with the names (at most
// kListedNames, then how many more) above `window`, which it does not block
// (the window works on and the program can quit while it is up). Returns at
// once; no event loop runs inside. Main thread only.
inline constexpr qsizetype kListedNames = 20;
void showImportsCutShort(QWidget *window, const QStringList &names);

} // namespace kelvara
