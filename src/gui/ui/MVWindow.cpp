/*
 * Reports the current library to a dialog's screens and passes on its controller's library
 * changes. setWindowController() keeps a single connection to the controller's signal, which is
 * re-emitted as the window's own. Both done() and closeEvent() call mxEndEditing() before the base
 * class acts.
 */
#include "gui/ui/MVWindow.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/library/LibraryInfo.h"
#include "gui/ui/InterfaceLocalization.h"
#include "gui/ui/MVLibraryAware.h"
#include "gui/ui/MVWindowController.h"
#include "gui/ui/WindowEditing.h"

#include <QCloseEvent>
#include <QToolBar>

namespace kelvara {
namespace {

QString describe(const std::shared_ptr<Library> &library)
{
    return library ? libraryDescription(*library) : QStringLiteral("(null)");
}

QString describe(const QObject *controller)
{
    // A window controller describes itself without the namespace; other objects show the class
    // name as their meta-object gives it.
    if (const auto *windowController = qobject_cast<const MVWindowController *>(controller))
        return windowController->description();
    return QStringLiteral("<%1: 0x%2>")
        .arg(QString::fromLatin1(controller->metaObject()->className()),
             QString::number(reinterpret_cast<quintptr>(controller), 16));
}

} // namespace

MVWindow::MVWindow(QWidget *parent) : QDialog(parent) {}

std::shared_ptr<Library> MVWindow::library() const
{
    const std::shared_ptr<Library> current = CurrentLibrarySlot::current();
    // A cross-cast from QObject to a separate interface; a null or destroyed controller gives
    // null, so no warning is logged.
    const auto *aware = dynamic_cast<const MVLibraryAware *>(m_windowController.data());
    const std::shared_ptr<Library> own = aware ? aware->library() : nullptr;
    if (own && own != current) {
        log.warning(QStringLiteral("Library ") + describe(own) + QStringLiteral(" not found in ")
                    + describe(m_windowController.data()) + QStringLiteral(". Instead ") + describe(current));
    }
    return current;
}

void MVWindow::setWindowController(QObject *controller)
{
    // Without this, the controller set before could still trigger libraryChanged(). On first use
    // the connection is empty and nothing happens.
    disconnect(m_libraryConnection);
    m_windowController = controller;
    if (auto *windowController = qobject_cast<MVWindowController *>(controller))
        m_libraryConnection = connect(windowController, &MVWindowController::libraryChanged, this,
                                      &MVWindow::libraryChanged);
    Q_EMIT libraryChanged();
}

void MVWindow::awakeFromNib()
{
    setWindowTitle(localize(windowTitle()));
    for (QToolBar *toolBar : findChildren<QToolBar *>())
        localizeTree(toolBar);
}

void MVWindow::done(int result)
{
    // QDialog's accept() and reject() both end in done(), so one call here covers them.
    mxEndEditing(this);
    QDialog::done(result);
}

void MVWindow::closeEvent(QCloseEvent *event)
{
    mxEndEditing(this);
    QDialog::closeEvent(event);
}

} // namespace kelvara
