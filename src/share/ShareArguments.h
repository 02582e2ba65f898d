#pragma once

#include "share/SlotBuilder.h"

namespace kelvara {

// The file manager's arguments as shared items, one item per argument:
// an http or https address is a link; a path or file URL is a file typed
// by its content and name (".emlx" as an Apple Mail message), named by
// its base name; anything else is an item of no type, which the slots skip.
// One file and one link given together are one item (at the file's place):
// the file with the address it came from, which its slot carries. Any other
// link has no file of its own item and is not sent (SharePlan::unsent).
QList<ShareItem> shareItemsFromArguments(const QStringList &arguments, const QString &workingFolder);

} // namespace kelvara
