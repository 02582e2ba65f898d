#pragma once

#include "core/foundation/threading/NotificationCenter.h"
#include "core/navigation/MVTreeObject.h"

#include <QPointer>
#include <QSet>

#include <memory>

namespace kelvara {

class DocumentListViewController;
class Library;
class MVPlaceholderViewController;
class MxView;
class MxViewControllerBase;

// Chooses what the window's destination (the MxView beside the sidebar)
// shows for the selected sidebar node and swaps it in:
//   - no node, or a library without active documents: the placeholder,
//     except for "trash" and "filter/recent", which list their documents
//     anyway;
//   - "settings": the library settings (LibrarySettingsMakers);
//   - any other node: the document list, or the table when the user default
//     "ViewMode" is 1. A list of the wanted kind already held is reused (it
//     only gets the new node); otherwise a new one replaces it.
// updatePlaceholderFor() re-runs that choice only when the library's
// documents and what is shown disagree (the first document arrived while
// the placeholder shows, or the last one went while something else shows).
// A document asked for while the settings show (mx_shouldSelectDocumentByUID:
// found by the desktop's search, made by New Entry) leaves them for the
// list: the sidebar's node "all" is selected, and the request is posted
// again for the list that makes, once.
//
// Ownership: the manager owns the placeholder, the settings and the list
// controller it made (the destination view only embeds them and keeps those
// it replaces); cleanupManager() or destruction ends them. The view and the
// library are held weakly. A replaced or abandoned list controller gets
// performDeinit().
//
// Main thread only.
class DestinationViewManager
{
public:
    DestinationViewManager(MxView *destinationView, const std::shared_ptr<Library> &library);
    ~DestinationViewManager();
    Q_DISABLE_COPY_MOVE(DestinationViewManager)

    // Makes the placeholder and the settings controllers (installs neither).
    void setupManager();
    // Empties the destination and ends every controller made here.
    void cleanupManager();

    void showViewControllerFor(const std::shared_ptr<MVTreeObject> &node);
    void updatePlaceholderFor(const std::shared_ptr<MVTreeObject> &node);
    // Installs `controller` unless it is installed already; with
    // `clearDocumentListVC` the held list controller is let go (and ended
    // unless it is the one installed).
    void setDestinationViewController(MxViewControllerBase *controller, bool clearDocumentListVC);

    MxView *destinationView() const;
    MVPlaceholderViewController *placeholderViewController() const;
    MxViewControllerBase *settingsViewController() const;
    DocumentListViewController *documentListViewController() const;
    MxViewControllerBase *destinationViewController() const;

private:
    void installPlaceholder();
    // mx_shouldSelectDocumentByUID: while the settings show, the list of
    // all documents is to show the document.
    void showDocumentFromSettings(const Notification &notification);
    // Ends a list controller: performDeinit(), then deletion unless the
    // destination still embeds it.
    void endDocumentList(DocumentListViewController *controller);

    QPointer<MxView> m_destinationView;
    std::weak_ptr<Library> m_library;
    QPointer<MxViewControllerBase> m_settingsViewController;
    QPointer<MVPlaceholderViewController> m_placeholderViewController;
    QPointer<DocumentListViewController> m_documentListViewController;
    QPointer<MxViewControllerBase> m_destinationViewController;
    NotificationToken m_documentRequests;
    QSet<QString> m_forwardedUids; // asked for again, for the list
};

} // namespace kelvara
