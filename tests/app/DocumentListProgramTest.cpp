// The built program on a virtual X display: the document list of a library
// follows what a user types into the window's search field.
#include "ProgramHome.h"
#include "VirtualDisplay.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/DocumentSchema.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::ProgramHome;
using test::VirtualDisplay;

// Five documents, two of them hotels, written to the package as its transactions.
void writeDocuments(const test::Package &package)
{
    test::Device device(package.url(), package.storage);
    device.edit([&] {
        const struct
        {
            const char *uid, *title, *gross;
            qint64 date;
        } documents[] = {
            {"doc1", "Hotel Adler", "120.00", 20250310}, {"doc2", "Hotel Post", "30.00", 20250311},
            {"doc3", "Train", "64.00", 20250312},        {"doc4", "Paper", "12.50", 20250313},
            {"doc5", "Lunch", "23.00", 20250314},
        };
        for (const auto &d : documents) {
            DocumentSchema *document = DocumentSchema::mxCreateRecord(device.moc.get(), QString::fromLatin1(d.uid),
                                                                      QString::fromLatin1(d.title));
            document->setGross(Decimal::fromString(QString::fromLatin1(d.gross)));
            document->setDate(d.date);
        }
    });
}

TEST(ProgramDocumentList, ASearchTypedByTheUserNarrowsTheList)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    writeDocuments(package);
    ProgramHome home;
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 5 documents")))
        << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-document-list")));

    display.focus(window);
    display.keys({QStringLiteral("ctrl+f")});
    display.type(QStringLiteral("hotel"));
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 2 documents")))
        << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-document-list-search-hotel")));
    display.type(QStringLiteral(" >=50"));
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 1 documents")))
        << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(QStringLiteral("program-document-list-search-hotel-amount")));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

TEST(ProgramDocumentList, PrintingDocumentsWithoutFilesSaysThereIsNothingToPrint)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    test::Package package;
    writeDocuments(package);
    ProgramHome home;
    test::showProgramOn(home, display);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.setDefault(QStringLiteral("Debug"), true);
    home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#arrayController arranged 5 documents")))
        << home.logText().toStdString();
    const QString window = display.findWindow(QStringLiteral("^Test$"));
    ASSERT_FALSE(window.isEmpty()) << home.logText().toStdString();
    display.focus(window);
    display.keys({QStringLiteral("ctrl+p")});
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("Nothing to print: the document could not be loaded")))
        << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(QStringLiteral("No responder handled doPrint:")));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
