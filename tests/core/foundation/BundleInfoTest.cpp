/*
 * Guards texts that must stay as they are: the bundle's name and version values, the notification
 * names, and the paths of the update feeds. Bundle values are checked on hand-made maps first,
 * where each lookup has its own fallback, and then on the running program, whose versions come
 * from build macros. The notification names are compared with their texts and also sent through a
 * real center, so that two names sharing one text show up in the counts.
 */
#include "core/foundation/environment/BundleInfo.h"

#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/environment/UpdateFeeds.h"
#include "core/foundation/environment/Version.h"
#include "support/Printers.h"

#include <QHash>
#include <QUrl>

#include <gtest/gtest.h>

#include <iterator>

namespace kelvara {
namespace {

TEST(BundleInfo, TakesTextValuesAndFallsBackForMissingOrNonTextOnes)
{
    // A value has to be a text: the number 7 and the byte array 1.2 give the fallbacks, although
    // QVariant could convert both. An empty text is a value and stays empty.
    const struct {
        const char *name;
        QVariantMap info;
        QString name_, shortVersion, version;
    } cases[] = {
        {"nothing in the map", {}, QStringLiteral("App"), QStringLiteral("0.0"), QStringLiteral("0")},
        {"values that are not texts",
         {{QStringLiteral("CFBundleName"), 7},
          {QStringLiteral("CFBundleShortVersionString"), QByteArray("1.2")},
          {QStringLiteral("CFBundleVersion"), 42}},
         QStringLiteral("App"), QStringLiteral("0.0"), QStringLiteral("0")},
        {"texts, an empty one included",
         {{QStringLiteral("CFBundleName"), QStringLiteral("Kelvara")},
          {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.3.1")},
          {QStringLiteral("CFBundleVersion"), QString()}},
         QStringLiteral("Kelvara"), QStringLiteral("2.3.1"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mxBundleName(c.info), c.name_);
        EXPECT_EQ(mxBundleShortVersion(c.info), c.shortVersion);
        EXPECT_EQ(mxBundleVersion(c.info), c.version);
    }
}

TEST(BundleInfo, RunningProgramTakesItsValuesFromTheBuild)
{
    EXPECT_EQ(mxBundleName(), QStringLiteral("Kelvara"));
    EXPECT_EQ(mxBundleShortVersion(), QStringLiteral(KELVARA_VERSION));
    // A build without a build number leaves the key out, so the fallback shows.
    const QString buildNumber = QStringLiteral(KELVARA_BUILD_NUMBER);
    // Without a build number the key must be missing from the map, not empty: an empty text would
    // be returned as it is, and "0" would not appear.
    EXPECT_EQ(mxBundleVersion(), buildNumber.isEmpty() ? QStringLiteral("0") : buildNumber);
    EXPECT_EQ(mainBundleInfo().contains(QStringLiteral("CFBundleVersion")), !buildNumber.isEmpty());
}

TEST(Notifications, EachNameReachesOnlyItsOwnObservers)
{
    // Other devices' programs and the web plugins know these texts.
    const struct {
        QLatin1String constant;
        const char *text;
    } names[] = {
        {mx_didImportItem, "mx_didImportItem"},
        {mx_didChangeSearchString, "mx_didChangeSearchString"},
        {mx_willUpdateWatchedFoldersList, "mx_willUpdateWatchedFoldersList"},
        {mx_didChangeDocumentCount, "mx_didChangeDocumentCount"},
        {mx_shouldCheckDocumentCount, "mx_shouldCheckDocumentCount"},
        {mx_didChangeCurrencyUsed, "mx_didChangeCurrencyUsed"},
        {mx_shouldUpdateView, "mx_shouldUpdateView"},
        {mx_shouldUpdateBadge, "mx_shouldUpdateBadge"},
        {mx_shouldUpdatePDFView, "mx_shouldUpdatePDFView"},
        {mx_shouldUpdateConfirmButton, "mx_shouldUpdateConfirmButton"},
        {mx_shouldUpdateProgressUI, "mx_shouldUpdateProgressUI"},
        {mx_shouldUpdateValueHighlights, "mx_shouldUpdateValueHighlights"},
        {mx_shouldSaveDocument, "mx_shouldSaveDocument"},
        {mx_shouldUpdateTableCell, "mx_shouldUpdateTableCell"},
        {mx_shouldSelectDocumentByUID, "mx_shouldSelectDocumentByUID"},
        {mx_shouldPerformPayment, "mx_shouldPerformPayment"},
        {mx_didFinishStartupSync, "mx_didFinishStartupSync"},
        {mx_didUpdateRecords, "mx_didUpdateRecords"},
        {mx_didChangeRevisionSafetyMode, "mx_didChangeRevisionSafetyMode"},
        {mx_didUpdateDocumentsSelection, "mx_didUpdateDocumentsSelection"},
        {mx_shouldUpdateTree, "mx_shouldUpdateTree"},
        {mx_shouldUpdateTreeCell, "mx_shouldUpdateTreeCell"},
        {mx_shouldSelectTreeNode, "mx_shouldSelectTreeNode"},
        {mx_setTreeNodeTitle, "mx_setTreeNodeTitle"},
        {mx_showTreeItemPopover, "mx_showTreeItemPopover"},
        {mx_didUpdateTreeNodeSelection, "mx_didUpdateTreeNodeSelection"},
        {mx_shouldSelectFilter, "mx_shouldSelectFilter"},
        {mx_startWebServer, "mx_startWebServer"},
    };
    // The fixed count fails when a row is added or dropped without a change here.
    ASSERT_EQ(std::size(names), 28u);

    NotificationCenter center;
    // Counts by name. The observers hold a reference to it, so it has to live as long as posts are
    // made.
    QHash<QString, int> received;
    for (const auto &n : names) {
        // The counts are read right after the posts with no event loop in between, so the
        // observers have to run inside post().
        center.addObserver(n.constant, nullptr, NotificationCenter::Delivery::Posting,
                           [&received, name = QString(n.constant)](const Notification &) { ++received[name]; });
    }
    for (const auto &n : names) {
        SCOPED_TRACE(n.text);
        EXPECT_EQ(QString(n.constant), QString::fromLatin1(n.text));
        center.post(n.constant);
    }
    // Checked after the posting is done, so that a stray delivery from a later name is seen too.
    // Two constants with the same text would have two observers and two posts under one key,
    // giving 4 instead of 1.
    for (const auto &n : names) {
        SCOPED_TRACE(n.text);
        EXPECT_EQ(received.value(n.constant), 1);
    }
}

TEST(UpdateFeeds, AreSecureAddressesWithTheFeedPaths)
{
    const struct {
        QLatin1String feed;
        const char *path;
    } feeds[] = {
        {kUpdateFeedRelease, "/updater-macos2"},
        {kUpdateFeedBeta, "/updater-macos2-beta"},
        {kUpdateFeedInternal, "/updater-macos2-internal"},
    };
    for (const auto &f : feeds) {
        SCOPED_TRACE(f.path);
        // Strict mode makes a malformed address invalid where the default mode would try to repair
        // it.
        const QUrl url(f.feed, QUrl::StrictMode);
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        // The path is compared whole, so the release feed cannot pass with the path of the beta
        // feed, which begins alike.
        EXPECT_EQ(url.path(), QString::fromLatin1(f.path));
    }
}

} // namespace
} // namespace kelvara
