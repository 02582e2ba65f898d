/*
 * Ties a controller to its view in both directions: an event filter on the view turns its show and
 * hide events into appearance calls, and a dynamic property on the view leads back to the
 * controller. The view is made on demand and held weakly, because a parent widget may delete it
 * first. Ending the life cycle cuts the filter before the represented object and the library are
 * let go.
 */
#include "gui/ui/MxViewControllerBase.h"

#include "core/foundation/types/ValueEquality.h"
#include "core/library/CurrentLibrarySlot.h"

#include <QEvent>
#include <QWidget>

namespace kelvara {
namespace {

// The next instance number of all controllers; main thread only.
qint64 nextInstanceNumber = 0;

// The dynamic property by which a view names its controller.
constexpr char kControllerProperty[] = "kelvaraViewController";

} // namespace

MxViewControllerBase::MxViewControllerBase(QObject *parent) : QObject(parent)
{
    didFinishInit();
}

MxViewControllerBase::~MxViewControllerBase()
{
    MxViewControllerBase::endLifecycle();
    // Null when a parent widget has already deleted the view, and then this does nothing.
    delete m_view.data();
}

void MxViewControllerBase::endLifecycle()
{
    if (m_lifecycleEnded)
        return;
    m_lifecycleEnded = true;
    // The view may outlive this call by a moment (it is deleted with the
    // controller); it must not report appearances to a controller being
    // destroyed.
    if (m_view)
        m_view->removeEventFilter(this);
    // Runs the removal hook if an object was set. It comes before the library is forgotten, so the
    // hook can still ask library() for the controller's own one.
    setRepresentedObject(QVariant());
    m_library.reset();
}

std::shared_ptr<Library> MxViewControllerBase::library() const
{
    if (std::shared_ptr<Library> own = m_library.lock())
        return own;
    // A cross-cast from QObject to the interface; it gives null for a deleted object as well as
    // for one of another kind.
    if (const auto *reference = dynamic_cast<const MVLibraryAware *>(m_referenceController.data())) {
        if (std::shared_ptr<Library> referenced = reference->library())
            return referenced;
    }
    return CurrentLibrarySlot::current();
}

void MxViewControllerBase::setLibrary(const std::shared_ptr<Library> &library)
{
    m_library = library;
}

void MxViewControllerBase::setReferenceController(QObject *controller)
{
    m_referenceController = controller;
}

void MxViewControllerBase::didFinishInit()
{
    if (m_instanceNumber >= 0)
        return;
    m_instanceNumber = nextInstanceNumber++;
}

QString MxViewControllerBase::description() const
{
    if (m_instanceNumber < 0)
        return QStringLiteral("?");
    // The class of the whole object, which the constructor cannot see yet.
    QString name = QString::fromLatin1(metaObject()->className());
    // ControllerInstance has no Q_OBJECT of its own, so the name stays that of T:
    // "kelvara::MxViewController" with number 4 reads "MxViewController.4".
    name.remove(QStringLiteral("kelvara::"));
    return name + u'.' + QString::number(m_instanceNumber);
}

void MxViewControllerBase::setRepresentedObject(const QVariant &object)
{
    // Compared once, before the assignment, since both hooks depend on it. From A to B both run,
    // from none to B only the adding one, from A to none only the removing one.
    const bool changed = !mxIsEqualAny(m_representedObject, object);
    if (changed && m_representedObject.isValid())
        removeRepresentedObjectObservers();
    m_representedObject = object;
    if (changed && object.isValid())
        addRepresentedObjectObservers();
}

QWidget *MxViewControllerBase::view()
{
    // A view deleted by its parent is made anew here; after the end of the life cycle the answer
    // is null. An override of loadView() must return a widget, as the next lines use it unchecked.
    if (!m_view && !m_lifecycleEnded) {
        m_view = loadView();
        // Stored as a plain QObject pointer because controllerOfView() reads back exactly that
        // type.
        m_view->setProperty(kControllerProperty, QVariant::fromValue(static_cast<QObject *>(this)));
        m_view->installEventFilter(this);
    }
    return m_view;
}

MxViewControllerBase *MxViewControllerBase::controllerOfView(const QWidget *view)
{
    if (!view)
        return nullptr;
    return qobject_cast<MxViewControllerBase *>(view->property(kControllerProperty).value<QObject *>());
}

QWidget *MxViewControllerBase::loadView()
{
    return new QWidget;
}

bool MxViewControllerBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view.data() || event->spontaneous())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        // A filter runs before the widget's own handler, so both calls happen before the view's
        // showEvent().
        viewWillAppear();
        viewDidAppear();
        break;
    case QEvent::Hide:
        viewWillDisappear();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kelvara
