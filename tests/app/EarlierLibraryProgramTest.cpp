// A library of the earlier product opened with the built program on a
// display of the test's own: the program offers to convert it, the user
// picks the new place in the creation panel, and the converted library
// opens with the old documents, its old settings file taken over, and a
// message on the stored file it left out; the old package stays as it was.
#include "ProgramHome.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"

#include "core/storage/MxStorageSystem.h"
#include "core/sync/LibraryIntegrityCheck.h"
#include "support/create/EarlierPackage.h"
#include "support/dbus/FakeNotificationServer.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::ProgramHome;
using test::VirtualDisplay;
using test::Word;

QMap<QString, QByteArray> filesBelow(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        files.insert(file.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return files;
}

TEST(EarlierLibraryProgram, OpeningAnEarlierLibraryOffersTheConversionAndShowsTheConvertedDocuments)
{
    VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb or xdotool";
    if (!test::FakeNotificationServer::sessionBusAvailable())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";

    test::EarlierPackage earlier({}, u"Firm Books.library"_s);
    const qint64 category = earlier.add(u"CategoryEntity"_s, {{u"uid"_s, u"c1"_s}, {u"title"_s, u"Utilities"_s}});
    earlier.add(u"DocumentEntity"_s, {{u"uid"_s, u"d1"_s}, {u"title"_s, u"Electricity"_s}, {u"gross"_s, 119.0},
                                      {u"category"_s, category}});
    // Stationery's stored file is a link to a file beside the package: it
    // is left out, and the user is told so once the new library opens.
    const qint64 linkedFile = earlier.add(u"FileStorageEntity"_s, {{u"uid"_s, u"F2"_s}, {u"extension"_s, u"pdf"_s}});
    earlier.add(u"DocumentEntity"_s, {{u"uid"_s, u"d2"_s}, {u"title"_s, u"Stationery"_s}, {u"gross"_s, 23.5},
                                      {u"documentFile"_s, earlier.add(u"FileEntity"_s, {{u"storage"_s, linkedFile}})}});
    earlier.close();
    QTemporaryDir beside;
    {
        QFile file(beside.filePath(u"F2"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 a file beside the package");
    }
    ASSERT_TRUE(QFile::link(beside.filePath(u"F2"_s), earlier.path() + u"/Documents/F2"_s));
    earlier.putFile(u"Settings.plist"_s, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                          "<key>MVDefaultCurrency</key><string>CHF</string></dict></plist>\n");
    const QMap<QString, QByteArray> before = filesBelow(earlier.path());

    ProgramHome home;
    const QString documents = home.path(u"home/Documents"_s);
    ASSERT_TRUE(QDir().mkpath(documents));
    test::showProgramOn(home, display);
    home.setDefault(u"MVPrefLastOpenDocumentURL"_s, earlier.url().toString(QUrl::FullyEncoded));
    home.setDefault(u"Debug"_s, true);
    home.start();

    // The offer: its first button converts.
    QList<Word> words;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, u"earlier/program-offer"_s);
        return test::findWord(words, u"Convert"_s).has_value();
    })) << test::describe(words).toStdString() << home.logText().toStdString();
    display.keys({u"Return"_s});

    const QString panel = display.findWindow(u"^Save a Copy of the Library$"_s);
    ASSERT_FALSE(panel.isEmpty()) << home.logText().toStdString();
    display.focus(panel);
    display.type(u"Converted Books"_s);
    display.photograph(u"earlier/program-panel"_s);
    display.keys({u"Return"_s});

    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, u"earlier/program-files-left-out"_s);
        return test::findWord(words, u"converted"_s) && test::findWord(words, u"taken"_s)
               && test::findWord(words, u"Links,"_s);
    })) << test::describe(words).toStdString() << home.logText().toStdString();
    display.keys({u"Return"_s});

    ASSERT_TRUE(home.waitForLogLine(u"#arrayController arranged 2 documents"_s)) << home.logText().toStdString();
    const QString window = display.findWindow(u"^Converted Books$"_s);
    ASSERT_FALSE(window.isEmpty());
    display.focus(window);
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, u"earlier/program-converted"_s);
        return test::findWord(words, u"Electricity"_s) && test::findWord(words, u"Stationery"_s);
    })) << test::describe(words).toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();

    // Where the panel was: the folder it opened in.
    QStringList converted;
    QDirIterator it(home.path(u"home"_s), {u"Converted Books.kelvara-space"_s}, QDir::Dirs, QDirIterator::Subdirectories);
    while (it.hasNext())
        converted.append(it.next());
    ASSERT_EQ(converted.size(), 1) << converted.join(u' ').toStdString();
    MxStorageSystem storage(QUrl::fromLocalFile(converted.front()));
    const std::optional<LibraryVerificationResult> verified = runLibraryVerification(storage);
    ASSERT_TRUE(verified.has_value());
    EXPECT_GE(verified->transactionsChecked, 1);
    EXPECT_FALSE(QFileInfo::exists(converted.front() + u"/Settings.plist"_s)) << "taken over at the first sync";
    EXPECT_EQ(verified->transactionErrors, 0);
    EXPECT_EQ(verified->hashMismatches, 0);
    EXPECT_EQ(filesBelow(earlier.path()), before) << "the old package is only read";
}

} // namespace
} // namespace kelvara
