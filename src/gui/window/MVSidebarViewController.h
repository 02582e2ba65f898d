#pragma once

#include "gui/ui/CommandTarget.h"
#include "gui/ui/MxViewController.h"
#include "gui/window/SidebarPane.h"

#include <QPointer>

#include <memory>

namespace kelvara {

class Library;
class MVTreeController;

// The sidebar pane of the split layout ("sidebar-vc"): the tree with its
// tree controller, the import progress, the archive toggle and the
// promotion, the same SidebarPane the classic main view holds; the tree
// reaches from the top of the pane to the strip of 40 pixels at its bottom.
//
// While its view is visible (setupViewVisible() to cleanupViewVisible()) it
// is a supplemental target of its MVKelvaraWindow and the sidebar follows
// the library (mx_shouldSelectTreeNode, mx_shouldUpdateProgressUI,
// mx_shouldUpdateTree, mx_shouldUpdateBadge, mx_shouldUpdateView,
// mx_setTreeNodeTitle, mx_showTreeItemPopover); hiding it ends all of it and
// empties the outline.
//
// Commands: the sidebar's (SidebarPane) and Command::ShowViewControllerFor
// (argument: a node or its uid), which the content pane of its
// MVMainSplitViewController shows; without that parent nothing happens.
//
// Main thread only.
class MVSidebarViewController : public MxViewController, public CommandTarget
{
    Q_OBJECT

public:
    explicit MVSidebarViewController(const std::shared_ptr<Library> &library, QObject *parent = nullptr);
    ~MVSidebarViewController() override;

    // "sidebar-vc".
    static QString nibName();

    MVTreeController *treeController();
    const TreeNodes &treeContent() const { return m_sidebar->treeContent(); }
    SidebarPane &sidebar() const { return *m_sidebar; }
    QPushButton *archivedButton() const { return m_sidebar->archivedButton(); }
    bool cancelled() const { return m_sidebar->cancelled(); }

    void doShowViewControllerFor(const std::shared_ptr<MVTreeObject> &node);

    // --- CommandTarget ------------------------------------------------------------------

    bool answersCommand(Command command) const override;
    void validateCommand(Command command, CommandState &state) const override;
    void performCommand(Command command, const QVariant &argument) override;

protected:
    QWidget *loadView() override;
    void setupViewVisible() override;
    void cleanupViewVisible() override;
    void endLifecycle() override;

private:
    void addObservers();
    void removeObservers();

    SidebarPane *m_sidebar = nullptr; // a child of this controller
    QPointer<QObject> m_registeredWindow; // an MVKelvaraWindow until it is destroyed
};

} // namespace kelvara
