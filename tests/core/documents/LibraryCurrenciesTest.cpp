/*
 * Checks the currency list a library offers: the default currency first, then the currencies its
 * documents use, a "---" separator and a fixed table. The tests save documents through
 * addDocuments, ask for the list over the library's context and reduce it to codes with names. The
 * used part is cached between calls, so a test either invalidates it first or relies on the cached
 * answer. The later tests ask what that cache may carry over: nothing from a library without a
 * context, and nothing from one library to the next.
 */
#include "core/documents/LibraryCurrencies.h"

#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "support/library/OpenedLibrary.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Sizes are checked relative to this, 325 and 323 entries below, so a table that gains or loses a
// currency needs a new number here.
constexpr int kCurrencyTableSize = 321;

// Only a row that is confirmed and neither archived nor deleted should count as using its
// currency.
struct DocumentRow
{
    const char *uid;
    const char *currency;
    bool confirmed;
    bool archived;
    bool deleted;
};

// Saves the rows but leaves the currency cache alone; the caller decides when to invalidate it. A
// failed ASSERT here returns from this helper only, and the test goes on with its own checks.
void addDocuments(Library &library, std::initializer_list<DocumentRow> rows)
{
    Context &moc = *library.moc();
    moc.performAndWait([&] {
        for (const DocumentRow &row : rows) {
            DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc, QLatin1String(row.uid));
            document->setCurrencyCode(QLatin1String(row.currency));
            document->setConfirmed(row.confirmed);
            document->setArchived(row.archived);
            document->setDeleted_(row.deleted);
        }
    });
    ASSERT_TRUE(mxSaveAndHandleError(moc));
}

// An entry without a name becomes an empty string instead of being skipped, so positions and sizes
// still match the list.
QStringList names(const QVariantList &entries)
{
    QStringList codes;
    for (const QVariant &entry : entries)
        codes.append(entry.toMap().value(QStringLiteral("name")).toString());
    return codes;
}

TEST(LibraryCurrencies, DefaultFirstThenUsedThenSeparatorThenTheTable)
{
    test::OpenedLibrary opened;
    Library &library = *opened.library;
    library.workspace()->setDefaultCurrency(QStringLiteral("EUR"));
    // The two USD rows must give one entry, CHF must come before USD although it is added later,
    // and the last three rows each break exactly one condition for being counted.
    addDocuments(library, {
                              {"doc-usd", "USD", true, false, false},
                              {"doc-chf", "CHF", true, false, false},
                              {"doc-eur", "EUR", true, false, false},
                              {"doc-usd2", "USD", true, false, false},
                              {"unconfirmed", "GBP", false, false, false},
                              {"in-trash", "SEK", true, true, false},
                              {"deleted", "JPY", true, false, true},
                          });
    // Without this, a list cached before the rows were saved could still be the answer.
    invalidateUsedCurrenciesCache();

    EXPECT_EQ(libraryCurrency(library.moc().get()), QStringLiteral("EUR"));
    const QStringList offered = names(supportedCurrencies(library.moc().get()));
    // Four entries precede the table: EUR, CHF, USD and the separator. The EUR document adds none,
    // as the default is not repeated among the used ones.
    ASSERT_EQ(offered.size(), 4 + kCurrencyTableSize);
    EXPECT_EQ(offered.mid(0, 4), (QStringList{QStringLiteral("EUR"), QStringLiteral("CHF"), QStringLiteral("USD"),
                                              QStringLiteral("---")}));
    EXPECT_EQ(offered.at(4), QStringLiteral("ADP"));
    EXPECT_EQ(offered.last(), QStringLiteral("ZWR"));
    // EUR and USD appear once ahead of the separator and once in the table. GBP appears in the
    // table alone, because its document is unconfirmed.
    EXPECT_EQ(offered.count(QStringLiteral("EUR")), 2);
    EXPECT_EQ(offered.count(QStringLiteral("USD")), 2);
    EXPECT_EQ(offered.count(QStringLiteral("GBP")), 1);

    // The list is cached until it is invalidated.
    addDocuments(library, {{"doc-nok", "NOK", true, false, false}});
    // NOK is saved but not listed yet. This list also lacks the default EUR and the separator,
    // which supportedCurrencies adds.
    EXPECT_EQ(names(usedCurrencies(library.moc().get())), (QStringList{QStringLiteral("CHF"), QStringLiteral("USD")}));
    invalidateUsedCurrenciesCache();
    EXPECT_EQ(names(usedCurrencies(library.moc().get())),
              (QStringList{QStringLiteral("CHF"), QStringLiteral("NOK"), QStringLiteral("USD")}));
}

TEST(LibraryCurrencies, WithoutContextTheDefaultIsEuroAndNothingIsCached)
{
    // Created but not opened, so there is no context to ask.
    const std::shared_ptr<Library> library = Library::create();
    invalidateUsedCurrenciesCache();
    EXPECT_EQ(libraryCurrency(library->moc().get()), QStringLiteral("EUR"));
    const QStringList offered = names(supportedCurrencies(library->moc().get()));
    // Only the default and the separator come before the table, 323 entries in all.
    ASSERT_EQ(offered.size(), 2 + kCurrencyTableSize);
    EXPECT_EQ(offered.mid(0, 3), (QStringList{QStringLiteral("EUR"), QStringLiteral("---"), QStringLiteral("ADP")}));

    // The empty answer was not kept: a library with documents computes its own.
    test::OpenedLibrary opened;
    opened.library->workspace()->setDefaultCurrency(QStringLiteral("EUR"));
    addDocuments(*opened.library, {{"doc-usd", "USD", true, false, false}});
    // No invalidation comes before this call: had the empty answer above been cached, USD would be
    // missing here.
    EXPECT_EQ(names(usedCurrencies(opened.library->moc().get())), QStringList{QStringLiteral("USD")});
}

TEST(LibraryCurrencies, AnotherLibraryDoesNotSeeThePreviousLibrarysCurrencies)
{
    // Both orders matter, since the first library's list must not survive either its closing or
    // its staying open.
    for (const bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "the first library closed" : "the first library still open");
        test::OpenedLibrary first;
        first.library->workspace()->setDefaultCurrency(QStringLiteral("EUR"));
        addDocuments(*first.library, {{"doc-usd", "USD", true, false, false}});
        EXPECT_EQ(names(usedCurrencies(first.library->moc().get())), QStringList{QStringLiteral("USD")});
        if (closeFirst) {
            ASSERT_TRUE(test::closeAndWait(*first.library));
        }

        test::OpenedLibrary second;
        second.library->workspace()->setDefaultCurrency(QStringLiteral("EUR"));
        addDocuments(*second.library, {{"doc-chf", "CHF", true, false, false}});
        // The change of library alone has to bring the new list; the test never invalidates the
        // cache.
        EXPECT_EQ(names(usedCurrencies(second.library->moc().get())), QStringList{QStringLiteral("CHF")});
    }
}

} // namespace
} // namespace kelvara
