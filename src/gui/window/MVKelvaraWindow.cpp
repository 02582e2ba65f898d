#include "gui/window/MVKelvaraWindow.h"

#include "gui/ui/CommandTarget.h"
#include "gui/ui/MxViewControllerBase.h"

namespace kelvara {

namespace {

// The widget that shows `target`: the target itself, or its controller's view.
QWidget *viewOf(QObject *target)
{
    if (auto *widget = qobject_cast<QWidget *>(target))
        return widget;
    if (auto *controller = qobject_cast<MxViewControllerBase *>(target))
        return controller->viewIfLoaded();
    return nullptr;
}

bool isInShownWindow(QObject *target)
{
    QWidget *view = viewOf(target);
    return view && view->isVisible() && view->window()->isVisible();
}

} // namespace

MVKelvaraWindow::MVKelvaraWindow(QWidget *parent)
    : QMainWindow(parent)
{
}

MVKelvaraWindow::~MVKelvaraWindow() = default;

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

QObject *MVKelvaraWindow::supplementalTargetForCommand(const QString &selector) const
{
    for (QObject *target : supplementalTargets()) {
        auto *commandTarget = dynamic_cast<CommandTarget *>(target);
        if (commandTarget && commandTarget->answersCommand(selector) && isInShownWindow(target))
            return target;
    }
    return nullptr;
}

} // namespace kelvara
