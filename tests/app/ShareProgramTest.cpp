// The share program on a virtual X display beside the running program:
// the file manager's "Send to Kelvara" with two PDFs and a note brings both
// into the open library with the note, a link given with a single file
// reaches its document and one given alone is refused; cancelling writes
// nothing.
#include "PrivateSessionBus.h"
#include "ProgramHome.h"
#include "ScreenWords.h"
#include "TextPdf.h"
#include "VirtualDisplay.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/StandardPredicates.h"
#include "support/Files.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::ProgramHome;
using test::pdfSaying;
using test::VirtualDisplay;

// Title -> notes of the package's documents, as another device reads them.
std::map<QString, QString> documentNotes(const test::Package &package)
{
    std::map<QString, QString> notes;
    test::Device device(package.url(), package.storage);
    device.round();
    device.moc->performAndWait([&] {
        for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*device.moc, mxPredicateNotDeleted()))
            notes[document->title().value_or(QString())] = document->notes().value_or(QString());
    });
    return notes;
}

// The share program's runs in the runtime folder (each makes one folder).
QStringList shareFolders(const ProgramHome &home)
{
    return QDir(home.path(u"runtime"_s)).entryList({u"de.morvane.Kelvara.share-*"_s}, QDir::Dirs);
}

class ShareProgram : public ::testing::Test
{
protected:
    ShareProgram() : bus(home.path(QString()))
    {
        home.withoutDesktop();
        home.setEnvironment(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address);
        test::showProgramOn(home, display);
        home.setDefault(u"Debug"_s, true);
        home.setDefault(u"NSWindow Frame MVKelvaraWindow"_s, u"0 0 1400 900"_s);
        home.setDefault(u"MVPrefLastOpenDocumentURL"_s, package.url().toString());
    }

    void SetUp() override
    {
        if (!display.isRunning())
            GTEST_SKIP() << "no Xvfb or xdotool";
        home.start();
        ASSERT_TRUE(home.waitForLogLine(u"#mainvc doShowViewController <MVTreeObject: uid=all>"_s))
            << home.logText().toStdString();
    }
    void TearDown() override
    {
        if (display.isRunning()) {
            EXPECT_TRUE(home.quit()) << home.logText().toStdString();
        }
    }

    // Starts the share program with `arguments` and answers its window.
    QString startShare(QProcess &share, const QStringList &arguments)
    {
        share.setProcessEnvironment(home.environment());
        share.setProcessChannelMode(QProcess::ForwardedChannels);
        share.start(QStringLiteral(KELVARA_SHARE_PROGRAM), arguments);
        return display.findWindow(u"^Kelvara$"_s);
    }

    const VirtualDisplay display;
    test::Package package;
    ProgramHome home;
    test::PrivateSessionBus bus;
};

TEST_F(ShareProgram, TwoPdfsAndANoteArriveInTheOpenLibrary)
{
    const QString march = home.path(u"Invoice March.pdf"_s);
    const QString april = home.path(u"Invoice April.pdf"_s);
    ASSERT_TRUE(test::writeFile(march, pdfSaying(u"March"_s)));
    ASSERT_TRUE(test::writeFile(april, pdfSaying(u"April"_s)));

    QProcess share;
    const QString window = startShare(share, {march, QUrl::fromLocalFile(april).toString()});
    ASSERT_FALSE(window.isEmpty());
    // Both programs' windows carry the program's icon.
    for (const QString &shown : {window, display.findWindow(u"^Test$"_s)}) {
        const QString icon = display.run(u"xprop"_s, {u"-id"_s, shown, u"_NET_WM_ICON"_s});
        EXPECT_TRUE(icon.startsWith(u"_NET_WM_ICON(CARDINAL) = "_s)) << icon.left(200).toStdString();
    }
    display.focus(window);
    display.type(u"Paid by card"_s);
    EXPECT_TRUE(display.photograph(u"share-program-note"_s));
    display.keys({u"alt+s"_s});
    ASSERT_TRUE(share.waitForFinished(test::kGenerousDeadlineMs));
    EXPECT_EQ(share.exitCode(), 0);

    // The program's own desktop entry, written at its launch, started it
    // with the package: the running one imports it.
    ASSERT_TRUE(test::waitUntil([&] { return documentNotes(package).size() == 2; }, 3 * test::kGenerousDeadlineMs))
        << home.logText().toStdString();
    const std::map<QString, QString> expected{{u"Invoice March"_s, u"Paid by card"_s},
                                              {u"Invoice April"_s, u"Paid by card"_s}};
    EXPECT_EQ(documentNotes(package), expected);
    EXPECT_TRUE(test::waitUntil([&] { return home.logText().count(u"#import Import operation finished"_s) == 2; }))
        << home.logText().toStdString();
    EXPECT_TRUE(home.waitForLogLine(u"#arrayController arranged 2 documents"_s)) << home.logText().toStdString();
    EXPECT_TRUE(display.photograph(u"share-program-imported"_s));

    // Its log lies where the program collects logs for support requests.
    const QString log = home.path(u"home/.config/kelvara/kelvara/Logs/de_morvane_Kelvara_share.log"_s);
    const QByteArray text = test::readFile(log);
    EXPECT_TRUE(text.contains("[share] ShareExtension: 2 slot(s)\n")) << text.constData();
    EXPECT_TRUE(text.contains("ShareExtension manifest: ")) << text.constData();
}

TEST_F(ShareProgram, CancellingWritesNothing)
{
    const QString pdf = home.path(u"a.pdf"_s);
    ASSERT_TRUE(test::writeFile(pdf, pdfSaying(u"A"_s)));
    QProcess share;
    const QString window = startShare(share, {pdf});
    ASSERT_FALSE(window.isEmpty());
    display.focus(window);
    display.type(u"never sent"_s);
    display.keys({u"Escape"_s});
    ASSERT_TRUE(share.waitForFinished(test::kGenerousDeadlineMs));
    EXPECT_EQ(share.exitCode(), 1);
    EXPECT_EQ(shareFolders(home), QStringList());
    EXPECT_EQ(home.logText().count(u"#open Open document "_s), 1);
}

// Each argument is an item of its own: a link given with a single file
// travels with it and reaches the document; a link given alone is listed as
// not sent, and its Send is refused with a word and status 1.
TEST_F(ShareProgram, ALinkTravelsWithASingleFileAndALinkAloneIsNotSent)
{
    const QString invoice = home.path(u"usd.pdf"_s);
    ASSERT_TRUE(test::writeFile(invoice, pdfSaying(u"Invoice 77"_s)));
    const QString link = u"https://example.invalid/invoice/77"_s;

    QProcess alone;
    const QString aloneWindow = startShare(alone, {link});
    ASSERT_FALSE(aloneWindow.isEmpty());
    QList<test::Word> words;
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, u"share-program-link-alone"_s);
        return test::findWord(words, u"Nothing"_s).has_value() && test::findWord(words, u"sent:"_s).has_value();
    })) << test::describe(words).toStdString();
    display.focus(aloneWindow);
    display.keys({u"alt+s"_s});
    QString alert;
    ASSERT_TRUE(test::waitUntil([&] {
        alert = display.visibleWindows({u"--name"_s, u"^Not Sent$"_s}).value(0);
        return !alert.isEmpty() || alone.state() == QProcess::NotRunning;
    }));
    ASSERT_FALSE(alert.isEmpty()) << "exit status " << alone.exitCode();
    EXPECT_TRUE(display.photograph(u"share-program-link-alone-refused"_s));
    display.focus(alert);
    display.keys({u"Return"_s});
    ASSERT_TRUE(alone.waitForFinished(test::kGenerousDeadlineMs));
    EXPECT_EQ(alone.exitCode(), 1);
    EXPECT_EQ(shareFolders(home), QStringList()) << "nothing written";

    QProcess paired;
    const QString pairedWindow = startShare(paired, {invoice, link});
    ASSERT_FALSE(pairedWindow.isEmpty());
    EXPECT_TRUE(display.photograph(u"share-program-file-with-link"_s));
    display.focus(pairedWindow);
    display.keys({u"alt+s"_s});
    ASSERT_TRUE(paired.waitForFinished(test::kGenerousDeadlineMs));
    EXPECT_EQ(paired.exitCode(), 0);
    std::map<QString, QString> links;
    ASSERT_TRUE(test::waitUntil([&] {
        links.clear();
        test::Device device(package.url(), package.storage);
        device.round();
        device.moc->performAndWait([&] {
            for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*device.moc, mxPredicateNotDeleted()))
                links[document->title().value_or(QString())] = document->urlString().value_or(QString());
        });
        return !links.empty();
    }, 3 * test::kGenerousDeadlineMs)) << home.logText().toStdString();
    EXPECT_EQ(links, (std::map<QString, QString>{{u"usd"_s, link}}));
    EXPECT_TRUE(test::waitUntil([&] { return home.logText().contains(u"#import Import operation finished"_s); }))
        << home.logText().toStdString();
}

// A Send whose package cannot be written (no file of the program may grow
// beyond 1 KiB, as on a full disk: the copies fit, "Info.json" does not)
// says so in the window, ends with status 1 and hands nothing over. The
// program is a stand-in here that notes whether it was started.
TEST(ShareProgramAlone, APackageThatCannotBeWrittenIsNotSent)
{
    const VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    ProgramHome home;
    home.withoutDesktop();
    test::showProgramOn(home, display);
    const QString started = home.path(u"started"_s);
    const QString standIn = home.path(u"stand-in kelvara"_s);
    ASSERT_TRUE(test::writeFile(standIn, u"#!/bin/sh\necho \"$@\" > '%1'\n"_s.arg(started).toUtf8(),
                                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(test::writeFile(home.path(u"home/.local/share/applications/de.morvane.Kelvara.desktop"_s),
                                u"[Desktop Entry]\nType=Application\nName=Stand-in\nExec=\"%1\" %U\n"_s.arg(standIn).toUtf8()));
    QStringList files;
    for (int i = 0; i < 12; ++i) {
        files.append(home.path(u"Invoice %1 of the quarterly statement for the office rent and service.pdf"_s.arg(i)));
        ASSERT_TRUE(test::writeFile(files.last(), "%PDF-1.4\n%%EOF\n"));
    }

    QProcess share;
    share.setProcessEnvironment(home.environment());
    share.setProcessChannelMode(QProcess::ForwardedChannels);
    share.start(u"/bin/sh"_s, QStringList{u"-c"_s, u"trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\""_s,
                                          QStringLiteral(KELVARA_SHARE_PROGRAM)}
                                  + files);
    const QString window = display.findWindow(u"^Kelvara$"_s);
    ASSERT_FALSE(window.isEmpty());
    display.focus(window);
    display.keys({u"alt+s"_s});
    const auto alert = [&] {
        return display.visibleWindows({u"--name"_s, u"^Not Sent$"_s}).value(0);
    };
    ASSERT_TRUE(test::processEventsUntil([&] { return share.state() == QProcess::NotRunning || !alert().isEmpty(); }));
    ASSERT_FALSE(alert().isEmpty()) << "exit status " << share.exitCode();
    EXPECT_TRUE(display.photograph(u"share-program-not-sent"_s));
    display.focus(alert());
    display.keys({u"Return"_s});
    ASSERT_TRUE(share.waitForFinished(test::kGenerousDeadlineMs));
    EXPECT_EQ(share.exitCode(), 1);
    EXPECT_FALSE(QFileInfo::exists(started)) << "nothing is handed over";
    EXPECT_EQ(shareFolders(home), QStringList()) << "and nothing is left behind";
}

} // namespace
} // namespace kelvara
