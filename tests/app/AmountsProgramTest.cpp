// The built program on a virtual X display: a user types a receipt's gross
// into the inspector and picks its tax rate; the net shows, and the library
// stores the amounts.
#include "ProgramHome.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRect>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::describe;
using test::findWord;
using test::ProgramHome;
using test::VirtualDisplay;
using test::Word;

TEST(ProgramAmounts, TheGrossTypedAndTheRatePickedGiveTheNet)
{
    // A laptop's screen: the sidebar, the list, the page and the inspector
    // fit side by side in the window the program sizes for it.
    const VirtualDisplay display(QSize(1280, 800));
    if (!display.isRunning() || QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        GTEST_SKIP() << "no Xvfb, xdotool or tesseract";
    test::Package package;
    {
        test::Device device(package.url(), package.storage);
        device.edit([&] {
            SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(device.moc.get());
            settings->setSTaxRatesJson(QByteArray(R"({"normal":{"rate":19},"reduced":{"rate":7}})"));
            settings->setSShowTax(true);
            DocumentSchema::mxCreateRecord(device.moc.get(), QStringLiteral("doc1"), QStringLiteral("Groceries"));
        });
    }
    QDir().mkpath(test::testImagesFolder() + QStringLiteral("/inspector"));
    ProgramHome home;
    const QString window = test::startOnLibrary(home, display, package.url(), 1);
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    const QRect frame = display.windowGeometry(window);
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width()
                                                        << "x" << frame.height();
    const auto clickAt = [&](QPoint point) {
        display.xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
        display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    };

    // Select the receipt in the list; the inspector shows its amounts. The
    // loading screen may still be fading out when the list is arranged.
    QList<Word> words;
    std::optional<Word> title;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("inspector/program-list"));
        title = findWord(words, QStringLiteral("Groceries"));
        return title.has_value();
    })) << describe(words).toStdString();
    clickAt(title->box.center());
    std::optional<Word> gross;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("inspector/program-inspector"));
        gross = findWord(words, QStringLiteral("Gross"), 800);
        return gross.has_value();
    })) << describe(words).toStdString();

    // The gross field stands below its caption.
    clickAt(gross->box.center() + QPoint(40, gross->box.height() + 14));
    display.type(QStringLiteral("119.00"));
    display.keys({QStringLiteral("Return")});
    std::optional<Word> nineteen;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("inspector/program-gross"));
        // The rate button below the gross reads "19 %"; Tesseract may join
        // the sign, and takes its 9 for a 3 now and then.
        nineteen.reset();
        for (const Word &word : std::as_const(words)) {
            const QString digits = QString(word.text).remove(u'%');
            if ((digits == u"19" || digits == u"13") && word.box.y() > gross->box.bottom()
                && qAbs(word.box.x() - gross->box.x()) < 60) {
                nineteen = word;
                break;
            }
        }
        return nineteen.has_value() && findWord(words, QStringLiteral("119.00"), 800).has_value();
    })) << describe(words).toStdString();
    clickAt(nineteen->box.center());

    // Tesseract reads the net beside the gross.
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("inspector/program-net"));
        return findWord(words, QStringLiteral("100.00"), 800).has_value();
    })) << describe(words).toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();

    test::Device reader(package.url(), package.storage);
    reader.round();
    reader.moc->performAndWait([&] {
        const DocumentSchema *document = reader.document(QStringLiteral("doc1"));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->gross(), Decimal::fromString(u"119.00"));
        EXPECT_EQ(document->tax(), Decimal::fromString(u"19.00"));
    });
}

} // namespace
} // namespace kelvara
