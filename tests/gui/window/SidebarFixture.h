#pragma once

// A library with contacts, categories, tags and documents in a temporary
// folder, its sidebar tree as the factory builds it (badges counted), and a
// tree controller showing it in an outline that keeps its user defaults in a
// file of its own.

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/models/SidebarModel.h"
#include "core/navigation/MVTreeFactory.h"
#include "core/navigation/NodeBadges.h"
#include "gui/window/MVOutlineView.h"
#include "gui/window/MVTreeController.h"
#include "support/navigation/NavigationLibrary.h"
#include "support/Waiting.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvara::test {

// The nodes announced by the tree controllers while it lives (nullptr for
// a cleared selection).
class SelectionLog
{
public:
    SelectionLog()
    {
        m_token = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("mx_didUpdateTreeNodeSelection"), nullptr, NotificationCenter::Delivery::Posting,
            [this](const Notification &n) { nodes.push_back(MVTreeController::selectionNotificationNode(n)); });
    }
    ~SelectionLog() { NotificationCenter::defaultCenter().removeObserver(m_token); }
    Q_DISABLE_COPY_MOVE(SelectionLog)

    QStringList uids() const
    {
        QStringList list;
        for (const std::shared_ptr<MVTreeObject> &node : nodes)
            list.append(node ? node->uid() : QStringLiteral("<none>"));
        return list;
    }

    std::vector<std::shared_ptr<MVTreeObject>> nodes;

private:
    NotificationToken m_token;
};

class SidebarTestBase : public ::testing::Test
{
    QTemporaryDir m_folder; // first made: `defaults` names a file in it

protected:
    SidebarTestBase()
        : defaults(m_folder.filePath(QStringLiteral("kelvara.conf")))
    {
        lib.contact(QStringLiteral("c1"), QStringLiteral("Amazon"));
        lib.contact(QStringLiteral("c2"), QStringLiteral("Bauhaus"));
        lib.category(QStringLiteral("k1"), QStringLiteral("Office"));
        lib.tag(QStringLiteral("t1"), QStringLiteral("Travel"));
        lib.document(QStringLiteral("d1"), [](DocumentSchema &d) {
            d.setConfirmed(false);
            d.setContact(QStringLiteral("c1"));
            d.setDate(20240305);
        });
        lib.document(QStringLiteral("d2"), [](DocumentSchema &d) { d.setDate(20230611); });
        lib.save();
        factory.setLibrary(lib.library);
    }
    ~SidebarTestBase() override { dropController(); }

    void dropController()
    {
        tester.reset();
        controller.reset();
    }

    // The factory's tree of the library as it is saved now, with badges.
    TreeNodes buildTree()
    {
        UserDefaults::standard().setValue(QStringLiteral("ShowUnconfirmed"), true);
        TreeNodes tree = factory.generateContent();
        factory.countBadges(tree);
        nodeBadgeText(tree, factory.badgeCounts(), 0);
        UserDefaults::standard().remove(QStringLiteral("ShowUnconfirmed"));
        return tree;
    }

    // A new controller (as at a launch) over the fixture's defaults, its
    // outline shown at the given size.
    MVTreeController &makeController(QSize size = QSize(240, 480))
    {
        dropController();
        controller = std::make_unique<MVTreeController>(lib.library, nullptr, &defaults);
        tester = std::make_unique<QAbstractItemModelTester>(controller->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        controller->view()->resize(size);
        controller->view()->show();
        return *controller;
    }

    MVOutlineView &outline() { return *controller->treeView(); }
    QString selectedUid() const
    {
        const std::shared_ptr<MVTreeObject> node = controller->selectedNode();
        return node ? node->uid() : QString();
    }
    QModelIndex indexOf(const QString &uid) const { return controller->indexForUID(uid); }
    QRect rectOf(const QString &uid) { return outline().visualRect(indexOf(uid)); }

    NavigationLibrary lib;
    MVTreeFactory factory;
    UserDefaults defaults;
    std::unique_ptr<MVTreeController> controller;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace kelvara::test
