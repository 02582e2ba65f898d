/*
 * Owns a window through a guarded pointer and announces library changes, which an MVWindow passes
 * on as its own signal.
 */
#include "gui/ui/MVWindowController.h"

#include "gui/ui/MVWindow.h"

#include <QWidget>

namespace kelvara {

MVWindowController::MVWindowController(QWidget *window, QObject *parent) : QObject(parent)
{
    setWindow(window);
}

MVWindowController::~MVWindowController()
{
    delete m_window.data();
}

void MVWindowController::setWindow(QWidget *window)
{
    // Setting the same window again must stop here, or the delete below would destroy the window
    // about to be stored.
    if (window == m_window)
        return;
    delete m_window.data();
    m_window = window;
    if (auto *mvWindow = qobject_cast<MVWindow *>(window))
        mvWindow->setWindowController(this);
}

void MVWindowController::setLibrary(const std::shared_ptr<Library> &library)
{
    m_library = library;
    Q_EMIT libraryChanged();
}

QString MVWindowController::description() const
{
    QString name = QString::fromLatin1(metaObject()->className());
    // For example, "kelvara::MVWindowController" becomes "MVWindowController".
    name.remove(QStringLiteral("kelvara::"));
    return QStringLiteral("<%1: 0x%2>").arg(name, QString::number(reinterpret_cast<quintptr>(this), 16));
}

} // namespace kelvara
