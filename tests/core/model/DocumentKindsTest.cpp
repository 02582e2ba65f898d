/*
 * Checks how a document's kind is expressed by two stored fields, doctype and credit. Without a
 * doctype the document is a receipt, and credit tells income from expense; with one it is a
 * document of that type, and credit is merely kept. The cases set the fields directly, call a kind
 * function and compare both fields together, so a side effect on the other field shows up.
 */
#include "core/model/DocumentKinds.h"

#include "DocumentTestFixture.h"
#include "core/model/DocumentTypeSchema.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::DocumentFixture;

const QString kIncome = QString::fromLatin1(kDocumentKindIncomeUid);
const QString kExpense = QString::fromLatin1(kDocumentKindExpenseUid);
const QString kDocument = QString::fromLatin1(kDocumentKindDocumentUid);
// Differs from the three built-in uids, and the tests make no type record for it.
const QString kUserType = QStringLiteral("usertype0000000000000000000");

// The stored fields that express a kind.
struct Kind
{
    std::optional<QString> doctype;
    bool credit = false;
    friend bool operator==(const Kind &, const Kind &) = default;
    // GoogleTest finds this through argument-dependent lookup and uses it for failure messages,
    // which would otherwise show raw bytes. An absent doctype is spelled out so that it differs
    // from an empty one.
    friend void PrintTo(const Kind &kind, std::ostream *out)
    {
        *out << "{doctype " << kind.doctype.value_or(QStringLiteral("(absent)")).toStdString() << ", credit "
             << kind.credit << '}';
    }
};

Kind kindOf(const DocumentSchema &document) { return Kind{document.doctype(), document.credit()}; }

using DocumentKinds = DocumentFixture;

TEST_F(DocumentKinds, DocTypeMapsOntoDoctypeAndCredit)
{
    // The income and expense uids are translated, not stored: writing income over {kDocument,
    // false} leaves no doctype and credit true. Any other uid goes into doctype and leaves credit
    // as it was. The upper-case income uid is such another uid, because the comparison is exact.
    const struct {
        const char *name;
        Kind before;
        QString written;
        Kind after;
    } cases[] = {
        {"income clears doctype", {kDocument, false}, kIncome, {std::nullopt, true}},
        {"expense clears doctype", {kUserType, true}, kExpense, {std::nullopt, false}},
        {"another uid keeps credit", {std::nullopt, true}, kDocument, {kDocument, true}},
        {"user type", {std::nullopt, false}, kUserType, {kUserType, false}},
        {"compared exactly", {std::nullopt, true}, kIncome.toUpper(), {kIncome.toUpper(), true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSchema *document = receipt();
        // The raw setters give the starting state without going through the function under test.
        document->setDoctype(c.before.doctype);
        document->setCredit(c.before.credit);
        setMxDocType(*document, c.written);
        EXPECT_EQ(kindOf(*document), c.after);
        // Reading gives back what was written.
        EXPECT_EQ(mxDocType(*document), c.written);
    }
}

TEST_F(DocumentKinds, Reads)
{
    // mxReadIsCredit answers only for receipts. The document case stores credit as true and still
    // reads as nullopt, whereas mxIsCredit returns the stored flag for either kind.
    const struct {
        const char *name;
        Kind stored;
        QString docType;
        bool isDocument;
        std::optional<bool> readIsCredit;
    } cases[] = {
        {"income", {std::nullopt, true}, kIncome, false, true},
        {"expense", {std::nullopt, false}, kExpense, false, false},
        {"document", {kDocument, true}, kDocument, true, std::nullopt},
        {"user type", {kUserType, false}, kUserType, true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSchema *document = receipt();
        document->setDoctype(c.stored.doctype);
        document->setCredit(c.stored.credit);
        EXPECT_EQ(mxDocType(*document), c.docType);
        EXPECT_EQ(mxIsDocument(*document), c.isDocument);
        EXPECT_EQ(mxReadIsReceipt(*document), !c.isDocument);
        EXPECT_EQ(mxReadIsCredit(*document), c.readIsCredit);
        EXPECT_EQ(mxIsCredit(*document), c.stored.credit);
    }
}

TEST_F(DocumentKinds, MakingADocumentUsesTheBuiltInTypeAndKeepsCredit)
{
    DocumentSchema *document = receipt(true);
    setMxIsDocument(*document, true);
    EXPECT_EQ(kindOf(*document), (Kind{kDocument, true}));
    // The doctype refers to its type by uid, so the record for the built-in type has to exist
    // after the switch.
    EXPECT_TRUE(DocumentTypeSchema::mxGetRecord(context.get(), kDocument));
    setMxIsDocument(*document, false);
    // Credit survived the time as a document, so the income comes back as income and does not turn
    // into an expense.
    EXPECT_EQ(kindOf(*document), (Kind{std::nullopt, true}));

    // Setting credit makes a plain document a receipt again.
    DocumentSchema *plain = plainDocument();
    setMxIsCredit(*plain, false);
    // Writing false is enough to clear the doctype; the change to a receipt does not depend on the
    // value written.
    EXPECT_EQ(kindOf(*plain), (Kind{std::nullopt, false}));
}

} // namespace
} // namespace kelvara
