#pragma once

#include "core/foundation/threading/NotificationCenter.h"
#include "core/navigation/MVTreeObject.h"
#include "gui/ui/MxViewController.h"
#include "gui/window/MVSelectedDocumentProviding.h"

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

namespace kelvara {

class DestinationViewManager;
class Library;
class MxView;
class MVMainSplitViewController;
struct Notification;

// The content pane of the split layout ("content-vc"): a destination view
// filling the pane, whose controller (document list or table, placeholder,
// library settings) a DestinationViewManager chooses for the node selected
// in the sidebar pane of its MVMainSplitViewController.
//
// While its view is visible it holds the manager, shows the sidebar's
// selected node, and follows mx_didUpdateTreeNodeSelection of the sidebar's
// tree controller and mx_didChangeDocumentCount; hiding it ends the manager
// (and what it showed) and the observers.
//
// Main thread only.
class MVContentViewController : public MxViewController, public MVSelectedDocumentProviding
{
    Q_OBJECT

public:
    explicit MVContentViewController(const std::shared_ptr<Library> &library, QObject *parent = nullptr);
    ~MVContentViewController() override;

    // "content-vc".
    static QString nibName();

    // The first selected document of the document list shown, or none.
    std::optional<QString> selectedDocumentUID() const override;

    MxView *destinationView() const;
    DestinationViewManager *manager() const { return m_manager.get(); }

    // Lets the destination view fill the pane (once, when the pane is first
    // shown); warns when the view with its destination is not made yet.
    void setupSafeAreaConstraints();

    // mx_didUpdateTreeNodeSelection: shows the notification's node; any
    // other object, or no manager, changes nothing.
    void handleSelectedNodeChanged(const Notification &notification);
    // Shows the destination anew when the library became empty or got its
    // first document.
    void doUpdatePlaceholder();
    void doShowViewControllerFor(const std::shared_ptr<MVTreeObject> &node);

protected:
    QWidget *loadView() override;
    void setupViewController() override;
    void setupViewVisible() override;
    void cleanupViewVisible() override;
    void endLifecycle() override;

private:
    void addObservers();
    void cleanup();
    MVMainSplitViewController *splitViewController() const;
    std::shared_ptr<MVTreeObject> sidebarSelectedNode() const;

    QPointer<MxView> m_destinationView;
    std::unique_ptr<DestinationViewManager> m_manager;
    QList<NotificationToken> m_observers;
};

} // namespace kelvara
