/*
 * Generates sample libraries in temporary packages, opens them and checks what ends up on their
 * documents. writeSample leaves a fake.json in the package, and openSample opens it with a hook
 * that turns the invoices of that file into PDF assets while events are processed. An opening with
 * the hook removes fake.json, so a test that needs its contents reads them beforehand. Other tests
 * cover a repeated opening, failing scripts, unusable JSON and an operation that meets a closing
 * library. The sample script is reached through static JavascriptApi calls, so replacing it has to
 * be undone before other tests generate content.
 */
#include "core/create/SampleLibrary.h"

#include "CreateTestSupport.h"
#include "core/analysis/JavascriptApi.h"
#include "core/create/FakePdfOperation.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/Library.h"
#include "core/library/LibraryUnlock.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentSchema.h"
#include "core/model/TaxDetails.h"
#include "core/pdf/PdfTextExtractor.h"
#include "core/storage/AssetLoading.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/PackageFolder.h"
#include "support/ScopedUserLocale.h"
#include "support/library/OpeningHarness.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::LogRecorder;

// The keys are the shortest text of the number, so 19 becomes "19" and 8.1 would become "8.1". The
// tax details of a document are later compared with the same texts. A percentage given twice
// leaves one entry.
QMap<QString, TaxRate> sampleRates(std::initializer_list<double> percents)
{
    QMap<QString, TaxRate> table;
    for (double percent : percents)
        table.insert(QString::number(percent), TaxRate{percent});
    return table;
}

// Currency and rates are taken from the request for the initial change set too, so the settings of
// the library and the generated documents rest on the same values.
Result<CreatedLibrary> writeSample(const QUrl &url, const SampleLibraryRequest &request)
{
    return generateFakeData(url, initialLibraryChanges(request.currency, request.taxRates), request);
}

QString fakeJsonPath(const QUrl &url) { return url.toLocalFile() + QStringLiteral("/fake.json"); }

// The sample-content script replaced by `text` while it lives.
class ScopedFakeScript
{
public:
    // The initialiser reads the stored script before the body overwrites it; read afterwards, the
    // original would be lost.
    explicit ScopedFakeScript(const QString &text) : m_original(JavascriptApi::getScript(QStringLiteral("dump03")))
    {
        JavascriptApi::storeScript(QStringLiteral("dump03"), text);
    }
    // Restores even when an ASSERT leaves the test early. If no script was stored before, an empty
    // text is stored in its place.
    ~ScopedFakeScript() { JavascriptApi::storeScript(QStringLiteral("dump03"), m_original.value_or(QString())); }
    // A copy would restore the script a second time, at the end of its own life.
    Q_DISABLE_COPY_MOVE(ScopedFakeScript)

private:
    const std::optional<QString> m_original;
};

// The documents of the open library by uid.
QMap<QString, DocumentSchema *> documentsOf(Library &library)
{
    // Documents without a uid would share the empty key and collapse into one entry, which makes
    // the map smaller than the number of documents. The values are bare pointers, so callers keep
    // the library alive while they use the map.
    QMap<QString, DocumentSchema *> documents;
    for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*library.moc()))
        documents.insert(document->uid().value_or(QString()), document);
    return documents;
}

// Opens the library (typing its password on a worker, as the password
// entry does) with the program's hook for sample PDFs.
std::shared_ptr<Library> openSample(test::OpeningHarness &harness, const QUrl &url,
                                    const std::optional<QString> &password)
{
    // The hooks have to be in place before openReady, since the opening is what calls them.
    harness.services.enqueueFakePdfOperations = enqueueFakePdfOperations;
    if (password) {
        // The password is captured by value because this hook stays in the harness after
        // openSample has returned, when the reference parameter may no longer be valid.
        harness.services.unlockLibrary = [password](Library &library) {
            // The worker holds only a weak reference, so a pending unlock does not keep a library
            // alive that has been given up meanwhile; in that case it does nothing.
            QThreadPool::globalInstance()->start([weak = library.weak_from_this(), password] {
                if (const std::shared_ptr<Library> live = weak.lock()) {
                    EXPECT_TRUE(unlock(*live, *password).ok());
                }
            });
        };
    }
    return harness.openReady(url);
}

TEST(SampleLibrary, OpensAndFillsEveryDocumentWithARenderedPdfOfItsAmount)
{
    // The amount is searched for with a decimal point, as QString::number writes it, so the locale
    // is fixed instead of taken from the machine.
    const test::ScopedUserLocale locale("en_US");
    const struct {
        const char *name;
        int count;
        std::optional<QString> password;
    } cases[] = {
        {"plain", 25, std::nullopt},
        {"encrypted", 3, QStringLiteral("Sample-Pass 7")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::PackageFolder folder;
        const SampleLibraryRequest request{QStringLiteral("EUR"), sampleRates({19, 7}), c.count, c.password};
        const Result<CreatedLibrary> created = writeSample(folder.url(), request);
        ASSERT_TRUE(created.ok()) << created.error().message.toStdString();

        // One transaction: the initial change set, then the script's records.
        const std::shared_ptr<MxStorage> storage = test::openedStorage(folder.url(), c.password);
        test::expectVerifiesCleanly(*storage);
        const ProjectionTransaction first = test::transactionOf(*storage, created.value().clientId, 0);
        // Two records come from the initial change set and at least one per document from the
        // script, and the strict comparison asks for one more: over 27 changes for 25 documents,
        // over 5 for 3.
        ASSERT_GT(first.changes.size(), 2 + c.count);
        EXPECT_EQ(first.changes.at(0).value(QStringLiteral("_type")), QStringLiteral("settings"));
        EXPECT_EQ(first.changes.at(1).value(QStringLiteral("_type")), QStringLiteral("local"));

        // "fake.json" is plain, also beside sealed transactions, and names
        // the amount of each document its invoice is for.
        const QByteArray fakeJson = test::readFile(fakeJsonPath(folder.url()));
        // Parsed from bytes read before the opening, because the file is gone afterwards.
        const QList<QVariantMap> invoices = fakePdfInfos(fakeJson);
        ASSERT_EQ(invoices.size(), c.count);
        QMap<QString, double> grossById;
        // The items are read here with QJsonDocument directly, so the expected amounts do not
        // depend on the library code that is being checked.
        for (const QVariant &item : QJsonDocument::fromJson(fakeJson)[QStringLiteral("items")].toVariant().toList()) {
            const QVariantMap record = item.toMap();
            if (record.value(QStringLiteral("_type")) == QStringLiteral("doc"))
                grossById.insert(record.value(QStringLiteral("_id")).toString(),
                                 record.value(QStringLiteral("gross")).toDouble());
        }
        // The map keeps one entry per id, so a matching size also shows that no two documents
        // share an id.
        ASSERT_EQ(grossById.size(), c.count);

        test::OpeningHarness harness;
        const std::shared_ptr<Library> library = openSample(harness, folder.url(), c.password);
        ASSERT_TRUE(library);
        // Holds as soon as the library is ready, while the PDFs may still be on their way; the
        // wait for them comes below.
        EXPECT_FALSE(QFileInfo::exists(fakeJsonPath(folder.url()))) << "queued once: the file goes";
        // The size check matters because all_of is true for an empty map, so without it the wait
        // could end before any document has been read.
        const auto filled = [&] {
            const QMap<QString, DocumentSchema *> documents = documentsOf(*library);
            return documents.size() == c.count
                   && std::all_of(documents.cbegin(), documents.cend(),
                                  [](DocumentSchema *document) { return !document->asset().value_or(QString()).isEmpty(); });
        };
        ASSERT_TRUE(test::processEventsUntil(filled));

        // Fetched again after the wait, so that the checks run on the documents as they are now.
        const QMap<QString, DocumentSchema *> documents = documentsOf(*library);
        for (auto it = documents.cbegin(); it != documents.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            // QMap::value gives 0 for an unknown id, so the id is checked first; otherwise a
            // foreign document would only show up as a wrong amount.
            ASSERT_TRUE(grossById.contains(it.key()));
            const std::optional<QByteArray> pdf = mxAssetData(**it);
            ASSERT_TRUE(pdf);
            const PdfTextExtractor text(*pdf);
            ASSERT_TRUE(text.isLoaded());
            // The amount as the document holds it after the sync engine read it.
            const std::optional<Decimal> gross = mxGross(**it);
            ASSERT_TRUE(gross);
            EXPECT_EQ(gross->toDouble(), grossById.value(it.key()));
            // Its tax is the sum of its tax per rate, each at a rate asked for.
            const QMap<QString, Decimal> details = mxTaxDetailsObject(**it);
            // An empty map would pass the loop below without a single check and leave a tax sum of
            // zero.
            ASSERT_FALSE(details.isEmpty());
            Decimal taxSum;
            for (auto detail = details.cbegin(); detail != details.cend(); ++detail) {
                EXPECT_TRUE(detail.key() == u"19" || detail.key() == u"7") << detail.key().toStdString();
                taxSum = taxSum + detail.value();
            }
            EXPECT_EQ(mxReadTax(**it), std::optional<Decimal>(taxSum));
            // Two fixed decimals, so an amount of 119 is searched for as "119.00" and 23.8 as
            // "23.80".
            const QString amount = QString::number(gross->toDouble(), 'f', 2);
            EXPECT_TRUE(text.text(0).contains(amount)) << amount.toStdString() << " not in\n"
                                                       << text.text(0).toStdString();
        }
    }
}

// The inner scope destroys the first harness and its library before the second harness opens the
// same package, so the second opening has just what the first one left on disk.
TEST(SampleLibrary, ASecondOpeningQueuesNothing)
{
    test::PackageFolder folder;
    ASSERT_TRUE(writeSample(folder.url(), {QStringLiteral("EUR"), sampleRates({19}), 2, std::nullopt}).ok());
    {
        test::OpeningHarness harness;
        const std::shared_ptr<Library> library = openSample(harness, folder.url(), std::nullopt);
        ASSERT_TRUE(library);
        ASSERT_TRUE(test::processEventsUntil([&] {
            const QMap<QString, DocumentSchema *> documents = documentsOf(*library);
            return std::all_of(documents.cbegin(), documents.cend(), [](DocumentSchema *document) {
                return !document->asset().value_or(QString()).isEmpty();
            });
        }));
    }
    // Created after the first opening, whose own queuing messages would otherwise be counted.
    LogRecorder recorder;
    test::OpeningHarness harness;
    const std::shared_ptr<Library> library = openSample(harness, folder.url(), std::nullopt);
    ASSERT_TRUE(library);
    EXPECT_EQ(recorder.count(MxLogLevel_info, QStringLiteral("#import Queued")), 0);
}

TEST(SampleLibrary, AFailedScriptLeavesNothingAtTheDestination)
{
    // The three scripts fail at different points: while running, by returning no items, and by
    // returning items as an object instead of a list. The caller sees the same domain and code for
    // each, with the details in the message.
    const struct {
        const char *name;
        const char *script;
    } cases[] = {
        {"throws", "function hostSyncCreateFakeContent() { throw new Error('broken'); }"},
        {"no items", "function hostSyncCreateFakeContent() { return {pdf: []}; }"},
        {"items no list", "function hostSyncCreateFakeContent() { return {items: {a: 1}, pdf: []}; }"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop, so the original script is back before the next case
        // replaces it.
        const ScopedFakeScript script(QString::fromLatin1(c.script));
        test::PackageFolder folder;
        LogRecorder recorder;

        const Result<CreatedLibrary> created
            = writeSample(folder.url(), {QStringLiteral("EUR"), sampleRates({19}), 3, std::nullopt});

        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error().domain, QString::fromLatin1(kSampleLibraryErrorDomain));
        EXPECT_EQ(created.error().code, int(SampleLibraryError::generationFailed));
        // Compares the whole list of error messages, so a second error line would fail the test as
        // well as a missing one.
        EXPECT_EQ(recorder.messages(MxLogLevel_error),
                  QStringList{QStringLiteral("Error writing changes: ") + created.error().message});
        EXPECT_FALSE(QFileInfo::exists(folder.path())) << "the half-written library goes to the Trash";
    }
}

TEST(SampleLibrary, OnlyTheInvoiceObjectsOfFakeJsonAreTaken)
{
    // Input that cannot be used gives an empty list instead of an error. Within a list, unusable
    // members are skipped one by one: of the five members in the second case just the object
    // counts, and it is still taken although it comes after the others.
    const struct {
        const char *name;
        QByteArray json;
        int invoices;
    } cases[] = {
        {"two invoices", R"({"items":[],"pdf":[{"_id":"a"},{"_id":"b"}]})", 2},
        {"members that are no object", R"({"pdf":[1,"x",null,{"_id":"a"},[]]})", 1},
        {"pdf no list", R"({"pdf":{"_id":"a"}})", 0},
        {"top level a list", R"([{"pdf":[{"_id":"a"}]}])", 0},
        {"not JSON", "{\"pdf\":[{\"_id\":", 0},
        {"JSON5 is not taken", "{pdf:[{'_id':'a'}]}", 0},
        {"empty", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fakePdfInfos(c.json).size(), c.invoices);
    }
}

TEST(SampleLibrary, ADamagedFakeJsonIsRemovedWithoutQueuing)
{
    test::PackageFolder folder;
    // An ordinary library without sample content; the cut-off fake.json is put beside it by hand.
    ASSERT_TRUE(createNewLibrary(folder.url(), {QStringLiteral("EUR"), sampleRates({19}), std::nullopt}).ok());
    test::writeFile(fakeJsonPath(folder.url()), "{\"pdf\": [");

    LogRecorder recorder;
    test::OpeningHarness harness;
    const std::shared_ptr<Library> library = openSample(harness, folder.url(), std::nullopt);
    ASSERT_TRUE(library);
    // The file goes although nothing could be read from it, so the next opening does not meet it
    // again.
    EXPECT_FALSE(QFileInfo::exists(fakeJsonPath(folder.url())));
    EXPECT_EQ(recorder.count(MxLogLevel_info, QStringLiteral("#import Queued")), 0);
}

TEST(SampleLibrary, AnOperationOfAClosingLibraryStoresNothing)
{
    test::PackageFolder folder;
    const Result<CreatedLibrary> created = writeSample(folder.url(), {QStringLiteral("EUR"), sampleRates({19}), 1, std::nullopt});
    ASSERT_TRUE(created.ok());
    // Taken from the file while the library is still unopened; the single invoice is handed to the
    // operation below.
    const QList<QVariantMap> invoices = fakePdfInfos(test::readFile(fakeJsonPath(folder.url())));
    ASSERT_EQ(invoices.size(), 1);

    test::OpeningHarness harness;
    // No hook: the invoice is run by hand once the library closes.
    const std::shared_ptr<Library> library = harness.openReady(folder.url());
    ASSERT_TRUE(library);
    // The _id of an invoice is the uid of the document it belongs to, which is how the document is
    // found again after reopening.
    const QString uid = invoices.first().value(QStringLiteral("_id")).toString();
    // The shared pointer held here keeps the library object alive after closing, so the operation
    // meets a closing library and not one that has vanished.
    harness.closeAll();
    ASSERT_TRUE(library->isClosing());
    LogRecorder recorder;

    auto operation = std::make_shared<FakePdfOperation>(library, invoices.first());
    EXPECT_EQ(operation->name(), QStringLiteral("import.fake-pdf"));
    OperationQueue queue(1);
    queue.addOperation(operation);
    ASSERT_TRUE(test::waitUntil([&] { return operation->isFinished(); }));

    EXPECT_EQ(recorder.count(MxLogLevel_info, QStringLiteral("#import FakePdfOperation aborted: library is closing")), 1);
    // A fresh harness, again without the hook, so no queued operation could fill the document
    // during this opening.
    test::OpeningHarness again;
    const std::shared_ptr<Library> reopened = again.openReady(folder.url());
    ASSERT_TRUE(reopened);
    DocumentSchema *document = DocumentSchema::mxGetRecord(reopened->moc().get(), uid);
    // The document itself has to exist; otherwise a missing record could be mistaken for a missing
    // PDF.
    ASSERT_NE(document, nullptr);
    // Accepts both forms of having no PDF: no asset value, or an empty one.
    EXPECT_FALSE(document->asset().has_value() && !document->asset()->isEmpty());
}

} // namespace
} // namespace kelvara
