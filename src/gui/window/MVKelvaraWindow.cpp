#include "gui/window/MVKelvaraWindow.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/pasteboard/PasteboardHelper.h"
#include "gui/ui/AccessibleNaming.h"
#include "gui/ui/MVLibraryAware.h"
#include "gui/ui/MxView.h"
#include "gui/ui/MxViewControllerBase.h"
#include "gui/ui/WindowEditing.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QSplitter>

#include <atomic>

namespace kelvara {

namespace {

std::atomic<bool> g_toolbarCommandHidden{false};


// The widget that shows `target`: the target itself, or its controller's view.
QWidget *viewOf(QObject *target)
{
    if (auto *widget = qobject_cast<QWidget *>(target))
        return widget;
    if (auto *controller = qobject_cast<MxViewControllerBase *>(target))
        return controller->viewIfLoaded();
    return nullptr;
}

Qt::KeyboardModifier modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

// Whether the keyboard's Tab reaches `widget` now.
bool takesTabFocus(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && widget->isVisible()
           && widget->isEnabled();
}

// The pane of the window `widget` is in: the nearest ancestor (or itself)
// that a splitter divides off, or that sits beside a splitter in its parent
// (a filter bar above a split list); the widget alone outside of both.
QWidget *paneOf(QWidget *widget, const QWidget *window)
{
    for (QWidget *part = widget; part && part != window; part = part->parentWidget()) {
        QWidget *parent = part->parentWidget();
        if (!parent || qobject_cast<QSplitter *>(parent))
            return part;
        for (QObject *sibling : parent->children()) {
            if (sibling != part && qobject_cast<QSplitter *>(sibling))
                return part;
        }
    }
    return widget;
}

} // namespace

MVKelvaraWindow::MVKelvaraWindow(QWidget *parent)
    : QMainWindow(parent)
{
    m_mainView = new MxView(this);
    setCentralWidget(m_mainView);
    setAcceptDrops(true);
    // Key events go to the focus widget; the window hears the modifier keys
    // of all of its widgets here.
    qApp->installEventFilter(this);
    // Panes are made and replaced while the window lives; each control is
    // named for assistive technology as it comes on screen.
    new AccessibleNameHook(this);
    // Where the keyboard is, as the menus log their active item.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now->window() == this)
            log.debug(QStringLiteral("Focus: %1 (%2)").arg(now->accessibleName(), QLatin1String(now->metaObject()->className())));
    });
}

MVKelvaraWindow::~MVKelvaraWindow()
{
    log.debug(QStringLiteral("#deinit MVKelvaraWindow"));
}

MxView *MVKelvaraWindow::mainView() const
{
    return m_mainView;
}

void MVKelvaraWindow::addSupplementalTarget(QObject *target)
{
    if (!target || supplementalTargets().contains(target))
        return;
    m_supplementalTargets.append(QPointer<QObject>(target));
}

void MVKelvaraWindow::removeSupplementalTarget(QObject *target)
{
    m_supplementalTargets.removeIf([target](const QPointer<QObject> &entry) { return !entry || entry == target; });
}

QList<QObject *> MVKelvaraWindow::supplementalTargets() const
{
    QList<QObject *> targets;
    for (const QPointer<QObject> &entry : m_supplementalTargets) {
        if (entry)
            targets.append(entry.data());
    }
    return targets;
}

bool MVKelvaraWindow::isInShownWindow(QObject *target)
{
    QWidget *view = viewOf(target);
    return view && view->isVisible() && view->window()->isVisible();
}

QObject *MVKelvaraWindow::supplementalTargetForCommand(Command command) const
{
    for (QObject *target : supplementalTargets()) {
        auto *commandTarget = dynamic_cast<CommandTarget *>(target);
        if (commandTarget && commandTarget->answersCommand(command) && isInShownWindow(target))
            return target;
    }
    return nullptr;
}

std::shared_ptr<Library> MVKelvaraWindow::library() const
{
    auto *aware = dynamic_cast<MVLibraryAware *>(m_windowController.data());
    std::shared_ptr<Library> library = aware ? aware->library() : nullptr;
    if (!library) {
        log.warning(QStringLiteral("No window controller found for <MVKelvaraWindow: 0x%1>")
                        .arg(QString::number(reinterpret_cast<quintptr>(this), 16)));
    }
    return library;
}

bool MVKelvaraWindow::toolbarCommandHidden() { return g_toolbarCommandHidden; }

bool MVKelvaraWindow::refusesCommand(Command command, CommandState &state) const
{
    if (command == Command::ToggleToolbarShown) {
        g_toolbarCommandHidden = true;
        state.hidden = true;
        return true;
    }
    if ((command == Command::Undo || command == Command::Redo) && !undoManager())
        return true;
    return false;
}

bool MVKelvaraWindow::answersCommand(Command command) const
{
    switch (command) {
    case Command::Undo:
    case Command::Redo:
        return undoManager() != nullptr;
    default:
        return false;
    }
}

void MVKelvaraWindow::validateCommand(Command command, CommandState &state) const
{
    const MVUndoManager *manager = undoManager();
    if (!manager)
        return;
    state.enabled = command == Command::Undo ? manager->canUndo() : manager->canRedo();
}

void MVKelvaraWindow::performCommand(Command command, const QVariant &)
{
    MVUndoManager *manager = undoManager();
    if (!manager)
        return;
    if (command == Command::Undo)
        manager->undo();
    else
        manager->redo();
}

MVUndoManager *MVKelvaraWindow::undoManager() const
{
    if (m_undoManager || !m_windowController)
        return m_undoManager;
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<Context> context = owner ? owner->moc() : nullptr;
    return context ? context->undoManager() : nullptr;
}

bool MVKelvaraWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QMainWindow::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    const auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifier modifier = modifierOfKey(key->key());
    if (!widget || widget->window() != this || modifier == Qt::NoModifier || key->isAutoRepeat())
        return QMainWindow::eventFilter(watched, event);
    // An event passed on to the parent widgets reaches this filter again;
    // only a change of the held keys counts.
    const Qt::KeyboardModifiers held = type == QEvent::KeyPress ? (m_heldModifiers | modifier)
                                                                : (m_heldModifiers & ~Qt::KeyboardModifiers(modifier));
    if (held != m_heldModifiers) {
        m_heldModifiers = held;
        NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateConfirmButton));
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MVKelvaraWindow::acceptsDrag(const QMimeData *dragged) const
{
    if (PasteboardHelper::containsSupportedType(dragged))
        return true;
    QStringList quoted;
    for (const QString &format : dragged ? dragged->formats() : QStringList())
        quoted.append(u'"' + format + u'"');
    log.info(QStringLiteral("Unsupported pasteboard types: (") + quoted.join(QLatin1String(", ")) + u')');
    return false;
}

void MVKelvaraWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void MVKelvaraWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void MVKelvaraWindow::dropEvent(QDropEvent *event)
{
    const QMimeData *dropped = event->mimeData();
    if (dropped && PasteboardHelper::shared().read(*dropped, library(), std::nullopt, true, QStringLiteral("drag"))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void MVKelvaraWindow::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Tab and Ctrl+Shift+Tab move the focus on as Tab and Shift+Tab
    // do, also out of a control that takes Tab itself; a control that has a
    // use of its own for them (a tab bar) answered them before they got here.
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && event->modifiers().testFlag(Qt::ControlModifier)
        && !(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))) {
        const bool backwards = event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
        focusNextPane(!backwards);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MVKelvaraWindow::focusNextPane(bool forward)
{
    QWidget *focus = focusWidget();
    if (!focus) {
        focusNextPrevChild(forward);
        return;
    }
    const QWidget *pane = paneOf(focus, this);
    const auto inPane = [](const QWidget *part, const QWidget *widget) {
        return widget == part || part->isAncestorOf(widget);
    };
    // The focus chain is a ring through every widget of the window.
    QWidget *target = nullptr;
    for (QWidget *next = forward ? focus->nextInFocusChain() : focus->previousInFocusChain(); next != focus;
         next = forward ? next->nextInFocusChain() : next->previousInFocusChain()) {
        if (takesTabFocus(next) && !inPane(pane, next)) {
            target = next;
            break;
        }
    }
    if (!target)
        return;
    // Backwards the walk meets the previous pane's last control; the pane
    // is entered at its first.
    if (!forward) {
        const QWidget *targetPane = paneOf(target, this);
        for (QWidget *before = target->previousInFocusChain(); before != target && inPane(targetPane, before);
             before = before->previousInFocusChain()) {
            if (takesTabFocus(before))
                target = before;
        }
    }
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void MVKelvaraWindow::closeEvent(QCloseEvent *event)
{
    // The edit in progress reaches its record before anything is taken down.
    mxEndEditing(this);
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    m_supplementalTargets.clear();
    if (m_mainView)
        m_mainView->setViewController(nullptr);
}

} // namespace kelvara
