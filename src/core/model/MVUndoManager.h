#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace kelvara {

// The undo manager of a library context (each library context gets a new
// one when the stack is set up; the library document uses it as its own).
//
// A small stack of steps, each a pair of actions that undo and redo one
// change. Qt's QUndoStack lives in QtGui, which the core does not link;
// screens that want a QUndoStack view adapt this one.
//
// Registering a step clears the redo steps. While a step is undone or redone,
// and while registration is disabled (nestable), registerStep() does
// nothing, so the actions may run code that would otherwise register.
//
// Long groups: an import run spans many steps, and one Undo takes them all
// back (one Redo restores them). beginLongGroup() and endLongGroup() each
// record a marker step named "Import"; undo() and redo() keep going while
// they are between the two markers. Invariants:
//  1. While a long group is open, canUndo() and canRedo() are false; undo()
//     and redo() close the group first and then take it as a whole.
//  2. Opening an open group, or closing a closed one, records nothing.
//  3. A step that starts at an ordinary step takes back that step alone.
//  4. removeAllActions() forgets an open group: a later endLongGroup()
//     records nothing.
//
// Threading: main thread only (it belongs to the library context's screens;
// the import queue's progress opens and closes its long group on the main
// thread too).
class MVUndoManager : public QObject
{
    Q_OBJECT
public:
    struct Step
    {
        QString actionName;
        std::function<void()> undo;
        std::function<void()> redo;
    };

    explicit MVUndoManager(QObject *parent = nullptr);

    void registerStep(Step step);

    // False while a long group is open.
    bool canUndo() const { return !m_groupActive && !m_undoSteps.isEmpty(); }
    bool canRedo() const { return !m_groupActive && !m_redoSteps.isEmpty(); }
    QString undoActionName() const { return m_undoSteps.isEmpty() ? QString() : m_undoSteps.last().actionName; }
    QString redoActionName() const { return m_redoSteps.isEmpty() ? QString() : m_redoSteps.last().actionName; }
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }

    // Takes back the last step, or the whole long group it ends, and moves it
    // to the redo steps; does nothing when there is none.
    void undo() { undoWithFlag(true); }
    // Runs the last undone step (or long group) again and moves it back.
    void redo() { undoWithFlag(false); }
    void removeAllActions();

    void disableUndoRegistration() { ++m_disabled; }
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    // Opens the long group (see the class comment); nothing when one is open.
    void beginLongGroup();
    // Closes the open long group; nothing when none is open.
    void endLongGroup();
    bool isLongGroupActive() const { return m_groupActive; }

Q_SIGNALS:
    // After every change of the steps (registered, undone, redone, removed).
    void stepsChanged();

private:
    void undoWithFlag(bool undo);
    void undoOneStep();
    void redoOneStep();
    void registerLongGroupMarker(const QString &marker);
    void longGroupMarker(const QString &marker);

    QList<Step> m_undoSteps;
    QList<Step> m_redoSteps;
    int m_disabled = 0;
    bool m_undoing = false;
    bool m_redoing = false;
    bool m_groupActive = false;         // a long group is open
    bool m_undoInsideLongGroup = false; // an undo or redo run is between the two markers
};

} // namespace kelvara
