#pragma once

#include "gui/ui/MVLibraryAware.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <utility>


namespace kelvara {

// The base of the application's view controllers: an object that owns one
// view (a widget, made on first use by loadView()), knows which library it
// works on, carries a represented object, and has a name for log lines.
//
// Appearance: the controller watches its view. A show event that the
// program caused (not one of the window system's own, such as restoring a
// minimised window) calls viewWillAppear() and then viewDidAppear(); such a
// hide event calls viewWillDisappear(). Showing a window shows its widgets,
// so a view appears and disappears with the window that holds it.
//
// Names: every controller takes the next number of one process-wide counter
// when it is made (0 for the first one, of whatever class); description() is
// its class name, ".", and that number.
//
// Ownership: the controller owns its view and deletes it with itself (the
// view may go first, with the widget that holds it). Whoever embeds the
// controller owns it (see MxView). Destruction ends the life cycle: the
// represented object is set to none (its observers removed), the library
// forgotten. A subclass's own hooks only run at destruction when the
// controller was made with makeController(), which ends the life cycle
// while the whole object still exists.
//
// Main thread only.
class MxViewControllerBase : public QObject, public MVLibraryAware
{
    Q_OBJECT

public:
    explicit MxViewControllerBase(QObject *parent = nullptr);
    ~MxViewControllerBase() override;

    // The controller's library: its own (setLibrary()) while that library
    // exists; else the reference controller's, when it has one; else the
    // current library.
    std::shared_ptr<Library> library() const override;
    // Held weakly.
    void setLibrary(const std::shared_ptr<Library> &library);

    // An object that implements MVLibraryAware whose library this controller
    // falls back on; anything else counts as none. Observed, not owned.
    QObject *referenceController() const { return m_referenceController; }
    void setReferenceController(QObject *controller);

    // Gives the instance its name; later calls do nothing. The constructor
    // has called it already.
    void didFinishInit();
    // "<class name>.<number>" ("?" before didFinishInit()).
    QString description() const;

    // A change to a value that is not equal (mxIsEqualAny()) removes the
    // observers of the old value, when there was one, while it is still
    // current, and adds those of the new one, when there is one, once it is
    // current.
    const QVariant &representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant &object);

    // The view, made by loadView() on the first call.
    QWidget *view();
    // The view when it has been made and still exists, else null.
    QWidget *viewIfLoaded() const { return m_view; }
    // The controller whose view `view` is, or null.
    static MxViewControllerBase *controllerOfView(const QWidget *view);

    // The appearance calls; see the class comment. Nothing happens here.
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}

protected:
    // Makes the view: a plain widget unless overridden. The controller owns
    // what it answers.
    virtual QWidget *loadView();

    // Hooks of the represented object; empty here.
    virtual void addRepresentedObjectObservers() {}
    virtual void removeRepresentedObjectObservers() {}

    // The end of the life cycle at destruction; runs once (see the class
    // comment). An override calls this one last.
    virtual void endLifecycle();
    bool hasEndedLifecycle() const { return m_lifecycleEnded; }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::weak_ptr<Library> m_library;
    QPointer<QObject> m_referenceController;
    QVariant m_representedObject;
    QPointer<QWidget> m_view;
    QString m_description = QStringLiteral("?");
    qint64 m_instanceNumber = -1;
    bool m_lifecycleEnded = false;
};

// A controller of class T made so that its destruction runs T's own hooks
// (cleanupViewVisible(), removeRepresentedObjectObservers()) while T is
// still whole: the destructor of the most derived class ends the life cycle.
template<typename T>
class ControllerInstance final : public T
{
public:
    using T::T;
    ~ControllerInstance() override { this->endLifecycle(); }
};

// `new T(arguments...)` for controllers; see ControllerInstance.
template<typename T, typename... Arguments>
T *makeController(Arguments &&...arguments)
{
    return new ControllerInstance<T>(std::forward<Arguments>(arguments)...);
}

} // namespace kelvara
