/*
 * Swaps the controller shown in the destination view and keeps track of which controllers are held
 * and which one is in. showViewControllerFor() picks the controller from the node's uid and the
 * library's document count, and the swaps go through setDestinationViewController(), which also
 * ends a list that is let go. The placeholder and the settings are made once in setupManager() and
 * reused until cleanupManager(), while lists come and go. setupManager() also starts listening for
 * requests for a document, which matter only while the settings show.
 */
#include "gui/window/DestinationViewManager.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "gui/ui/MxView.h"
#include "gui/window/DocumentListViewController.h"
#include "gui/window/LibrarySettingsMakers.h"
#include "gui/window/MVPlaceholderViewController.h"

#include <QTimer>

#include <utility>

namespace kelvara {

DestinationViewManager::DestinationViewManager(MxView *destinationView, const std::shared_ptr<Library> &library)
    : m_destinationView(destinationView), m_library(library)
{
    if (!library)
        log.warning(QStringLiteral("#tm DocumentListDestinationManager.init: Library is nil"));
    else if (!destinationView)
        log.warning(QStringLiteral("#tm DocumentListDestinationManager.init: destinationView is nil"));
    // The placeholder, the settings and a reused list go in and out of the view many times, so a
    // swap must not end them.
    if (destinationView)
        destinationView->setKeepsReplacedControllers(true);
}

DestinationViewManager::~DestinationViewManager()
{
    cleanupManager();
}

// Without a library nothing is made and no request is listened for. Each controller gets its
// library before didFinishInit().
void DestinationViewManager::setupManager()
{
    const std::shared_ptr<Library> library = m_library.lock();
    if (!library) {
        log.warning(QStringLiteral("#tm DocumentListDestinationManager.setup: Library is nil"));
        return;
    }
    m_placeholderViewController = makeController<MVPlaceholderViewController>();
    m_placeholderViewController->setLibrary(library);
    m_placeholderViewController->didFinishInit();
    m_settingsViewController = LibrarySettingsMakers::make();
    m_settingsViewController->setLibrary(library);
    m_settingsViewController->didFinishInit();
    // The callback holds a bare `this`, so cleanupManager() has to take the observer away before
    // the manager goes.
    m_documentRequests = NotificationCenter::defaultCenter().addObserver(
        QString(mx_shouldSelectDocumentByUID), nullptr, NotificationCenter::Delivery::Main,
        [this](const Notification &notification) { showDocumentFromSettings(notification); });
}

void DestinationViewManager::cleanupManager()
{
    // The token is emptied as it is used, so the cleanup the destructor runs after an explicit one
    // does not hand in the same token twice.
    NotificationCenter::defaultCenter().removeObserver(std::exchange(m_documentRequests, NotificationToken()));
    m_forwardedUids.clear();
    // The view is emptied first: endDocumentList() does not delete a controller the view still
    // embeds.
    if (m_destinationView)
        m_destinationView->setViewController(nullptr);
    if (DocumentListViewController *list = m_documentListViewController) {
        // Cleared before the list ends, so that code run by performDeinit() finds no held list in
        // the manager.
        m_documentListViewController = nullptr;
        endDocumentList(list);
    }
    if (m_placeholderViewController)
        m_placeholderViewController->invalidate();
    // The view keeps what it took out: ours to delete.
    for (MxViewControllerBase *controller :
         {static_cast<MxViewControllerBase *>(m_settingsViewController.data()),
          static_cast<MxViewControllerBase *>(m_placeholderViewController.data())}) {
        // Null when setupManager() made nothing or an earlier cleanup has run.
        if (controller)
            controller->deleteLater();
    }
    m_settingsViewController = nullptr;
    m_placeholderViewController = nullptr;
    m_destinationViewController = nullptr;
}

void DestinationViewManager::showViewControllerFor(const std::shared_ptr<MVTreeObject> &node)
{
    log.debug(QStringLiteral("#mainvc doShowViewController ")
              + (node ? node->description() : QStringLiteral("nil")));
    if (!node) {
        installPlaceholder();
        return;
    }
    const QString uid = node->uid();
    if (uid == u"settings") {
        setDestinationViewController(m_settingsViewController, true);
        return;
    }
    const std::shared_ptr<Library> library = m_library.lock();
    // In an empty library "all" gives the placeholder, while "trash" goes on to a list. With no
    // library at all "trash" passes here too and is stopped by the next check, which leaves the
    // view as it is.
    if ((!library || library->documentCount() < 1) && uid != u"trash" && uid != u"filter/recent") {
        installPlaceholder();
        return;
    }
    if (!library) {
        log.warning(QStringLiteral("DestinationViewManager.showViewController: Library is nil"));
        return;
    }
    if (!m_destinationView) {
        log.warning(QStringLiteral("#tm DocumentListDestinationManager.init: destinationView is nil"));
        return;
    }
    const DocumentListKind kind = documentListKindFromDefaults();
    if (m_documentListViewController && m_documentListViewController->kind() == kind) {
        setDestinationViewController(m_documentListViewController, false);
    } else {
        DocumentListViewController *list = DocumentListMakers::make(kind);
        list->setLibrary(library);
        list->didFinishInit();
        setDestinationViewController(list, true); // ends the list held before
        // Stored only after the swap, because the swap clears this member to let the former list
        // go; set before it, the new list would be forgotten at once.
        m_documentListViewController = list;
    }
    // A reused list and a new one both get their node here, after they are in the view.
    m_documentListViewController->setRepresentedObject(nodeVariant(node));
}

void DestinationViewManager::updatePlaceholderFor(const std::shared_ptr<MVTreeObject> &node)
{
    const std::shared_ptr<Library> library = m_library.lock();
    const bool hasDocuments = library && library->documentCount() > 0;
    const bool showingPlaceholder = m_destinationViewController == m_placeholderViewController;
    // The two flags are equal exactly when the view is out of step: documents and the placeholder
    // (true, true), or no documents and something else (false, false). With an empty library and
    // "trash" shown it is the second case, and the choice made again just gives the held list its
    // node anew.
    if (hasDocuments == showingPlaceholder)
        showViewControllerFor(node);
}

void DestinationViewManager::setDestinationViewController(MxViewControllerBase *controller, bool clearDocumentListVC)
{
    if (!m_destinationView) {
        log.warning(QStringLiteral("#tm DocumentListDestinationManager.init: destinationView is nil"));
        return;
    }
    // Nothing is let go either in this case, even with `clearDocumentListVC`.
    if (controller == m_destinationViewController)
        return;
    // Remembered before the member is cleared. The old list is ended only after the view has taken
    // the new controller, so endDocumentList() finds it out of the view and deletes it.
    DocumentListViewController *previousList = m_documentListViewController;
    if (clearDocumentListVC)
        m_documentListViewController = nullptr;
    m_destinationView->setViewController(controller);
    m_destinationViewController = controller;
    if (clearDocumentListVC && previousList && previousList != controller)
        endDocumentList(previousList);
}

void DestinationViewManager::showDocumentFromSettings(const Notification &notification)
{
    const QVariant uid = notification.userInfo.value(QStringLiteral("uid"));
    const std::shared_ptr<Library> library = m_library.lock();
    // A request that names another library as its sender is not for this window; one without a
    // sender goes on and is checked against the records below.
    if (!library || (notification.sender && notification.sender != library.get()) || uid.typeId() != QMetaType::QString)
        return;
    // The null check matters after a cleanup, when both pointers are null and would compare equal.
    const bool settingsShown = m_settingsViewController && m_destinationViewController == m_settingsViewController;
    // The request asked for again: the list takes it. Should the settings
    // still show (the node did not change), asking again would go round for
    // ever.
    if (m_forwardedUids.remove(uid.toString())) {
        if (settingsShown)
            log.info(QStringLiteral("#mainvc document %1 asked for while the settings show, not shown").arg(uid.toString()));
        return;
    }
    if (!settingsShown || !m_destinationView)
        return;
    // A request without a sender (a list's second asking) may be another
    // window's, for a document of another library.
    const std::shared_ptr<Context> moc = library->moc();
    if (!moc || !DocumentSchema::mxGetRecord(moc.get(), uid.toString()))
        return;
    // Noted before anything is posted. For the uid "d1": it is inserted, "all" is selected, and on
    // the next turn "d1" is posted again; this method then finds it in the set, removes it and
    // stops, so it is forwarded once.
    m_forwardedUids.insert(uid.toString());
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectTreeNode), nullptr,
                                             {{QStringLiteral("node"), QStringLiteral("all")}});
    // The list made for the node takes the request on the next turn.
    QTimer::singleShot(0, m_destinationView.data(), [uid, sender = notification.sender] {
        NotificationCenter::defaultCenter().post(QString(mx_shouldSelectDocumentByUID), sender,
                                                 {{QStringLiteral("uid"), uid}});
    });
}

void DestinationViewManager::installPlaceholder()
{
    if (m_placeholderViewController)
        setDestinationViewController(m_placeholderViewController, true);
}

void DestinationViewManager::endDocumentList(DocumentListViewController *controller)
{
    controller->performDeinit();
    // Later: the list may be ending itself from one of its own calls.
    if (!m_destinationView || m_destinationView->viewController() != controller)
        controller->deleteLater();
}

MxView *DestinationViewManager::destinationView() const
{
    return m_destinationView;
}

MVPlaceholderViewController *DestinationViewManager::placeholderViewController() const
{
    return m_placeholderViewController;
}

MxViewControllerBase *DestinationViewManager::settingsViewController() const
{
    return m_settingsViewController;
}

DocumentListViewController *DestinationViewManager::documentListViewController() const
{
    return m_documentListViewController;
}

MxViewControllerBase *DestinationViewManager::destinationViewController() const
{
    return m_destinationViewController;
}

} // namespace kelvara
