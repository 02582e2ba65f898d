#include "core/model/MVUndoManager.h"

namespace kelvara {

MVUndoManager::MVUndoManager(QObject *parent) : QObject(parent) {}

void MVUndoManager::registerStep(Step step)
{
    if (m_undoing || m_redoing || !isUndoRegistrationEnabled())
        return;
    m_undoSteps.append(std::move(step));
    m_redoSteps.clear();
    Q_EMIT stepsChanged();
}

void MVUndoManager::undo()
{
    if (!canUndo() || m_undoing || m_redoing)
        return;
    Step step = m_undoSteps.takeLast();
    m_undoing = true;
    if (step.undo)
        step.undo();
    m_undoing = false;
    m_redoSteps.append(std::move(step));
    Q_EMIT stepsChanged();
}

void MVUndoManager::redo()
{
    if (!canRedo() || m_undoing || m_redoing)
        return;
    Step step = m_redoSteps.takeLast();
    m_redoing = true;
    if (step.redo)
        step.redo();
    m_redoing = false;
    m_undoSteps.append(std::move(step));
    Q_EMIT stepsChanged();
}

void MVUndoManager::removeAllActions()
{
    m_undoSteps.clear();
    m_redoSteps.clear();
    Q_EMIT stepsChanged();
}

void MVUndoManager::enableUndoRegistration()
{
    Q_ASSERT_X(m_disabled > 0, "MVUndoManager::enableUndoRegistration", "not disabled");
    if (m_disabled > 0)
        --m_disabled;
}

} // namespace kelvara
