// The sidebar's badges follow a save made on a second device: its round
// reaches this device through the real sync engine, whose notifications the
// refresh takes on the main thread.
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/OpenLibrary.h"
#include "core/navigation/MVTreeFactory.h"
#include "core/navigation/RefreshScheduler.h"
#include "core/navigation/SidebarRefresh.h"
#include "core/storage/MxStorageSystem.h"
#include "support/sync/Device.h"
#include "support/storage/Package.h"
#include "support/Waiting.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::Device;

// A device's open library as the sidebar reads it.
class DeviceLibrary final : public OpenLibrary
{
public:
    // Keeps a reference, so the device must outlive the library and whatever reads through it.
    explicit DeviceLibrary(Device &device) : m_device(device) {}
    const QString &uid() const override { return m_uid; }
    bool isClosing() const override { return false; }
    // Hands out the device's own context, so the sidebar reads the same records that the sync
    // rounds write.
    std::shared_ptr<Context> moc() const override { return m_device.moc; }

private:
    Device &m_device;
    const QString m_uid = u"devA00"_s;
};

TEST(SidebarSync, ASaveOnASecondDeviceChangesABadgeHere)
{
    test::Package package;
    QTemporaryDir linkFolder;
    const QString secondPath = linkFolder.filePath(u"Second.kelvara-space"_s);
    // The link gives one package on disk a second path. Each device then works with its own URL
    // and storage object, yet finds the other's changes in the same files.
    ASSERT_TRUE(QFile::link(package.url().toLocalFile(), secondPath));
    const QUrl secondUrl = QUrl::fromLocalFile(secondPath);
    Device here(package.url(), package.storage);
    Device other(secondUrl, std::make_shared<MxStorageSystem>(secondUrl));
    auto library = std::make_shared<DeviceLibrary>(here);

    SidebarRefresh refresh;
    refresh.setIntervals({std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
    refresh.factory().setLibrary(library);
    int recounts = 0;
    QObject::connect(&refresh, &SidebarRefresh::badgesApplied, [&] { ++recounts; });
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QList<NotificationToken> tokens;
    // A badge notification asks for a debounced recount, a view notification for a rebuild at
    // once, and a tree notification for a debounced rebuild. Main delivery keeps these calls on
    // the refresh's thread, wherever the post came from.
    for (const QLatin1String name : {mx_shouldUpdateTree, mx_shouldUpdateBadge, mx_shouldUpdateView}) {
        tokens.append(center.addObserver(QString(name), nullptr, NotificationCenter::Delivery::Main,
                                         [&](const Notification &n) {
                                             if (n.name == mx_shouldUpdateBadge)
                                                 refresh.requestRecount();
                                             else if (n.name == mx_shouldUpdateView)
                                                 refresh.rebuildNow();
                                             else
                                                 refresh.requestRebuild();
                                         }));
    }
    refresh.start();
    refresh.rebuildNow();
    // The first count has to be over, or it could be mistaken later for the effect of the sync.
    ASSERT_TRUE(test::processEventsUntil([&] { return recounts >= 1; }));
    const auto inboxBadge = [&] {
        for (const auto &node : refresh.treeContent()) {
            if (node->uid() == u"filter/inbox")
                return node->badge();
        }
        return std::optional<QString>(u"missing"_s);
    };
    // The starting point: nothing is in the inbox yet, and nullopt rather than "missing" proves
    // that the node exists.
    EXPECT_EQ(inboxBadge(), std::nullopt);

    other.edit([&] {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(other.moc.get(), u"docB"_s, u"Invoice B"_s);
        document->setConfirmed(false);
        document->setBusy(false);
    });
    // The order matters: the other device must put its save into the package before this one looks
    // for changes.
    other.round();
    here.round();
    // Separates the two possible failures: without the record the sync failed, with it a wrong
    // badge is the refresh's doing.
    ASSERT_NE(here.document(u"docB"_s), nullptr);
    // The test asks for no refresh after the round, so the badge can change only through the
    // notifications observed above.
    EXPECT_TRUE(test::processEventsUntil([&] { return inboxBadge() == u"1"_s; }))
        << (inboxBadge() ? inboxBadge()->toStdString() : "none");

    // The observers hold references to the refresh, so they go before it is stopped and destroyed.
    for (const NotificationToken &token : std::as_const(tokens))
        center.removeObserver(token);
    refresh.stop();
}

} // namespace
} // namespace kelvara
