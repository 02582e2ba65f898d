/*
 * Keeps two stacks between which a step moves when it runs, and treats everything between two
 * marker steps as one undo or redo. undoWithFlag() drives both directions: it closes an open
 * group, runs one step and repeats while the flag flipped by the markers is set.
 */
#include "core/model/MVUndoManager.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"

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

void MVUndoManager::undoWithFlag(bool undo)
{
    endLongGroup();
    int counter = 1;
    undo ? undoOneStep() : redoOneStep();
    // With the steps begin, A, B, end, an undo runs end (flag on), B, A and begin (flag off), so
    // counter is 4. The isEmpty() test ends the run when the other marker is not on the stack.
    while (m_undoInsideLongGroup && !(undo ? m_undoSteps : m_redoSteps).isEmpty()) {
        ++counter;
        undo ? undoOneStep() : redoOneStep();
    }
    log.debug(QStringLiteral("Undo: %1, %2 times").arg(undo ? QStringLiteral("undo") : QStringLiteral("redo")).arg(counter));
    // Needed when the steps ran out before the second marker; a flag left on would make the next
    // single undo run on.
    m_undoInsideLongGroup = false;
}

void MVUndoManager::undoOneStep()
{
    if (m_undoSteps.isEmpty() || m_undoing || m_redoing)
        return;
    Step step = m_undoSteps.takeLast();
    m_undoing = true;
    if (step.undo)
        step.undo();
    m_undoing = false;
    m_redoSteps.append(std::move(step));
    Q_EMIT stepsChanged();
}

void MVUndoManager::redoOneStep()
{
    if (m_redoSteps.isEmpty() || m_undoing || m_redoing)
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
    // Cleared directly, since endLongGroup() would register another marker.
    m_groupActive = false;
    m_undoInsideLongGroup = false;
    log.debug(QStringLiteral("Undo: removeAllActions"));
    m_undoSteps.clear();
    m_redoSteps.clear();
    Q_EMIT stepsChanged();
}

void MVUndoManager::enableUndoRegistration()
{
    // Where the assert is compiled out, an unmatched call leaves the count at 0; a negative count
    // would read as disabled.
    Q_ASSERT_X(m_disabled > 0, "MVUndoManager::enableUndoRegistration", "not disabled");
    if (m_disabled > 0)
        --m_disabled;
}

void MVUndoManager::beginLongGroup()
{
    if (m_groupActive)
        return;
    log.debug(QStringLiteral("Undo: Begin Long Group"));
    // Set before the marker is registered: registerStep() emits stepsChanged(), and a listener
    // asking canUndo() then must already see the group open.
    m_groupActive = true;
    registerLongGroupMarker(QStringLiteral("begin"));
}

void MVUndoManager::endLongGroup()
{
    if (!m_groupActive)
        return;
    log.debug(QStringLiteral("Undo: End Long Group"));
    m_groupActive = false;
    registerLongGroupMarker(QStringLiteral("end"));
}

// A marker step flips the flag whichever way it runs, so an undo or redo
// run that passes one marker keeps going until it passes the other.
void MVUndoManager::registerLongGroupMarker(const QString &marker)
{
    const auto flip = [this, marker] { longGroupMarker(marker); };
    registerStep({lc(QStringLiteral("Import")), flip, flip});
}

void MVUndoManager::longGroupMarker(const QString &marker)
{
    m_undoInsideLongGroup = !m_undoInsideLongGroup;
    log.debug(QStringLiteral("Undo: Long Marker = %1 | %2").arg(m_undoInsideLongGroup ? 1 : 0).arg(marker));
}

} // namespace kelvara
