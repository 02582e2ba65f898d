/*
 * Checks the file names a document gets from the export template, and the files that are stored,
 * copied and opened under those names. The fixture installs two global hooks, one giving the
 * current library and one turning a template text into a template object, and a fake template
 * answers from a table the tests fill by uid. An expansion is cleaned into a torso, made unique
 * within a batch, and then used for promised names and temporary copies. If no usable expansion is
 * left, the name falls back to "item-" and the uid. The hooks must be in place before a name is
 * asked for or an asset stored, and they are removed after each test.
 */
#include "core/storage/DocumentFileNames.h"

#include "core/storage/AssetInfo.h"
#include "core/storage/AssetLoading.h"
#include "core/model/Context.h"
#include "core/storage/DocumentAssetFiles.h"
#include "core/model/DocumentSchema.h"
#include "core/storage/AssetStore.h"
#include "core/storage/MxStorageSystem.h"
#include "core/model/SettingsSchema.h"
#include "StorageTestSupport.h"
#include "core/foundation/files/FileNameSanitizer.h"
#include "support/HostileNames.h"
#include "support/Printers.h"
#include "support/model/TemporaryLibrary.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>


namespace kelvara {
namespace {

using storagetest::AssetLibrary;
using test::LogRecorder;
using test::PackageFolder;

// A template whose expansion per document uid the test sets; the text
// "broken" gives no template object.
class FakeTemplate : public ExportNameTemplate
{
public:
    // Looks the document up by uid, a missing uid counting as the empty key. A uid without an
    // entry and an entry holding std::nullopt both mean that the template gives no expansion.
    std::optional<QString> filePathForObject(DocumentSchema &document) const override
    {
        const auto found = expansions->constFind(document.uid().value_or(QString()));
        if (found == expansions->constEnd())
            return std::nullopt;
        return *found;
    }
    // Shared with the fixture, so an expansion added after the template object was made is still
    // found.
    std::shared_ptr<QHash<QString, std::optional<QString>>> expansions;
};

class DocumentFileNamesTest : public ::testing::Test
{
protected:
    // The record needs the open context and the library needs the record, hence the order. The
    // hooks capture shared pointers instead of the fixture, so they own what they use until they
    // are replaced.
    void SetUp() override
    {
        m_context = m_library.open(QStringLiteral("library.sqlite"));
        ASSERT_TRUE(m_context);
        settings = SettingsSchema::mxCreateRecord(m_context.get());
        ASSERT_TRUE(settings);
        library = std::make_shared<AssetLibrary>(package.url(), settings);
        setCurrentLibraryProvider([lib = library] { return lib; });
        // Any text except "broken" gives a working template, so texts such as "any template" and
        // "good" are interchangeable here.
        setExportNameTemplateUnserializer([expansions = expansions](const QString &text) -> std::shared_ptr<const ExportNameTemplate> {
            if (text == QLatin1String("broken"))
                return nullptr;
            auto object = std::make_shared<FakeTemplate>();
            object->expansions = expansions;
            return object;
        });
    }
    // The hooks are global and would outlast the fixture: the next test would be handed this
    // test's library, and the captured pointers would keep it alive.
    void TearDown() override
    {
        setCurrentLibraryProvider({});
        setExportNameTemplateUnserializer({});
    }

    // Leaving out `expansion` adds no entry to the table, so the fake template gives nothing for
    // this uid. The check is an EXPECT because a fatal ASSERT can't be used in a function that
    // returns a value.
    DocumentSchema *newDocument(const QString &uid, const std::optional<QString> &expansion = std::nullopt)
    {
        DocumentSchema *document = DocumentSchema::mxCreateRecord(m_context.get(), uid);
        EXPECT_TRUE(document);
        if (expansion)
            expansions->insert(uid, expansion);
        return document;
    }

    PackageFolder package;
    SettingsSchema *settings = nullptr;
    std::shared_ptr<AssetLibrary> library;
    std::shared_ptr<QHash<QString, std::optional<QString>>> expansions =
        std::make_shared<QHash<QString, std::optional<QString>>>();

private:
    test::TemporaryLibrary m_library;
    // Declared after m_library, so it is destroyed before it.
    std::shared_ptr<Context> m_context;
};

TEST_F(DocumentFileNamesTest, TemplateExpansionsBecomeSafeTorsos)
{
    settings->setSTemplateExport(QStringLiteral("any template"));
    // Empty, "." and ".." parts of the path are dropped, so "a//./b/" becomes "a/b". One ".pdf"
    // ending is removed whatever its case, which leaves "Scan.pdf" of "Scan.pdf.pdf". If the last
    // part is then empty, the whole expansion is given up: "Folder/.pdf" does not fall back to
    // "Folder".
    const struct
    {
        const char *expansion; // nullptr: the template gives no expansion
        const char *torso;     // nullptr: the "item-" name, and the flag raised
    } cases[] = {
        {"2024/Invoice ACME.pdf", "2024/Invoice ACME"},
        {"../x", "x"},
        {"a//./b/", "a/b"},
        {"Scan.PDF", "Scan"},
        {"Scan.pdf.pdf", "Scan.pdf"},
        {"a:b|c", "a b c"},
        {"  Bill  ", "Bill"},
        {"", nullptr},
        {"/../.", nullptr},
        {".pdf", nullptr},
        {"Folder/.pdf", nullptr},
        {nullptr, nullptr},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expansion ? c.expansion : "(none)");
        // A uid of its own for each row, as the expansions are kept by uid and a repeated one
        // would overwrite the earlier entry.
        const QString uid = QStringLiteral("doc%1").arg(row++);
        DocumentSchema *document = newDocument(uid, c.expansion ? std::optional(QString::fromUtf8(c.expansion))
                                                                : std::optional<QString>(std::nullopt));
        uniquePromisedFileNames({}, false); // clears the flag
        const QString expected = c.torso ? QString::fromUtf8(c.torso) : QStringLiteral("item-") + uid;
        EXPECT_EQ(promisedFileNameTorso(*document), expected);
        // The flag is raised exactly in the rows that fall back to the "item-" name, so a caller
        // can tell a failed template from a working one.
        EXPECT_EQ(promisedFileNameTemplateProblem(), c.torso == nullptr);
    }
}

TEST_F(DocumentFileNamesTest, BatchNamesAreUniqueAndRemembered)
{
    settings->setSTemplateExport(QStringLiteral("any template"));
    // Numbers are tried upwards until a name is free. With "a", "a 1", "a", the third document
    // finds both "a" and "a 1" taken and becomes "a 2". "Invoice" and "Invoice.pdf" collide
    // because the ending is removed before the comparison, while "Bill" and "bill" count as
    // different names.
    const struct
    {
        const char *name;
        QStringList expansions;
        bool withoutFolder;
        QStringList expected;
    } cases[] = {
        {"same names get numbers",
         {QStringLiteral("Invoice"), QStringLiteral("Invoice.pdf"), QStringLiteral("Invoice")},
         false,
         {QStringLiteral("Invoice.pdf"), QStringLiteral("Invoice 1.pdf"), QStringLiteral("Invoice 2.pdf")}},
        {"a number already taken is skipped",
         {QStringLiteral("a"), QStringLiteral("a 1"), QStringLiteral("a")},
         false,
         {QStringLiteral("a.pdf"), QStringLiteral("a 1.pdf"), QStringLiteral("a 2.pdf")}},
        {"comparison is exact",
         {QStringLiteral("Bill"), QStringLiteral("bill")},
         false,
         {QStringLiteral("Bill.pdf"), QStringLiteral("bill.pdf")}},
        {"folders kept",
         {QStringLiteral("2024/Invoice ACME.pdf"), QStringLiteral("2025/Invoice ACME.pdf")},
         false,
         {QStringLiteral("2024/Invoice ACME.pdf"), QStringLiteral("2025/Invoice ACME.pdf")}},
        {"folders dropped, then numbered",
         {QStringLiteral("2024/Invoice ACME.pdf"), QStringLiteral("2025/Invoice ACME.pdf")},
         true,
         {QStringLiteral("Invoice ACME.pdf"), QStringLiteral("Invoice ACME 1.pdf")}},
    };
    // Runs on across the cases, so no document takes over the uid, and with it the expansion, of
    // an earlier one.
    int counter = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<DocumentSchema *> documents;
        for (const QString &expansion : c.expansions)
            documents.append(newDocument(QStringLiteral("batch%1").arg(counter++), expansion));
        EXPECT_EQ(uniquePromisedFileNames(documents, c.withoutFolder), c.expected);
        // Asked one by one, the documents answer with their names from the batch: the second
        // "Invoice" is still "Invoice 1.pdf", although its torso alone would give "Invoice.pdf".
        for (qsizetype i = 0; i < documents.size(); ++i)
            EXPECT_EQ(promisedFileName(*documents[i]), c.expected[i]);
        EXPECT_FALSE(promisedFileNameTemplateProblem());
    }

    // A document outside the last batch: its torso + ".pdf".
    DocumentSchema *outside = newDocument(QStringLiteral("outside"), QStringLiteral("Invoice"));
    EXPECT_EQ(promisedFileName(*outside), QStringLiteral("Invoice.pdf"));
    // A new batch forgets the names of the previous one.
    DocumentSchema *first = newDocument(QStringLiteral("again"), QStringLiteral("Receipt"));
    uniquePromisedFileNames({first}, false);
    EXPECT_EQ(promisedFileName(*outside), QStringLiteral("Invoice.pdf"));
}

TEST_F(DocumentFileNamesTest, MissingOrBrokenTemplatesGiveItemNames)
{
    // Both have the same expansion, which shows only while a template works; until then the
    // differing uids keep the names apart without numbers.
    DocumentSchema *a = newDocument(QStringLiteral("AAA"), QStringLiteral("Same"));
    DocumentSchema *b = newDocument(QStringLiteral("BBB"), QStringLiteral("Same"));

    // No template text: "item-" names, no problem.
    EXPECT_EQ(uniquePromisedFileNames({a, b}, false), (QStringList{QStringLiteral("item-AAA.pdf"), QStringLiteral("item-BBB.pdf")}));
    EXPECT_FALSE(promisedFileNameTemplateProblem());

    // A text that gives no template object: "item-" names and the flag.
    settings->setSTemplateExport(QStringLiteral("broken"));
    EXPECT_EQ(uniquePromisedFileNames({a, b}, false), (QStringList{QStringLiteral("item-AAA.pdf"), QStringLiteral("item-BBB.pdf")}));
    EXPECT_TRUE(promisedFileNameTemplateProblem());

    // A working template clears it at the next batch.
    settings->setSTemplateExport(QStringLiteral("good"));
    EXPECT_EQ(uniquePromisedFileNames({a, b}, false), (QStringList{QStringLiteral("Same.pdf"), QStringLiteral("Same 1.pdf")}));
    EXPECT_FALSE(promisedFileNameTemplateProblem());

    // Without a uid: a fresh 26-character id at every call.
    DocumentSchema *anonymous = newDocument(QStringLiteral("x"));
    anonymous->setUid(QString());
    const QString first = mxItemFileName(*anonymous);
    EXPECT_TRUE(first.startsWith(QLatin1String("item-")));
    // Five characters for "item-" and 26 for the generated id.
    EXPECT_EQ(first.size(), 5 + 26);
    // The generated id is not kept in the document, so a caller that needs the same name twice has
    // to hold on to the first answer.
    EXPECT_NE(mxItemFileName(*anonymous), first);
}

TEST(DocumentFileKeyPaths, DependOnTheAsset)
{
    for (const char *key : {"mxAssetData", "mxAssetDataLazy", "mxAssetLoadingState", "promisedFileName"}) {
        SCOPED_TRACE(key);
        // These values are all derived from the stored asset, so a change of "asset" is what makes
        // them out of date.
        EXPECT_EQ(documentFileKeyPathsForValuesAffectingValueForKey(QString::fromUtf8(key)),
                  QSet<QString>{QStringLiteral("asset")});
    }
    EXPECT_TRUE(documentFileKeyPathsForValuesAffectingValueForKey(QStringLiteral("title")).isEmpty());
}

// --- Asset files of a document ---------------------------------------------------

TEST_F(DocumentFileNamesTest, StoringGivesTheNameAPdfExtensionAndSetsTheUrl)
{
    // The ending is recognised whatever its case, so "scan.PDF" stays as it is. Another ending is
    // kept and ".pdf" added after it, which makes "scan.jpg" into "scan.jpg.pdf".
    const struct
    {
        std::optional<QString> name;
        QString stored;
    } cases[] = {
        {std::nullopt, QStringLiteral("unnamed.pdf")},
        {QStringLiteral("scan.PDF"), QStringLiteral("scan.PDF")},
        {QStringLiteral("scan.jpg"), QStringLiteral("scan.jpg.pdf")},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        DocumentSchema *document = newDocument(QStringLiteral("store%1").arg(row));
        // Each row stores other bytes, because equal bytes are answered with what is already
        // stored. The row number goes up only here, after the uid has used it.
        const QByteArray bytes = "content " + QByteArray::number(row++);
        const Result<QString> url = mxStoreAsset(*document, bytes, c.name, QStringLiteral("application/pdf"));
        ASSERT_TRUE(url.ok());
        EXPECT_EQ(document->asset(), url.value());
        EXPECT_EQ(assetInfoFromAssetUrl(url.value())->name, c.stored);

        // The same bytes again: the same URL, nothing stored twice.
        const qint64 counted = library->sync->counter;
        // The new name and the missing type make no difference: the content decides, so the URL
        // keeps the name of the first store and the counter stands still.
        EXPECT_EQ(mxStoreAsset(*document, bytes, QStringLiteral("other.pdf"), std::nullopt).valueOr(QString()), url.value());
        EXPECT_EQ(library->sync->counter.load(), counted);
    }

    DocumentSchema *document = newDocument(QStringLiteral("original"));
    const Result<QString> original = mxStoreAssetOriginal(*document, "raw", std::nullopt, std::nullopt);
    ASSERT_TRUE(original.ok());
    EXPECT_EQ(document->assetOriginal(), original.value());
    // Unlike the PDF, an original gets no made-up name or ending: a missing name stays empty and a
    // missing type becomes the general binary one.
    EXPECT_EQ(assetInfoFromAssetUrl(original.value())->name, QString());
    EXPECT_EQ(assetInfoFromAssetUrl(original.value())->type, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(document->asset(), std::nullopt);

    // The library is asked for at the time of the call, so storing fails once the hook is gone.
    // The failure must leave the document's attribute as it was.
    setCurrentLibraryProvider({});
    const Result<QString> refused = mxStoreAsset(*document, "x", std::nullopt, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, QStringLiteral("No current library available"));
    EXPECT_EQ(document->asset(), std::nullopt);
}

TEST_F(DocumentFileNamesTest, OriginalExtension)
{
    // The ending of the name wins; without one the type decides, and a type with no known ending
    // gives "bin".
    const struct
    {
        std::optional<QString> name;
        QString type;
        QString extension;
    } cases[] = {
        {QStringLiteral("scan.jpeg"), QStringLiteral("image/jpeg"), QStringLiteral("jpeg")},
        {QStringLiteral("scan"), QStringLiteral("image/png"), QStringLiteral("png")},
        {QStringLiteral("scan"), QStringLiteral("application/x-unknown-kind"), QStringLiteral("bin")},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extension.toStdString());
        DocumentSchema *document = newDocument(QStringLiteral("ext%1").arg(row));
        ASSERT_TRUE(mxStoreAssetOriginal(*document, "bytes " + QByteArray::number(row++), c.name, c.type).ok());
        EXPECT_EQ(mxAssetOriginalExtension(*document), c.extension);
    }
    // A document without an original gets "bin" as well, not an empty ending.
    EXPECT_EQ(mxAssetOriginalExtension(*newDocument(QStringLiteral("none"))), QStringLiteral("bin"));
}

TEST_F(DocumentFileNamesTest, CopiesAndPackageFile)
{
    LogRecorder logs;
    settings->setSTemplateExport(QStringLiteral("good"));
    DocumentSchema *document = newDocument(QStringLiteral("copied"), QStringLiteral("2024/Invoice ACME"));
    // Stored before the original, which gives the PDF the first number; the path ending in
    // /1/0.dat expected below depends on this order.
    ASSERT_TRUE(mxStoreAsset(*document, "pdf bytes", QStringLiteral("a.pdf"), QStringLiteral("application/pdf")).ok());
    ASSERT_TRUE(mxStoreAssetOriginal(*document, "png bytes", QStringLiteral("a.png"), QStringLiteral("image/png")).ok());

    const AssetInfo info = *assetInfoFromAssetUrl(document->asset());
    EXPECT_EQ(assetFileUrl(document->asset()),
              QUrl::fromLocalFile(package.filePath(QStringLiteral("assets/") + info.clientId + QStringLiteral("/1/0.dat"))));
    EXPECT_EQ(assetFileUrl(QStringLiteral("asset:///broken")), std::nullopt);
    EXPECT_EQ(assetFileUrl(QString()), std::nullopt);

    // The location is only computed; the copy is made on demand.
    const std::optional<QUrl> location = assetTempFileLocation(library->store, *document);
    ASSERT_TRUE(location);
    EXPECT_EQ(location->fileName(), QStringLiteral("Invoice ACME.pdf"));
    // Has to be checked before assetTempFileUrl is called, since that call writes the copy to this
    // very place.
    EXPECT_FALSE(QFileInfo::exists(location->toLocalFile()));
    EXPECT_EQ(assetTempFileUrl(library->store, *document), location);
    QFile copy(location->toLocalFile());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("pdf bytes"));

    const std::optional<QUrl> original = assetOriginalTempFileUrl(library->store, *document);
    ASSERT_TRUE(original);
    // The torso comes from the template, without its "2024/" folder, and the ending comes from the
    // stored original.
    EXPECT_EQ(original->fileName(), QStringLiteral("Invoice ACME.png"));
    EXPECT_EQ(assetOriginalTempFileLocation(library->store, *document), original);
    EXPECT_TRUE(QFileInfo(original->toLocalFile()).size() > 0);

    QUrl opened;
    // The opener stands in for the desktop and writes to a local variable by reference, so it is
    // taken out again right after the call. What it receives is the temporary copy, not the file
    // in the package.
    setAssetFileOpener([&](const QUrl &url) { opened = url; });
    openAsset(library->store, *document);
    setAssetFileOpener({});
    EXPECT_EQ(opened, location);

    // No current file: no copy.
    DocumentSchema *empty = newDocument(QStringLiteral("empty"));
    EXPECT_EQ(assetTempFileUrl(library->store, *empty), std::nullopt);

    // A copy that cannot be written: false and a warning; the temp URL is still given.
    const QUrl nowhere = QUrl::fromLocalFile(package.filePath(QStringLiteral("no/such/folder/out.pdf")));
    EXPECT_FALSE(mxAssetCopyTo(*document, nowhere));
    // The message names only the last part of the target, and the prefix tells the PDF's copy from
    // the original's.
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("copyFile Error copying file (copyFile) to out.pdf: ")), 1);
    EXPECT_FALSE(mxAssetOriginalCopyTo(*document, nowhere));
    EXPECT_EQ(logs.count(MxLogLevel_warning,
                         QStringLiteral("copyOriginalFile Error copying file (copyOriginalFile) to out.pdf: ")), 1);

    DocumentSchema *unreadable = newDocument(QStringLiteral("unreadable"), QStringLiteral("Lost"));
    // A well-formed URL whose number was never stored. A URL is returned for it all the same, so
    // having one does not prove that the copy was made. Its name follows the template's "Lost",
    // not the "lost.pdf" in the URL.
    unreadable->setAsset(assetUrl(info.clientId, 77, AssetContent::fromData("never stored", QStringLiteral("application/pdf"),
                                                                         QStringLiteral("lost.pdf"))));
    const std::optional<QUrl> lost = assetTempFileUrl(library->store, *unreadable);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->fileName(), QStringLiteral("Lost.pdf"));
}

// Every writer that makes a file name of a document (the export's PDFs,
// placeholders and originals, the temporary copies, a copy saved to a
// folder, the copy of a stored file) gets it here: whatever its id, the
// expansion of the export template or the name of its stored file hold,
// the name stays inside the folder it is joined to, visible and short.
TEST_F(DocumentFileNamesTest, EveryNameMadeFromADocumentStaysInsideItsFolder)
{
    int row = 0;
    for (const test::HostileName &hostile : test::hostileNames()) {
        for (const bool byTemplate : {false, true}) {
            SCOPED_TRACE(std::string(hostile.name) + (byTemplate ? " in the template" : " as the id"));
            // Without a template text the name is built from the uid, so the hostile text goes in
            // there. With one, the uid is harmless and the expansion carries the text. The table
            // entry is made in both rounds but used only in the second.
            settings->setSTemplateExport(byTemplate ? std::optional<QString>(QStringLiteral("good")) : std::nullopt);
            const QString uid = byTemplate ? QStringLiteral("tpl%1").arg(row++) : hostile.text;
            DocumentSchema *document = newDocument(uid, hostile.text);
            // The uid is mixed into the bytes to keep the contents of different documents apart,
            // as equal bytes can be answered with a file already stored.
            ASSERT_TRUE(mxStoreAsset(*document, "pdf bytes " + uid.toUtf8(), hostile.text, QStringLiteral("application/pdf")).ok());
            // The hostile text stands on both sides of the dot, so it reaches the stem and also
            // the ending that mxAssetOriginalExtension reads.
            ASSERT_TRUE(mxStoreAssetOriginal(*document, "original bytes " + uid.toUtf8(), hostile.text + u'.' + hostile.text,
                                             QStringLiteral("image/png"))
                            .ok());

            const QStringList names{mxItemFileName(*document) + QStringLiteral(".pdf"), promisedFileName(*document),
                                    uniquePromisedFileNames({document}, false).value(0),
                                    promisedCopyFileName(*document, mxAssetOriginalExtension(*document)),
                                    promisedCopyFileName(*document, hostile.text)};
            // The folder need not exist, as only the joined path is judged. Failure output is cut
            // to 80 characters because a hostile name can be very long.
            for (const QString &name : names)
                EXPECT_TRUE(fileInsideFolder(QStringLiteral("/out"), name).ok()) << name.left(80).toStdString();

            const AssetInfo current = *assetInfoFromAssetUrl(document->asset());
            const AssetInfo original = *assetInfoFromAssetUrl(document->assetOriginal());
            const struct {
                const char *writer;
                std::optional<QUrl> file;
                std::optional<QUrl> folder;
            } copies[] = {
                {"temporary copy", assetTempFileUrl(library->store, *document),
                 library->store.tmpAssetFolderUrl(current.clientId, current.index)},
                {"temporary copy of the original", assetOriginalTempFileUrl(library->store, *document),
                 library->store.tmpAssetFolderUrl(original.clientId, original.index)},
                {"copy of the stored file", library->store.mxAssetLocalFileUrl(document->assetOriginal()),
                 library->store.tmpAssetFolderUrl(original.clientId, original.index)},
            };
            for (const auto &copy : copies) {
                SCOPED_TRACE(copy.writer);
                ASSERT_TRUE(copy.file && copy.folder);
                const QFileInfo written(copy.file->toLocalFile());
                EXPECT_TRUE(written.isFile());
                // The parent must be the expected folder itself: a separator that survived in the
                // name would put the file deeper or elsewhere.
                EXPECT_EQ(written.path(), copy.folder->toLocalFile());
                EXPECT_TRUE(isConfinedFileName(written.fileName())) << written.fileName().left(80).toStdString();
            }
        }
    }
}

} // namespace
} // namespace kelvara
