#pragma once

#include "core/model/MVUndoManager.h"
#include "gui/ui/CommandTarget.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class QMimeData;

namespace kelvara {

class Library;
class MxView;

// A library's window.
//
// Supplemental targets: every view or view controller that answers menu and
// toolbar commands (the main views, the sidebar, the document list) adds
// itself while its view is visible and removes itself when it disappears.
// They are held weakly: one destroyed without removing itself is simply no
// longer there. A target is a QObject that also derives from CommandTarget.
//
// The window hosts the layout's main view controller in mainView() (its
// central widget). Its controller (windowController(), observed) names the
// library the window shows.
//
// Commands: the platform's show-or-hide-toolbar command (Command::ToggleToolbarShown)
// is never offered: its item is hidden and disabled for the rest of the
// process once a library window first validated it. Command::Undo and Command::Redo are
// disabled in a window without an undo stack, whatever its focus widget
// offers; with one they undo and redo on it.
//
// Modifier keys: pressing or releasing Shift, Ctrl, Alt or Meta while the
// window is active posts "mx_shouldUpdateConfirmButton" once per change.
//
// Focus: Ctrl+Tab and Ctrl+Shift+Tab that no control of the window takes
// move the focus to the first control of the next and of the previous pane:
// the parts splitters divide the window into (sidebar, list, viewer,
// inspector), and a part beside a splitter (the list's filter bar); a
// control in none of them (the toolbar's search field) is a pane of its
// own. Each focus change is logged at debug level ("Focus: <accessible
// name> (<class>)"), as the menus log their active item.
//
// Drops: whatever the pasteboard reader takes (files, links, PDF data,
// images, documents of another library) dropped anywhere on the window is
// read into the library (PasteboardHelper); a drag of nothing of these is
// refused with the information line "Unsupported pasteboard types: ...".
//
// Closing commits the edit in progress first, then lets go of the
// supplemental targets and of the main view's controller.
//
// Main thread only.
class MVKelvaraWindow : public QMainWindow, public CommandTarget
{
    Q_OBJECT

public:
    explicit MVKelvaraWindow(QWidget *parent = nullptr);
    ~MVKelvaraWindow() override;

    // Adding a target twice keeps one entry.
    void addSupplementalTarget(QObject *target);
    void removeSupplementalTarget(QObject *target);
    // The live targets, in the order they were added.
    QList<QObject *> supplementalTargets() const;
    // The first live target that answers `command` and whose view (the
    // target itself when it is a widget, else the view of its view
    // controller) is in a shown window; none when there is no such target.
    QObject *supplementalTargetForCommand(Command command) const;
    // Whether the view of `target` (see above) is visible in a shown window.
    static bool isInShownWindow(QObject *target);

    MxView *mainView() const;

    QObject *windowController() const { return m_windowController; }
    void setWindowController(QObject *controller) { m_windowController = controller; }
    // The library of the controller; none (after the warning "No window
    // controller found for <window>") without one.
    std::shared_ptr<Library> library() const;

    // The undo steps that Undo and Redo take back and restore: the one set,
    // else the library's (the edits made in the window register there).
    MVUndoManager *undoManager() const;
    void setUndoManager(MVUndoManager *manager) { m_undoManager = manager; }

    // A command the window disables before any target is asked; `state`
    // then says how its item looks (the toolbar command's is hidden).
    bool refusesCommand(Command command, CommandState &state) const;
    // Whether a library window has hidden the toolbar command (process-wide).
    static bool toolbarCommandHidden();

    bool answersCommand(Command command) const override;
    void validateCommand(Command command, CommandState &state) const override;
    void performCommand(Command command, const QVariant &argument) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool acceptsDrag(const QMimeData *data) const;
    void focusNextPane(bool forward);

    QList<QPointer<QObject>> m_supplementalTargets;
    QPointer<MxView> m_mainView;
    QPointer<QObject> m_windowController;
    QPointer<MVUndoManager> m_undoManager;
    Qt::KeyboardModifiers m_heldModifiers;
};

} // namespace kelvara
