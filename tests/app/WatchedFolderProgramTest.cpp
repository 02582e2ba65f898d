// The built program with its library tracking a folder: a PDF copied into
// the folder becomes a document; a mail message piped through the installed
// mail helper becomes one too.
#include "ProgramHome.h"
#include "TextPdf.h"
#include "support/dbus/FakeNotificationServer.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"
#include "support/Files.h"
#include "core/importer/folders/SourceRecords.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SourceSchema.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::ProgramHome;

// Gives the package one source record that points at a temporary folder, starts the program on
// that package, then delivers a PDF as a file and a mail through the helper's standard input. A
// second device polls the package until both titles are there, so the import is judged by what
// reaches the package, not by the log alone. The source record and the defaults are written before
// the start, and the PDF only once the log reports observing.
TEST(WatchedFolderProgram, APDFCopiedIntoTheTrackedFolderAndAPipedMailBecomeDocuments)
{
    if (!test::FakeNotificationServer::sessionBusAvailable())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    test::Package package;
    ProgramHome home;
    const QString folder = home.path(QStringLiteral("Inbox"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString device = QStringLiteral("e2e-watching-device");
    {
        // Lives only in this block, so the writing device is gone before the program opens the
        // same package.
        test::Device writer(package.url(), package.storage);
        writer.edit([&] {
            SourceSchema *source = SourceSchema::mxCreateRecord(writer.moc.get(), std::nullopt, QStringLiteral("Inbox"),
                                                                QStringLiteral("settings"));
            source->setDid(device);
            source->setFolderPath(folder);
            source->setPattern(sourceBookmarkText(QUrl::fromLocalFile(folder)));
        });
    }
    home.setDefault(QStringLiteral("did"), device);
    home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
    home.start({QStringLiteral("--test-short-watch-delay")});
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("#observer Successfully started observing")))
        << home.logText().toStdString();

    ASSERT_TRUE(test::writeFile(folder + QStringLiteral("/copied.pdf"), test::pdfSaying(QStringLiteral("Invoice 99"))));
    // The text begins after the number of changes, so it matches whatever count is logged.
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral(" changes, will import in 1 seconds.")))
        << home.logText().toStdString();
    const QByteArray mail = "Subject: Piped receipt\r\nMessage-ID: <piped@example.com>\r\n"
                            "Content-Type: text/html\r\n\r\n<p>Thank you for your order</p>\r\n";
    const ProgramHome::Run piped =
        home.runProgram(home.path(QStringLiteral("home/.local/bin/kelvara-mail-import")), {}, mail);
    EXPECT_EQ(piped.exitCode, 0) << piped.errors.toStdString();

    test::Device reader(package.url(), package.storage);
    QStringList titles;
    QStringList addresses;
    const auto readImported = [&] {
        reader.round();
        // The lambda runs once per poll; without clearing, titles from earlier polls would pile up
        // and break the exact comparison below.
        titles.clear();
        addresses.clear();
        reader.moc->performAndWait([&] {
            for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*reader.moc)) {
                titles.append(document->title().value_or(QString()));
                addresses.append(document->urlString().value_or(QString()));
            }
        });
        // The busy document of an import reaches the package before its
        // finished form.
        return titles.contains(QStringLiteral("Piped receipt")) && titles.contains(QStringLiteral("copied.pdf"));
    };
    EXPECT_TRUE(test::waitUntil(readImported)) << home.logText().toStdString();
    // The fetch asks for no order. The sort is case-sensitive, so "P" comes before "c"; comparing
    // the whole list also catches a duplicate or a third document.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Piped receipt"), QStringLiteral("copied.pdf")}));
    // The Message-ID with its angle brackets, percent-encoded: < is %3c, @ is %40, > is %3e. The
    // match is exact, so the hex digits must be lower case.
    EXPECT_TRUE(addresses.contains(QStringLiteral("message://%3cpiped%40example.com%3e")));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
