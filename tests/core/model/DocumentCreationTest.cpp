/*
 * Covers how new documents get their starting values and what a duplicate takes over from its
 * source. Creation receives just a context and draws on the library's settings and workspace for
 * the kind and the currency, leaving the result unsaved. Duplication is tried across contexts: the
 * source is saved in the library context, looked up in a child, copied there and pushed back to
 * the parent.
 */
#include "core/model/DocumentCreation.h"

#include "core/model/ContextHelpers.h"
#include "DocumentTestFixture.h"
#include "core/model/SettingsRecords.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::DocumentFixture;
using test::ExchangeRateRequests;
using test::LogRecorder;
using test::dec;

using DocumentCreation = DocumentFixture;

// The income uid turns on credit, and the document uid is the one setting that is copied into the
// doctype. Anything else, including unknown, empty and absent settings, ends up as an expense
// without a doctype.
TEST_F(DocumentCreation, DefaultKindComesFromTheLibrarySetting)
{
    const struct {
        const char *name;
        std::optional<QString> setting;
        bool credit;
        std::optional<QString> doctype;
    } cases[] = {
        {"income", QString::fromLatin1(kDocumentKindIncomeUid), true, std::nullopt},
        {"expense", QString::fromLatin1(kDocumentKindExpenseUid), false, std::nullopt},
        {"document", QString::fromLatin1(kDocumentKindDocumentUid), false, QString::fromLatin1(kDocumentKindDocumentUid)},
        {"user-defined type", QStringLiteral("usertype0000000000000000000"), false, std::nullopt},
        {"empty", QString(QLatin1String("")), false, std::nullopt},
        {"absent", std::nullopt, false, std::nullopt},
        {"compared exactly", QString::fromLatin1(kDocumentKindIncomeUid).toUpper(), false, std::nullopt},
    };
    // One settings record serves the whole table; each case overwrites its value before the next
    // document is created.
    SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(context.get());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings->setSDefaultDoctype(c.setting);
        DocumentSchema *document = createDocument(context.get());
        ASSERT_TRUE(document);
        EXPECT_EQ(document->credit(), c.credit);
        EXPECT_EQ(document->doctype(), c.doctype);
    }
}

TEST_F(DocumentCreation, NewDocumentsHaveTheLibrarysDefaults)
{
    ExchangeRateRequests requests;
    LogRecorder log;
    // Stored as it is: creation neither normalises nor asks for a rate.
    workspace().setDefaultCurrency(QStringLiteral("euro"));
    DocumentSchema *document = createDocument(context.get());
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->isInserted());
    // An absent uid falls back to an empty text here, so it fails the length check instead of
    // throwing.
    EXPECT_EQ(document->uid().value_or(QString()).size(), 26);
    EXPECT_TRUE(document->dateCreated().has_value());
    // The alias table would turn this text into EUR if creation went through setMxCurrencyCode;
    // the raw text shows that it does not.
    EXPECT_EQ(document->currencyCode(), std::optional<QString>(QStringLiteral("euro")));
    EXPECT_EQ(document->deleted_(), std::optional<bool>(false));
    EXPECT_EQ(document->archived(), std::optional<bool>(false));
    // Read through the dictionary because a missing key yields an invalid QVariant, which differs
    // from false. That separates a flag stored as false from one never set.
    const QVariantMap values = document->dictionaryWithValues();
    for (const char *flag : {"busy", "star", "credit", "confirmed", "ocr"}) {
        SCOPED_TRACE(flag);
        EXPECT_EQ(values.value(QString::fromLatin1(flag)), QVariant(false)); // present, not just absent
    }
    EXPECT_TRUE(requests.take().isEmpty());
    EXPECT_TRUE(log.messages().filter(QStringLiteral("fallback")).isEmpty());
    EXPECT_TRUE(context->hasChanges()); // nothing saved
}

TEST_F(DocumentCreation, DuplicateCopiesAllButUidAndVia)
{
    DocumentSchema *source = createDocument(context.get());
    source->setTitle(QStringLiteral("Invoice 17"));
    source->setGross(dec("119"));
    source->setTax(dec("19"));
    source->setCurrencyCode(QStringLiteral("CHF"));
    source->setContact(QStringLiteral("contact-1"));
    source->setCategory(QStringLiteral("category-1"));
    source->setTagsJson(QStringLiteral("{\"t\":true}"));
    source->setAsset(QStringLiteral("assets/a.pdf"));
    source->setAssetOriginal(QStringLiteral("assets/a-original.pdf"));
    source->setContent(QStringLiteral("text"));
    // The values here differ from what creation assigns, for instance an old date and a busy flag
    // of true. A field that the duplicate left at its default would therefore show up in the
    // comparison.
    source->setDateCreated(QDateTime(QDate(2023, 5, 1), QTime(8, 0), Qt::UTC));
    source->setSyncTime_(7);
    source->setBusy(true);
    source->setVia(QStringLiteral("import"));
    source->setMxIsDeleted(true);
    // The child finds its records through the parent, so the source is settled there before the
    // lookup.
    ASSERT_TRUE(mxSaveAndHandleError(*context));

    // Into a child context, as the list's background work does.
    const std::shared_ptr<MVPrivateManagedObjectContext> child = context->mxCreatePrivateManagedObjectContext();
    // The source is marked as deleted, and this lookup is expected to find it all the same.
    DocumentSchema *sourceInChild = DocumentSchema::mxGetRecordForce(child.get(), source->uid());
    ASSERT_TRUE(sourceInChild);
    DocumentSchema *copy = mxDuplicate(*sourceInChild, child.get(), QStringLiteral("duplicate"));
    ASSERT_TRUE(copy);

    QVariantMap expected = source->dictionaryWithValues();
    QVariantMap copied = copy->dictionaryWithValues();
    EXPECT_NE(copied.value(QStringLiteral("uid")), expected.value(QStringLiteral("uid")));
    EXPECT_EQ(copied.value(QStringLiteral("via")), QVariant(QStringLiteral("duplicate")));
    // These two keys differ by design and were checked just above; they have to go before the
    // remaining values can be compared as a whole.
    for (const char *key : {"uid", "via"}) {
        expected.remove(QString::fromLatin1(key));
        copied.remove(QString::fromLatin1(key));
    }
    EXPECT_EQ(copied, expected); // soft-deleted like its source, same dates, history, amounts and assets
    EXPECT_TRUE(copy->mxIsDeleted());

    child->mxSaveToParent();
    // The copy was made in the child, so finding it in the library context shows that the push
    // carried it over. It is still marked as deleted, hence the same kind of lookup as for the
    // source.
    EXPECT_TRUE(DocumentSchema::mxGetRecordForce(context.get(), copy->uid()));
}

} // namespace
} // namespace kelvara
