/*
 * Drives the import module through its public starters and checks what it queues, refuses and
 * reports. The module is real, while the fixture's fake operations and recording callbacks stand
 * at its edges. Tests that look at the queue suspend it before the starter call, read the requests
 * and operation names, and then resume it and let the event loop deliver the results. Document
 * JSON is checked through records saved beforehand in the opened library. The report of a run is
 * checked by filling a session by hand and calling finishImportSession directly.
 */
#include "ImporterFixture.h"

#include "core/foundation/time/DayNumber.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"
#include "core/storage/DocumentAssetFiles.h"
#include "support/LogRecorder.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>

namespace kelvara::test {
namespace {

using ImportStartersTest = ImporterFixture;

// Gives one line per request in the order the module made them, such as "import.url a.pdf". A dash
// takes the place of the file name when the request has no link.
QStringList fileNames(const std::vector<ImportRequest> &requests)
{
    QStringList names;
    for (const ImportRequest &request : requests)
        names.append(request.name + u' ' + (request.url ? request.url->fileName() : QStringLiteral("-")));
    return names;
}

TEST_F(ImportStartersTest, AFolderIsImportedPDFsFirstThenTheRunReports)
{
    const DropFolder root;
    root.put(QStringLiteral("Drop/b.jpg"), "\xFF\xD8\xFF\xE0 jpeg");
    root.put(QStringLiteral("Drop/a.pdf"));
    // The fake operation fails on any name containing "fail", so this file supplies the single
    // entry of the alert.
    root.put(QStringLiteral("Drop/c-fail.pdf"));
    root.put(QStringLiteral("Drop/notes.txt"), "text");
    module->importQueue().setSuspended(true); // looked at before anything runs
    // No session is passed, so the module has to make one itself; the requests below show that it
    // is in manual mode.
    module->addImportURLs({root.url(QStringLiteral("Drop"))}, nullptr);

    EXPECT_EQ(recentSelections, 1);
    EXPECT_EQ(offeredFolders, (std::vector<QUrl>{root.url(QStringLiteral("Drop"))}));
    // Four files give three requests, as notes.txt is passed over. By name b.jpg would come
    // second, so its place at the end shows that PDFs go first.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests.back().url->fileName(), QStringLiteral("b.jpg"));
    EXPECT_TRUE(requests.front().session->isManualMode);
    // The completion has to be last in the queue, or the report could be made before the remaining
    // files have added their entries.
    EXPECT_EQ(queuedNames().last(), QStringLiteral("import.completion"));
    module->importQueue().setSuspended(false);
    // The failed entry and the alert arrive through the event loop, so the test has to pump it
    // instead of blocking.
    ASSERT_TRUE(processEventsUntil([this] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front().first, QStringLiteral("1 entries failed to import."));
    EXPECT_EQ(alerts.front().second, QStringLiteral("c-fail.pdf: Unsupported file type"));
    EXPECT_TRUE(notifications.empty()) << "neither a watched folder nor userNotify";
}

TEST_F(ImportStartersTest, ALibraryInTheListIsOpenedInstead)
{
    const DropFolder root;
    // A library is a folder with this suffix. It stands between two PDFs below to show that
    // neither the file before it nor the one after it is imported.
    QDir(root.path()).mkpath(QStringLiteral("Books.kelvara-space"));
    module->addImportURLs({root.put(QStringLiteral("a.pdf")), root.url(QStringLiteral("Books.kelvara-space")),
                           root.put(QStringLiteral("b.pdf"))},
                          nullptr);
    EXPECT_EQ(openedLibraries, (std::vector<QUrl>{root.url(QStringLiteral("Books.kelvara-space"))}));
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(module->importQueue().operationCount(), 0);
}

TEST_F(ImportStartersTest, WhatTheUserGaveAndIsNotThereIsReported)
{
    const DropFolder root;
    // The target gone.pdf is never created, so link.pdf is a link that leads nowhere.
    QFile::link(root.path(QStringLiteral("gone.pdf")), root.path(QStringLiteral("link.pdf")));
    module->addImportURLs({root.url(QStringLiteral("missing.pdf")), root.url(QStringLiteral("link.pdf")),
                           root.put(QStringLiteral("broken.json"), "{ nope")},
                          nullptr);
    // None of the three names contains "fail", so the entries come from the module's own checks
    // and not from the fake operation.
    ASSERT_TRUE(processEventsUntil([this] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front().first, QStringLiteral("3 entries failed to import."));
    const QStringList entries = alerts.front().second.split(u'\n');
    // The count is asserted before the entries are indexed. They keep the order of the list passed
    // in, and the dangling link is reported under its own name, not its target's.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[0].startsWith(QStringLiteral("missing.pdf: ")));
    EXPECT_TRUE(entries[1].startsWith(QStringLiteral("link.pdf: ")));
    EXPECT_TRUE(entries[2].startsWith(QStringLiteral("broken.json: ")));
}

TEST_F(ImportStartersTest, AWatchedFolderRunNeitherSelectsNorOffersNorReadsJSON)
{
    const DropFolder root;
    root.put(QStringLiteral("In/a.pdf"));
    root.put(QStringLiteral("In/records.json"), "[{\"title\": \"x\"}]");
    auto session = std::make_shared<MVImportSession>();
    // A source id is what marks a session as the run of a watched folder. The differences from a
    // folder dropped by the user follow from it: no selection of recent imports and no offer to
    // watch.
    session->sourceID = QStringLiteral("SOURCE");
    module->importQueue().setSuspended(true);
    module->addImportURLs({root.url(QStringLiteral("In"))}, session);
    EXPECT_EQ(recentSelections, 0);
    EXPECT_TRUE(offeredFolders.empty());
    // records.json sits in the same folder but yields neither a request nor an import.json
    // operation, leaving the PDF and the completion.
    EXPECT_EQ(fileNames(requests), (QStringList{QStringLiteral("import.url a.pdf")}));
    EXPECT_EQ(queuedNames(), (QStringList{QStringLiteral("import.url"), QStringLiteral("import.completion")}));
    module->importQueue().setSuspended(false);
}

TEST_F(ImportStartersTest, EmptyInputIsRefusedWithItsWarning)
{
    LogRecorder logs;
    const DropFolder root;
    QDir(root.path()).mkpath(QStringLiteral("Empty"));
    auto session = std::make_shared<MVImportSession>();
    // Each of the five calls has its own kind of nothing: no bytes, no links, an invalid link, a
    // number where JSON records belong, and a folder without files. The warnings below are listed
    // in the same order.
    module->addImportData(QByteArray(), QStringLiteral("com.adobe.pdf"), session, std::nullopt);
    module->addImportURLs({}, session);
    module->addImportURL(QUrl(), session, std::nullopt);
    module->addImportWithJson(QVariant(42), session, std::nullopt, std::nullopt);
    module->addImportURLs({root.url(QStringLiteral("Empty"))}, session);
    for (const char *expected : {"No data to import", "Invalid import files []", "Invalid import from nil URL",
                                 "Unexpected JSON object to import 42", "No valid candidates found for import"}) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(logs.contains(QString::fromLatin1(expected)));
    }
    // A refused call leaves nothing behind on the queue, not even a completion, although a session
    // was passed.
    EXPECT_EQ(module->importQueue().operationCount(), 0);
}

TEST_F(ImportStartersTest, StartersSetTheFieldsOfTheirOperation)
{
    auto session = std::make_shared<MVImportSession>();
    // No document DOC1 exists. That does not matter here, as the fake operation ignores the uid
    // and the test reads just the request.
    module->addImportData("%PDF", QStringLiteral("com.adobe.pdf"), session, QStringLiteral("DOC1"));
    module->addImportItem(QUrl(QStringLiteral("https://example.com/bill")), session, QStringLiteral("https://example.com"),
                          QStringLiteral("Bill"));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].name, QStringLiteral("import.data"));
    EXPECT_EQ(requests[0].importUTI, QStringLiteral("com.adobe.pdf"));
    EXPECT_EQ(requests[0].objectUID, QStringLiteral("DOC1"));
    // Compares the pointers: the operation has to write its count and errors into the caller's own
    // session, not into a copy.
    EXPECT_EQ(requests[0].session, session);
    EXPECT_EQ(requests[1].name, QStringLiteral("import.url"));
    EXPECT_EQ(requests[1].sourceURLString, QStringLiteral("https://example.com"));
    EXPECT_EQ(requests[1].suggestedTitle, QStringLiteral("Bill"));
}

// --- Document JSON ---------------------------------------------------------------------

struct JSONRecordsTest : ImporterFixture
{
    // Plants a known via and status code, so that the test can tell fields the import leaves alone
    // from those it resets. The document is not saved here; the caller saves once after making all
    // it needs.
    DocumentSchema *make(const QString &uid, const QString &title, bool deleted)
    {
        DocumentSchema *document = createDocument(opened.library->moc().get());
        document->setUid(uid);
        document->setTitle(title);
        document->setVia(QStringLiteral("import"));
        document->setStatusCode(333);
        if (deleted)
            document->setMxIsDeleted(true);
        return document;
    }
    // Gives null when the record found is of another type as well as when there is none, so one
    // null check in the test covers both.
    DocumentSchema *find(const QString &uid)
    {
        return dynamic_cast<DocumentSchema *>(BaseSchema::mxGetAnyRecord(opened.library->moc().get(), uid));
    }
};

TEST_F(JSONRecordsTest, RecordsRestoreUpdateOrCreateTheirDocument)
{
    make(QStringLiteral("TRASHED"), QStringLiteral("old"), true);
    make(QStringLiteral("LIVE"), QStringLiteral("kept"), false);
    // The records have to be in the library before the import looks up their ids; otherwise all
    // three would count as new.
    ASSERT_TRUE(mxSaveAndHandleError(*opened.library->moc()));
    const DropFolder root;
    // The first record has bare keys and single quotes, and the list ends with a comma. Strict
    // JSON allows none of these, so the test also shows that the reader is lenient.
    const QUrl file = root.put(QStringLiteral("records.json"),
                               "[{id: 'TRASHED', title: 'back'}, {\"id\": \"LIVE\", \"title\": \"changed\"},"
                               " {\"id\": \"NEW\", \"title\": \"new\"},]");
    auto session = std::make_shared<MVImportSession>();
    module->importQueue().setSuspended(true);
    module->addImportURL(file, session, std::nullopt);
    // The single file is split into one operation per record while the starter runs, with the
    // queue still suspended.
    EXPECT_EQ(queuedNames(), (QStringList{QStringLiteral("import.json"), QStringLiteral("import.json"), QStringLiteral("import.json")}));
    module->importQueue().setSuspended(false);
    ASSERT_TRUE(waitForEmptyQueue());

    // The group day comes from the session's date, so all three documents land in the same group
    // whether they were restored, found or created.
    const qint64 group = mxDayNumber(session->date, Calendar::current());
    const struct
    {
        const char *uid, *title, *via;
        qint64 status;
    } cases[] = {
        {"TRASHED", "back", "import", 0},
        {"LIVE", "kept", "import", 333},
        {"NEW", "new", "json-file", -1},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.uid);
        DocumentSchema *document = find(QString::fromLatin1(each.uid));
        ASSERT_NE(document, nullptr);
        EXPECT_FALSE(document->mxIsDeleted());
        EXPECT_EQ(document->title(), QString::fromLatin1(each.title));
        EXPECT_EQ(document->via(), QString::fromLatin1(each.via));
        EXPECT_EQ(document->importGroupDate(), group);
        // A negative status means the row does not check it, as for NEW, whose status was not
        // planted by the test.
        if (each.status >= 0) {
            EXPECT_EQ(document->statusCode(), each.status);
        }
    }
}

// --- The report of a run ---------------------------------------------------------------

struct SessionReportTest : ImporterFixture
{
    // Stands in for an import's result. The report is given the session and the library but no
    // document, so the group day set here is what ties the document to the session.
    void addImported(const MVImportSession &session, const QString &title)
    {
        DocumentSchema *document = createDocument(opened.library->moc().get());
        document->setTitle(title);
        document->setImportGroupDate(mxDayNumber(session.date, Calendar::current()));
        ASSERT_TRUE(mxSaveAndHandleError(*opened.library->moc()));
    }
};

TEST_F(SessionReportTest, NotificationAndAlertFollowTheRun)
{
    // In these rows a notification needs at least one imported document and either a watched
    // folder or userNotify. Failures raise an alert except for the watched folder, whose three
    // failures stay without one.
    const struct
    {
        const char *name;
        int imported;
        bool watched, userNotify;
        int failures;
        const char *title; // nullptr: no notification
        const char *alert; // nullptr: no alert
    } cases[] = {
        {"drop, one failed", 2, false, false, 1, nullptr, "1 entries failed to import."},
        {"watched folder", 2, true, false, 3, "2 receipts imported", nullptr},
        {"script, one document", 1, false, true, 0, "Invoice", nullptr},
        {"script, all duplicates", 0, false, true, 0, nullptr, nullptr},
        {"twelve failures", 0, false, false, 12, nullptr, "12 entries failed to import."},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // Both lists belong to the fixture and would carry over, so they are cleared to let the
        // size checks count this row alone.
        notifications.clear();
        alerts.clear();
        auto session = std::make_shared<MVImportSession>();
        if (each.watched)
            session->sourceID = QStringLiteral("SOURCE");
        session->userNotify = each.userNotify;
        // No operation runs in this test, so the count has to be set by hand to match the
        // documents added below.
        session->importCount = each.imported;
        for (int i = 0; i < each.imported; ++i)
            addImported(*session, QStringLiteral("Invoice"));
        for (int i = 0; i < each.failures; ++i)
            session->errorMessages.append(QStringLiteral("file %1.pdf: Data missing").arg(i));
        module->finishImportSession(session, *opened.library);

        // The report is made during the call itself, so the lists can be checked at once without
        // pumping the event loop.
        ASSERT_EQ(notifications.size(), each.title ? 1u : 0u);
        if (each.title) {
            EXPECT_EQ(notifications.front().title, QString::fromLatin1(each.title));
            EXPECT_TRUE(notifications.front().identifier.startsWith(QStringLiteral("import-")));
            EXPECT_TRUE(notifications.front().userInfo.contains(QStringLiteral("uid")));
        }
        ASSERT_EQ(alerts.size(), each.alert ? 1u : 0u);
        if (each.alert) {
            EXPECT_EQ(alerts.front().first, QString::fromLatin1(each.alert));
            // The title gives the full number while the text stops at ten lines: 12 failures are
            // announced as 12 but listed as 10, and a single failure as one line.
            EXPECT_EQ(alerts.front().second.split(u'\n').size(), std::min(each.failures, 10));
        }
    }
}

TEST_F(SessionReportTest, OneDocumentWithoutTitleIsAReceipt)
{
    auto session = std::make_shared<MVImportSession>();
    session->userNotify = true;
    session->importCount = 1;
    // With one document the notification takes its title from the document. A null title leaves
    // nothing to show, which brings out the fixed wording checked below.
    addImported(*session, QString());
    module->finishImportSession(session, *opened.library);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications.front().title, QStringLiteral("Receipt Imported"));
}


TEST_F(SessionReportTest, TheNotificationShowsTheDocumentsPictureOverWhite)
{
    // Fully transparent, so the white pixel found later can come just from a background painted
    // under the picture. The width of 1024 is halved to 512 and the height of 512 to 256, which
    // keeps the proportions.
    QImage picture(1024, 512, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));

    const struct {
        const char *name;
        QByteArray file; // empty: none
        QSize thumbnail; // empty: no picture
    } cases[] = {
        {"an image, scaled down", png, QSize(512, 256)},
        {"no file", {}, {}},
        {"bytes that are no picture", QByteArray("not a picture"), {}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        notifications.clear();
        auto session = std::make_shared<MVImportSession>();
        session->userNotify = true;
        session->importCount = 1;
        DocumentSchema *document = createDocument(opened.library->moc().get());
        document->setImportGroupDate(mxDayNumber(session->date, Calendar::current()));
        if (!each.file.isEmpty()) {
            // The bytes that are no picture are stored as image/png too, so the stated type alone
            // must not lead to an attachment.
            ASSERT_TRUE(mxStoreAsset(*document, each.file, std::nullopt, QStringLiteral("image/png")).ok());
        }
        ASSERT_TRUE(mxSaveAndHandleError(*opened.library->moc()));
        module->finishImportSession(session, *opened.library);

        ASSERT_EQ(notifications.size(), 1u);
        const QString path = notifications.front().attachmentPath;
        // A default QSize is -1 by -1, which isEmpty() counts as empty, so the rows written with
        // {} end here.
        if (each.thumbnail.isEmpty()) {
            EXPECT_TRUE(path.isEmpty());
            continue;
        }
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("receipt_")));
        const QImage written(path);
        ASSERT_FALSE(written.isNull());
        EXPECT_EQ(written.size(), each.thumbnail);
        EXPECT_EQ(written.pixelColor(10, 10), QColor(Qt::white));
        // Takes the pictured document out of the way, as it shares its group day with the rows
        // that expect no picture. Those rows skip this step through the continue above; none of
        // their documents could supply a picture to a later row.
        opened.library->moc()->performAndWait([&] { document->setMxIsArchived(true); });
        ASSERT_TRUE(mxSaveAndHandleError(*opened.library->moc()));
    }
}

} // namespace
} // namespace kelvara::test
