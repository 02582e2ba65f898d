// The built program on a virtual X display, walked with keys alone as a user
// without a mouse walks it: a library opened from the first-launch window,
// two files imported, one found by its text, retitled, marked as income and
// confirmed in the inspector, and the list exported.
//
// Every step of the user is a key. The display runs no window manager: where
// a dialog closes, the test gives the keyboard back to the library window as
// a window manager does.
#include "ExportFixture.h"
#include "MenuWalk.h"
#include "ProgramDatabase.h"
#include "ProgramHome.h"
#include "ProgramOpening.h"
#include "TextPdf.h"
#include "VirtualDisplay.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/LocalSchema.h"
#include "core/model/LocalSettings.h"
#include "core/model/SettingsSchema.h"
#include "support/Files.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

const QString kKeyboardDevice = u"0keyboarddevice00000000001"_s;

// Three receipts; the inspector shows the title; this device exports a CSV
// file of the title and the amount, without showing where it went.
void keyboardLibrary(Context &moc)
{
    SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(&moc);
    settings->setSCurrency(u"EUR"_s);
    settings->setSShowTitle(true);
    const struct {
        const char *uid, *title, *gross;
        int date;
    } receipts[] = {{"doc1", "Groceries", "119.00", 20250301},
                    {"doc2", "Ferry", "238.00", 20250302},
                    {"doc3", "Stationery", "59.50", 20250303}};
    for (const auto &r : receipts) {
        DocumentSchema *document =
            DocumentSchema::mxCreateRecord(&moc, QString::fromLatin1(r.uid), QString::fromLatin1(r.title));
        document->setGross(Decimal::fromString(QString::fromLatin1(r.gross)));
        document->setCurrencyCode(u"EUR"_s);
        document->setDate(r.date);
    }
    LocalSchema *local = LocalSchema::mxCreateRecord(&moc, kKeyboardDevice);
    local->setLExportCSV(true);
    local->setLExportShowDestination(false);
    setMxExportColumns(*local, test::exportColumnsShowing({u"title"_s, u"amount"_s}, u"EUR"_s));
}

Predicate documentWhere(const QString &key, const QVariant &value)
{
    return Predicate::compare(key, Predicate::Operator::equal, value);
}

Predicate textHolds(const QString &word)
{
    return Predicate::compare(u"content"_s, Predicate::Operator::contains, word);
}

TEST(ProgramKeyboard, OpenImportFindEditConfirmAndExportWithKeysAlone)
{
    test::ProgramOpening opening(QSize(1280, 800), {});
    if (!opening.canRun())
        GTEST_SKIP() << "no Xvfb or xdotool";
    opening.write(keyboardLibrary);
    const test::VirtualDisplay &display = opening.display;
    const test::Package &package = opening.package;
    test::ProgramHome &home = opening.home;
    const QString invoice = home.path(u"tmp/in/Invoice.pdf"_s);
    const QString receipt = home.path(u"tmp/in/Receipt.pdf"_s);
    test::writeFile(invoice, test::pdfSaying(u"Invoice 4711 Harbour Ferries 12.03.2025 Total 84.00 EUR"_s));
    test::writeFile(receipt, test::pdfSaying(u"Receipt Paper Shop 14.03.2025 Total 12.50 EUR"_s));
    const QString exported = home.path(u"tmp/March"_s);
    test::showProgramOn(home, display);
    home.setDefault(u"did"_s, kKeyboardDevice);
    home.setDefault(u"Debug"_s, true); // the focus and the menus' active items are debug lines
    QProcess &program = home.start();
    const auto log = [&] { return home.logText().toStdString(); };
    const auto keyboardIn = [&](const QString &window) { return display.xdotool({u"getwindowfocus"_s}) == window; };
    // The log from here on.
    const auto loggedSince = [&](qsizetype from, const QString &line) {
        return test::waitUntil([&] { return home.logText().indexOf(line, from) >= 0; });
    };

    {
        SCOPED_TRACE("open the library from the first-launch window");
        const QString welcome = display.findWindow(u"^Kelvara$"_s);
        ASSERT_FALSE(welcome.isEmpty()) << log();
        ASSERT_TRUE(test::waitUntil([&] { return keyboardIn(welcome); }));
        display.keys({u"ctrl+o"_s});
        const QString dialog = display.findWindow(u"^Open Library$"_s);
        ASSERT_FALSE(dialog.isEmpty()) << log();
        ASSERT_TRUE(test::waitUntil([&] { return keyboardIn(dialog); }));
        display.type(package.url().toLocalFile());
        display.keys({u"Return"_s});
        ASSERT_TRUE(home.waitForLogLine(u"#arrayController arranged 3 documents"_s)) << log();
    }
    const QString window = display.findWindow(u"^Test$"_s);
    ASSERT_FALSE(window.isEmpty()) << log();
    display.focus(window); // the first-launch window it was opened from is gone
    const QString database = test::programDatabase(home);
    ASSERT_FALSE(database.isEmpty());

    {
        SCOPED_TRACE("import two files");
        display.keys({u"ctrl+i"_s});
        ASSERT_TRUE(test::waitUntil([&] { return !keyboardIn(window); })) << log(); // the import dialog
        display.type(u"\"%1\" \"%2\""_s.arg(invoice, receipt));
        display.keys({u"Return"_s});
        // Both with their text read, and the import over: its end shows the
        // imported documents anew, the search field emptied.
        EXPECT_TRUE(test::waitUntil(
            [&] { return test::savedCount(database, u"DocumentSchema"_s, textHolds(u"Total"_s)) == 2; },
            3 * test::kGenerousDeadlineMs))
            << log();
        EXPECT_TRUE(home.waitForLogLine(u"Progress: Finished progress"_s)) << log();
        display.focus(window);
        EXPECT_TRUE(display.photograph(u"keyboard/imported"_s));
    }

    {
        SCOPED_TRACE("find the invoice by its text");
        const qsizetype from = home.logText().size();
        display.keys({u"ctrl+f"_s});
        ASSERT_TRUE(test::waitUntil([&] { return test::lastLogged(home, u"Focus: "_s).startsWith(u"Search"); }))
            << log();
        display.type(u"Harbour"_s);
        ASSERT_TRUE(loggedSince(from, u"from 'Harbour'"_s)) << log();
        EXPECT_TRUE(loggedSince(home.logText().indexOf(u"from 'Harbour'"_s, from), u"#arrayController arranged 1 documents"_s))
            << log();
        // Down selects it; the search field keeps the keyboard.
        display.keys({u"Down"_s});
        EXPECT_TRUE(test::waitUntil([&] { return test::lastLogged(home, u"Focus: "_s).startsWith(u"Search"); }))
            << log();
        EXPECT_TRUE(display.photograph(u"keyboard/found"_s));
    }

    {
        SCOPED_TRACE("retitle it and mark it as income in the inspector");
        // Pane by pane (filter bar, list, viewer, inspector), then field by field.
        QString walked = test::walkFocusTo(home, display, u"ctrl+Tab"_s, u"Document Details"_s, 8);
        ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << log();
        walked = test::walkFocusTo(home, display, u"Tab"_s, u"Document Kind"_s, 4);
        ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << log();
        display.keys({u"Right"_s, u"space"_s}); // the expense is ringed first, the income next
        walked = test::walkFocusTo(home, display, u"Tab"_s, u"Title"_s, 4);
        ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << log();
        display.keys({u"ctrl+a"_s});
        display.type(u"Ferry tickets"_s);
        display.keys({u"Tab"_s}); // leaving the field ends its editing
        display.keys({u"ctrl+s"_s});
        EXPECT_TRUE(test::waitUntil([&] {
            return test::savedCount(database, u"DocumentSchema"_s,
                                    Predicate::andPredicate({documentWhere(u"title"_s, u"Ferry tickets"_s),
                                                             documentWhere(u"credit"_s, true),
                                                             textHolds(u"Harbour"_s)}))
                   == 1;
        })) << log();
        EXPECT_TRUE(display.photograph(u"keyboard/edited"_s));
    }

    {
        SCOPED_TRACE("confirm it");
        const QString walked = test::walkFocusTo(home, display, u"Tab"_s, u"Confirm and Next"_s, 12);
        ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << log();
        display.keys({u"space"_s});
        EXPECT_TRUE(test::waitUntil([&] {
            return test::savedCount(database, u"DocumentSchema"_s,
                                    Predicate::andPredicate({documentWhere(u"title"_s, u"Ferry tickets"_s),
                                                             documentWhere(u"confirmed"_s, true)}))
                   == 1;
        })) << log();
    }

    {
        SCOPED_TRACE("export the list through File > Export...");
        const QString opened = test::openFileMenuWithKeys(home, display);
        ASSERT_TRUE(opened.isEmpty()) << opened.toStdString() << log();
        const QString walked = test::walkMenuTo(home, display, u"Up"_s, u"Export"_s);
        ASSERT_TRUE(walked.isEmpty()) << walked.toStdString() << log();
        EXPECT_TRUE(display.photograph(u"keyboard/file-menu"_s));
        display.keys({u"Return"_s});
        const QString options = display.findWindow(u"^Export$"_s);
        ASSERT_FALSE(options.isEmpty()) << log();
        display.focus(options); // a key pressed as the dialog maps is lost
        display.keys({u"Return"_s});
        const QString saveDialog = display.findWindowAfter(u"^Export$"_s, options);
        ASSERT_FALSE(saveDialog.isEmpty()) << log();
        display.focus(saveDialog);
        ASSERT_TRUE(test::saveTypedPath(display, saveDialog, exported)) << log();
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(exported + u".csv"_s).size() > 0; }, 3 * test::kGenerousDeadlineMs))
            << QDir(home.path(u"tmp"_s)).entryList().join(u' ').toStdString() << log();
        EXPECT_TRUE(QString::fromUtf8(test::readFile(exported + u".csv"_s)).contains(u"Ferry tickets"_s));

        // The message saying where the file went is answered with Return.
        const QString finished = display.findWindow(u"^Export Finished$"_s);
        ASSERT_FALSE(finished.isEmpty()) << log();
        display.focus(finished);
        display.keys({u"Return"_s});
        ASSERT_TRUE(test::waitUntil([&] {
            return display.visibleWindows({u"--name"_s, u"^Export Finished$"_s}).isEmpty();
        })) << log();
    }

    // The keyboard is back in the inspector's footer it left for the menus,
    // on the control after the confirm button, which confirming took away.
    display.focus(window);
    EXPECT_TRUE(test::waitUntil([&] { return test::lastLogged(home, u"Focus: "_s).startsWith(u"Show Details"); }))
        << log();
    display.keys({u"ctrl+q"_s});
    EXPECT_TRUE(program.waitForFinished(test::kGenerousDeadlineMs)) << log();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
} // namespace kelvara
