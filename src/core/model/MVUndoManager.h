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
// Threading: main thread only (it belongs to the library context's screens).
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

    bool canUndo() const { return !m_undoSteps.isEmpty(); }
    bool canRedo() const { return !m_redoSteps.isEmpty(); }
    QString undoActionName() const { return canUndo() ? m_undoSteps.last().actionName : QString(); }
    QString redoActionName() const { return canRedo() ? m_redoSteps.last().actionName : QString(); }
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }

    // Runs the last step's undo action and moves it to the redo steps; does
    // nothing when there is none.
    void undo();
    // Runs the last undone step's redo action and moves it back.
    void redo();
    void removeAllActions();

    void disableUndoRegistration() { ++m_disabled; }
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

Q_SIGNALS:
    // After every change of the steps (registered, undone, redone, removed).
    void stepsChanged();

private:
    QList<Step> m_undoSteps;
    QList<Step> m_redoSteps;
    int m_disabled = 0;
    bool m_undoing = false;
    bool m_redoing = false;
};

} // namespace kelvara
