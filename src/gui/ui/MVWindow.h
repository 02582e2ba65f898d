#pragma once

#include <QDialog>
#include <QPointer>
#include <QVariant>

#include <memory>

namespace kelvara {

class Library;

// The window of the application's sheets and dialogs: it answers the
// library its screens work on, commits the edit in progress before it
// closes, and localises its title and tool bars once loaded.
//
// library() is always the current library. When the window's controller
// implements MVLibraryAware and names another library, every reading logs
// the warning "Library <its library> not found in <controller>. Instead
// <current library>". libraryChanged() follows the controller's library
// (MVWindowController::libraryChanged()).
//
// Closing (close(), the window system's close button, accept() and
// reject()) first ends the editing in the window (mxEndEditing()), so that
// a value being typed reaches its record.
//
// Main thread only.
class MVWindow : public QDialog
{
    Q_OBJECT

public:
    explicit MVWindow(QWidget *parent = nullptr);

    std::shared_ptr<Library> library() const;

    // The controller, observed; MVWindowController::setWindow() sets it.
    QObject *windowController() const { return m_windowController; }
    void setWindowController(QObject *controller);

    const QVariant &representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant &object) { m_representedObject = object; }

    // Once the interface description is loaded: localises the title and
    // every tool bar.
    void awakeFromNib();

    void done(int result) override;

Q_SIGNALS:
    void libraryChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QObject> m_windowController;
    QMetaObject::Connection m_libraryConnection;
    QVariant m_representedObject;
};

} // namespace kelvara
