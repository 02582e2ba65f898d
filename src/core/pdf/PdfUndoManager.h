#pragma once

#include <QList>

#include <functional>

namespace kelvara {

// The undo stack of a document manager's page edits. An edit registers the
// action that takes it back; performing that action registers the redo in
// turn (on the redo stack while undoing, on the undo stack while redoing),
// so each step swaps between the stacks. Groups (nestable) make the actions
// registered between their outermost begin and end one step, taken back in
// the reverse order of registration.
//
// Owned by the thread of its document manager.
class PdfUndoManager
{
public:
    void registerUndo(std::function<void()> action);
    void beginUndoGrouping();
    void endUndoGrouping();

    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }
    qsizetype undoCount() const { return m_undo.size(); }

    void undo();
    void redo();
    void removeAllActions();

private:
    using Step = QList<std::function<void()>>;
    void run(QList<Step> &from, bool undoing);

    QList<Step> m_undo;
    QList<Step> m_redo;
    Step m_open;     // the group being collected
    int m_depth = 0; // nesting of the open group
    bool m_undoing = false;
    bool m_redoing = false;
};

} // namespace kelvara
