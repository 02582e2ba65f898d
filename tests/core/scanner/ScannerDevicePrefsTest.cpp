/*
 * Checks what is remembered about scanners between runs and what is found out about them without
 * opening one. Preferences are turned into JSON per device, kept in one map under a single
 * defaults key and read back, where unusable data must read as nothing. The remaining tests cover
 * stored toggles and window frames, the list of paper sizes, detection of a ScanSnap from a folder
 * tree laid out like the USB bus, and the answers a delegate gives by default.
 */
#include "core/scanner/ScannerDevicePrefs.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/scanner/PaperSize.h"
#include "core/scanner/ScanSnapDetection.h"
#include "core/scanner/mxScannerDelegate.h"

#include "support/Files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

class ScannerDevicePrefsTest : public ::testing::Test
{
protected:
    // The folder must be declared before the defaults: members are built in this order, and the
    // path of the settings file is taken from it. In reverse, the folder is removed after the
    // defaults are gone.
    QTemporaryDir folder;
    UserDefaults defaults{QDir(folder.path()).filePath(QStringLiteral("kelvara.conf"))};
};

TEST_F(ScannerDevicePrefsTest, StoresOnlyChosenFieldsPerDevice)
{
    ScannerDevicePrefs chosen;
    chosen.resolution = 600;
    chosen.colorMode = ScanColorMode::grayscale;
    chosen.save(defaults, QStringLiteral("A"));
    // The bytes are compared exactly. Fields that were not chosen leave no key at all, and the
    // keys come out in alphabetical order although the resolution was set first.
    EXPECT_EQ(chosen.toJSON(), QByteArray(R"({"colorMode":"grayscale","resolution":600})"));

    ScannerDevicePrefs withArea;
    withArea.area = QRectF(0.1, 0.2, 0.5, 0.6);
    withArea.duplex = true;
    // The area is written as origin and size, not as two corners: the second pair is the width 0.5
    // and height 0.6, while the far corner would be 0.6 and 0.8.
    EXPECT_EQ(withArea.toJSON(), QByteArray(R"({"area":[[0.1,0.2],[0.5,0.6]],"duplex":true})"));
    withArea.save(defaults, QStringLiteral("C"));

    EXPECT_EQ(ScannerDevicePrefs::load(defaults, QStringLiteral("A")), chosen);
    EXPECT_EQ(ScannerDevicePrefs::load(defaults, QStringLiteral("C")), withArea);
    // A device that was never saved gives no value, which differs from preferences with nothing
    // chosen.
    EXPECT_EQ(ScannerDevicePrefs::load(defaults, QStringLiteral("B")), std::nullopt);
}

TEST_F(ScannerDevicePrefsTest, UnusableStoresReadAsNothing)
{
    struct Case
    {
        const char *name;
        QByteArray json;
    };
    // One bad field makes the whole text unusable. A number written as text is not converted, and
    // an area needs both its pairs.
    const Case cases[] = {
        {"unknown colour mode", R"({"colorMode":"sepia"})"},
        {"resolution as text", R"({"resolution":"300"})"},
        {"area with one pair", R"({"area":[[0.1,0.2]]})"},
        {"not JSON", "{"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScannerDevicePrefs::fromJSON(c.json), std::nullopt);
    }

    ScannerDevicePrefs good;
    // False is a choice here and not the same as unset, so it must survive the round trip.
    good.duplex = false;
    // Well-formed bytes are decoded per device, so a bad entry doesn't take its neighbour with it.
    defaults.setValue(QString::fromLatin1(kScannerV2DevicePrefsKey),
                      QVariantMap{{QStringLiteral("bad"), QByteArray(R"({"colorMode":"sepia"})")},
                                  {QStringLiteral("good"), good.toJSON()}});
    EXPECT_EQ(ScannerDevicePrefs::load(defaults, QStringLiteral("bad")), std::nullopt);
    EXPECT_EQ(ScannerDevicePrefs::load(defaults, QStringLiteral("good")), good);

    // A value that is no bytes spoils the whole map; the next save starts afresh.
    defaults.setValue(QString::fromLatin1(kScannerV2DevicePrefsKey),
                      QVariantMap{{QStringLiteral("good"), good.toJSON()}, {QStringLiteral("number"), 5}});
    EXPECT_EQ(ScannerDevicePrefs::load(defaults, QStringLiteral("good")), std::nullopt);
    good.save(defaults, QStringLiteral("other"));
    EXPECT_EQ(defaults.value(QString::fromLatin1(kScannerV2DevicePrefsKey)).toMap().keys(), QStringList{QStringLiteral("other")});
}

TEST_F(ScannerDevicePrefsTest, TogglesAndFrames)
{
    // Nothing is stored yet, so the answer is the default, true; a plain toBool() on a missing
    // value would give false.
    EXPECT_TRUE(storedDeskewEnabled(defaults));
    defaults.setValue(QString::fromLatin1(kScannerV2DeskewKey), false);
    EXPECT_FALSE(storedDeskewEnabled(defaults));
    EXPECT_TRUE(storedDetailsExpanded(defaults));

    struct Case
    {
        const char *name;
        QVariantList stored;
        std::optional<QRectF> read;
    };
    // A frame needs four numbers and a usable size. A width of 1 is refused although it is a valid
    // number, so a collapsed window is not restored.
    const Case cases[] = {
        {"a frame", {100, 200, 640, 480}, QRectF(100, 200, 640, 480)},
        {"a width of 1", {100, 200, 1, 480}, std::nullopt},
        {"three numbers", {100, 200, 640}, std::nullopt},
        {"a word", {100, 200, QStringLiteral("wide"), 480}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults.setValue(QString::fromLatin1(kScannerV2CompactFrameKey), c.stored);
        EXPECT_EQ(storedRect(defaults, QString::fromLatin1(kScannerV2CompactFrameKey)), c.read);
    }
}

TEST(PaperSize, EightFormatsEndingWithTheLandscapeCard)
{
    const QList<PaperSize> &all = PaperSize::all();
    ASSERT_EQ(all.size(), 8);
    EXPECT_EQ(all.first().id, QStringLiteral("a4"));
    EXPECT_EQ(all.last().id, QStringLiteral("businesscard"));
    EXPECT_GT(all.last().widthMM, all.last().heightMM);
    // Changing the copy by one millimetre while keeping its id shows that equality covers the
    // measurements too.
    PaperSize wider = all.first();
    wider.widthMM += 1;
    EXPECT_NE(wider, all.first());
}

TEST(ScanSnapDetection, FindsTheFirstScanSnapOnTheBus)
{
    struct Device
    {
        const char *folder;
        const char *vendor;
        const char *product;
        const char *name;
    };
    struct Case
    {
        const char *name;
        std::vector<Device> devices;
        std::optional<QString> found;
    };
    // The vendor is checked first, so a matching product number or name from vendor 1234 finds
    // nothing. A listed product takes its name from the table, not from the device: "anything"
    // becomes "ScanSnap iX1300". An unlisted one must show itself by its name, which is then
    // returned as the device spells it. A device that fits neither way is passed over and the next
    // folder is tried.
    const Case cases[] = {
        {"a listed model", {{"1-1", "04c5", "162c", "anything"}}, QStringLiteral("ScanSnap iX1300")},
        {"an unlisted model named fi-", {{"1-1", "04c5", "9999", "fi-7160"}}, QStringLiteral("fi-7160")},
        {"any case of scansnap", {{"1-1", "04c5", "9999", "SCANSNAP Thing"}}, QStringLiteral("SCANSNAP Thing")},
        {"another vendor", {{"1-1", "1234", "162c", "ScanSnap clone"}}, std::nullopt},
        {"the walk goes on", {{"1-1", "04c5", "9999", "Printer"}, {"1-2", "04c5", "1632", "x"}}, QStringLiteral("ScanSnap iX1600")},
        {"the first wins", {{"1-1", "04c5", "1632", "x"}, {"1-2", "04c5", "162c", "x"}}, QStringLiteral("ScanSnap iX1600")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each row keeps the devices of the previous row out of the search.
        QTemporaryDir root;
        for (const Device &device : c.devices) {
            const QDir folder(QDir(root.path()).filePath(QString::fromLatin1(device.folder)));
            // The values end in a newline, as they do in sysfs, while the expected names have
            // none, so the reader has to trim them.
            test::writeFile(folder.filePath(QStringLiteral("idVendor")), QByteArray(device.vendor) + "\n");
            test::writeFile(folder.filePath(QStringLiteral("idProduct")), QByteArray(device.product) + "\n");
            test::writeFile(folder.filePath(QStringLiteral("product")), QByteArray(device.name) + "\n");
        }
        EXPECT_EQ(ScanSnapDetection::detectConnectedScanSnap(root.path()), c.found);
    }
}

TEST(mxScannerDelegate, OnlyTheRequiredOperationGivesNoAnswers)
{
    struct Minimal : mxScannerDelegate
    {
        void handleScanData(const QByteArray &) override {}
    } delegate;
    // False tells the caller that the pages were not taken over, and the two empty optionals that
    // the delegate has no answer.
    EXPECT_FALSE(delegate.handleScannedPages({QByteArray("x")}, ScanDestination::newDocument));
    EXPECT_EQ(delegate.scannerCanAppendToCurrentDocument(), std::nullopt);
    EXPECT_EQ(delegate.scanSnapHelpURL(), std::nullopt);
    EXPECT_EQ(scanDestinationFromRawValue(1), ScanDestination::newDocument);
    EXPECT_EQ(scanDestinationFromRawValue(2), std::nullopt);
}

} // namespace
} // namespace kelvara
