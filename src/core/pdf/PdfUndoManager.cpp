/*
 * Moves steps of inverse actions between two stacks. Running a step opens a group, so whatever its
 * actions register is collected in m_open, and closing that group puts it on the opposite stack as
 * one step.
 */
#include "core/pdf/PdfUndoManager.h"

#include <utility>

namespace kelvara {

void PdfUndoManager::registerUndo(std::function<void()> action)
{
    if (m_depth > 0) {
        m_open.append(std::move(action));
        return;
    }
    Step step{std::move(action)};
    if (m_undoing) {
        m_redo.append(std::move(step));
        return;
    }
    // A new edit makes the undone steps obsolete; while redoing, the steps still waiting on m_redo
    // must survive.
    if (!m_redoing)
        m_redo.clear();
    m_undo.append(std::move(step));
}

void PdfUndoManager::beginUndoGrouping()
{
    ++m_depth;
}

void PdfUndoManager::endUndoGrouping()
{
    // At depth zero nothing is counted down, so the closing call in run() does nothing after an
    // action called removeAllActions().
    if (m_depth == 0 || --m_depth > 0)
        return;
    Step step = std::exchange(m_open, {});
    if (step.isEmpty())
        return;
    if (m_undoing) {
        m_redo.append(std::move(step));
        return;
    }
    if (!m_redoing)
        m_redo.clear();
    m_undo.append(std::move(step));
}

void PdfUndoManager::run(QList<Step> &from, bool undoing)
{
    if (from.isEmpty() || m_undoing || m_redoing)
        return;
    const Step step = from.takeLast();
    (undoing ? m_undoing : m_redoing) = true;
    // The inverse actions the step registers make one step again.
    beginUndoGrouping();
    for (auto action = step.crbegin(); action != step.crend(); ++action)
        (*action)();
    endUndoGrouping();
    (undoing ? m_undoing : m_redoing) = false;
}

void PdfUndoManager::undo()
{
    run(m_undo, true);
}

void PdfUndoManager::redo()
{
    run(m_redo, false);
}

void PdfUndoManager::removeAllActions()
{
    m_undo.clear();
    m_redo.clear();
    m_open.clear();
    m_depth = 0;
}

} // namespace kelvara
