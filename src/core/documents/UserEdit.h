#pragma once

#include <QString>

#include <functional>

namespace kelvara {

class Context;

// One edit a user makes in a screen (a field of the inspector, a switch),
// made undoable: `edit` runs inside the context's perform, its change event
// is taken at once, and the context's undo manager gets one step named
// `actionName` that writes the changed attributes' previous values back
// (Undo) and the edit's values again (Redo). Records the edit inserted
// (a new contact, category or tag) are deleted softly by Undo and restored
// by Redo. Undo and Redo are local edits themselves, so they reach the
// store, the log and other devices through the next save like any edit.
//
// Only edits made through this function become steps: the sync engine's
// applies, imports and merged background saves never do. A context without
// undo manager (any other than a library's main context) just runs the edit.
// Nothing is saved here.
//
// Main thread only (the undo manager's thread); `context` is a main-queue
// context that outlives the step or is reset with the undo manager.
void performUserEdit(Context &context, const QString &actionName, const std::function<void()> &edit);

} // namespace kelvara
