// The built program on a batch of document records in a library with
// thousands of tags: the import's memory is bounded by the import, not by
// the tags times the documents.
#include "PrivateSessionBus.h"
#include "ProgramHome.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/StandardPredicates.h"
#include "core/model/TagSchema.h"
#include "support/Files.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::ProgramHome;

constexpr int kTags = 5000;
constexpr int kRecords = 400;

// What another device wrote into the package in one round.
void writeOnAnotherDevice(const test::Package &package, const std::function<void(Context &moc)> &write)
{
    test::Device device(package.url(), package.storage);
    device.edit([&] { write(*device.moc); });
    device.round();
}

struct ImportFigures
{
    qint64 peakBytes = -1;
    qint64 documents = 0;
};

// Imports kRecords untagged records, one JSON file handed over by the
// script command, into a library of `tags` tags shown in the window.
ImportFigures importRecords(int tags)
{
    test::Package package;
    if (tags > 0) {
        writeOnAnotherDevice(package, [&](Context &moc) {
            for (int i = 0; i < tags; ++i)
                TagSchema::mxCreateRecord(&moc, u"tag%1"_s.arg(i), u"Tag %1"_s.arg(i));
        });
    }
    QJsonArray records;
    for (int i = 0; i < kRecords; ++i)
        records.append(QJsonObject{{u"title"_s, u"Record %1"_s.arg(i)}, {u"gross"_s, u"%1.50"_s.arg(i)}});
    ProgramHome home;
    const test::PrivateSessionBus bus(home.path(QString()));
    home.setEnvironment(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address);
    const QString file = home.path(u"records.json"_s);
    EXPECT_TRUE(test::writeFile(file, QJsonDocument(records).toJson(QJsonDocument::Compact)));

    ImportFigures figures;
    home.setDefault(u"MVPrefLastOpenDocumentURL"_s, package.url().toString());
    const qint64 pid = home.start().processId();
    EXPECT_TRUE(home.waitForLogLine(u"\u2192 ready"_s)) << home.logText().toStdString();
    const ProgramHome::Run run = home.run({u"--script"_s, u"import"_s, u"--wait"_s, u"--type"_s, u"path"_s, file});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    figures.peakBytes = test::peakResidentBytes(pid);
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();

    test::Device device(package.url(), package.storage);
    device.round();
    device.moc->performAndWait([&] {
        figures.documents = mxFetchRecords<DocumentSchema>(*device.moc, mxPredicateNotDeleted()).size();
    });
    return figures;
}

// Each saved document asked the sidebar for a rebuild at once, and with
// thousands of tags the rebuilds piled up side by side: twice the memory of
// the same import without tags after 400 records, tens of gigabytes after
// thousands.
TEST(RecordsAtScaleProgram, ALibraryOfThousandsOfTagsTakesInRecordsWithinTheMemoryOfOneWithoutTags)
{
    const ImportFigures plain = importRecords(0);
    const ImportFigures tagged = importRecords(kTags);
    EXPECT_EQ(plain.documents, kRecords);
    EXPECT_EQ(tagged.documents, kRecords);
    ASSERT_GT(plain.peakBytes, 0);
    EXPECT_LT(double(tagged.peakBytes) / double(plain.peakBytes), 1.3)
        << tagged.peakBytes / (1 << 20) << " MiB with tags, " << plain.peakBytes / (1 << 20) << " MiB without";
}

// One record naming 100,000 tags: its tags are made in one save, up to
// the cap of a document; meanwhile the program answers another script
// command, and a quit ends it at once, with the record or without it.
TEST(RecordsAtScaleProgram, ARecordOfAHundredThousandTagsLeavesTheProgramAnsweringAndQuittable)
{
    test::Package package;
    ProgramHome home;
    const test::PrivateSessionBus bus(home.path(QString()));
    home.setEnvironment(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address);
    QJsonArray tags;
    for (int i = 0; i < 100000; ++i)
        tags.append(u"Tag %1"_s.arg(i));
    const QString file = home.path(u"tags.json"_s);
    ASSERT_TRUE(test::writeFile(
        file, QJsonDocument(QJsonObject{{u"title"_s, u"Many tags"_s}, {u"tags"_s, tags}}).toJson(QJsonDocument::Compact)));

    home.setDefault(u"MVPrefLastOpenDocumentURL"_s, package.url().toString());
    home.start();
    ASSERT_TRUE(home.waitForLogLine(u"\u2192 ready"_s)) << home.logText().toStdString();
    EXPECT_EQ(home.run({u"--script"_s, u"import"_s, u"--type"_s, u"path"_s, file}).exitCode, 0);
    const ProgramHome::Run asked = home.run({u"--script"_s, u"workspace-id"_s});
    EXPECT_EQ(asked.exitCode, 0) << asked.errors.toStdString();
    EXPECT_FALSE(asked.output.trimmed().isEmpty());
    QElapsedTimer quitting;
    quitting.start();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
    EXPECT_LT(quitting.elapsed(), 20000);
}

// An export asked while a library of 3,000 documents loads answered at once
// with the documents read so far (0 or 2,000 of them) and exit status 0. It
// waits for the load and answers all of them, or ends with an error and
// status 1; never with part of the library.
TEST(RecordsAtScaleProgram, AnExportAskedWhileALibraryLoadsAnswersEveryDocumentOrFails)
{
    constexpr int kDocuments = 3000;
    test::Package package;
    writeOnAnotherDevice(package, [&](Context &moc) {
        for (int i = 0; i < kDocuments; ++i)
            DocumentSchema::mxCreateRecord(&moc, u"doc%1"_s.arg(i), u"Document %1"_s.arg(i));
    });
    ProgramHome home;
    const test::PrivateSessionBus bus(home.path(QString()));
    home.setEnvironment(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address);
    home.setDefault(u"MVPrefLastOpenDocumentURL"_s, package.url().toString());
    home.start();
    // The program has its name on the bus and reads the library.
    ASSERT_TRUE(home.waitForLogLine(u"Opening library at"_s)) << home.logText().toStdString();
    const ProgramHome::Run exported = home.run({u"--script"_s, u"export"_s});
    const QString log = home.logText();
    // Reading 3,000 documents takes seconds: the export came while it went on.
    EXPECT_TRUE(log.contains(u"Export waits for the library to load"_s)) << log.toStdString();
    if (exported.exitCode == 0) {
        const QJsonArray items = QJsonDocument::fromJson(exported.output.toUtf8()).object().value(u"items"_s).toArray();
        EXPECT_EQ(items.size(), kDocuments);
    } else {
        EXPECT_EQ(exported.exitCode, 1);
        EXPECT_TRUE(exported.errors.contains(u"still loading"_s)) << exported.errors.toStdString();
    }
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
