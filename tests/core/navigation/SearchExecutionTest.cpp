// Searches run as SQL over the library's database (through the text search
// index where the text is long enough, by scanning where it is not) and find
// exactly the documents that the same predicate finds in memory, on a
// library with absent values, accents in both compositions, soft-deleted and
// archived documents.
#include "core/model/DocumentAmounts.h"
#include "core/model/PeriodPredicates.h"
#include "core/model/PredicateSql.h"
#include "core/model/SearchIndexes.h"
#include "core/model/StandardPredicates.h"
#include "core/navigation/DocumentListQuery.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"
#include "core/navigation/ListQueryRunner.h"
#include "core/navigation/MVTreeObject.h"
#include "core/navigation/SearchNarrowing.h"
#include "core/navigation/SearchPredicateBuilder.h"

#include "support/navigation/NavigationLibrary.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::dec;
using test::NavigationLibrary;

class SearchExecution : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lib.contact(u"c-amazon"_s, u"Amazon EU"_s);
        lib.contact(u"c-cafe"_s, u"Café Central"_s);
        lib.category(u"k-travel"_s, u"Reisekosten"_s);
        lib.tag(u"t-travel"_s, u"travel"_s);
        lib.tag(u"t-travel2"_s, u"Travel Expenses"_s);
        lib.tag(u"t-office"_s, u"Office"_s);

        lib.document(u"hotel"_s, [](DocumentSchema &d) {
            d.setDate(20240105);
            d.setContent(u"Hotel Adler, Zimmer 12, net 30"_s);
            d.setGross(dec("120.00"));
            d.setTagsJson(u"{\"t-travel\":true}"_s);
            d.setCategory(u"k-travel"_s);
        });
        lib.document(u"cafe-composed"_s, [](DocumentSchema &d) {
            d.setContent(u"CAFÉ MÜLLER Straße 5"_s);
            d.setGross(dec("12.5"));
            d.setContact(u"c-cafe"_s);
            d.setTagsJson(u"{\"t-travel2\":true}"_s); // shares its start with t-travel
        });
        // Amounts a floating-point bound alone would not tell apart.
        lib.document(u"almost"_s, [](DocumentSchema &d) {
            d.setGross(dec("12.50000000000000000000001"));
            d.setAmount(dec("99999999999999999999999999.99"));
        });
        lib.document(u"cafe-decomposed"_s, [](DocumentSchema &d) {
            d.setContent(u"cafe\u0301 mu\u0308ller strasse"_s);
            d.setAmount(dec("12.50"));
        });
        lib.document(u"income"_s, [](DocumentSchema &d) {
            d.setDate(20240105);
            d.setGross(dec("100.99"));
            d.setCredit(true);
            d.setNotes(u"Honorar"_s);
            d.setTagsJson(u"{\"t-office\":true,\"t-travel\":false}"_s);
        });
        lib.document(u"expense"_s, [](DocumentSchema &d) {
            d.setGross(dec("100"));
            d.setContact(u"c-amazon"_s);
            d.setCurrencyCode(u"EUR"_s);
        });
        lib.document(u"big"_s, [](DocumentSchema &d) {
            d.setDate(20231231);
            d.setGross(dec("1234.56"));
            d.setName(u"Inv2024-001"_s);
        });
        // Nothing but its uid: every text, amount and flag absent.
        DocumentSchema *bare = lib.document(u"bare"_s);
        bare->setTitle(std::nullopt);
        bare->setConfirmed(false);
        lib.document(u"zero"_s, [](DocumentSchema &d) {
            d.setGross(dec("0"));
            d.setAmount(dec("12"));
            d.setContent(u"0 items"_s);
        });
        lib.document(u"archived"_s, [](DocumentSchema &d) {
            d.setContent(u"Hotel Adler archived copy"_s);
            d.setArchived(true);
        });
        lib.document(u"deleted"_s, [](DocumentSchema &d) {
            d.setContent(u"Hotel Adler deleted copy"_s);
            d.setGross(dec("12.5"));
            d.setDeleted_(true);
        });
        lib.save();
    }

    // The uids of the documents that are not deleted and match the search,
    // sorted: as SQL finds them, and as memory does.
    std::pair<QStringList, QStringList> found(const QString &query)
    {
        const Predicate predicate = listPredicate(nullptr, query, std::nullopt, lib.moc.get());
        std::unique_ptr<LibraryReader> reader = lib.reader();
        Result<QStringList> bySql = DocumentQuery(predicate).uids(*reader);
        EXPECT_TRUE(bySql.ok()) << (bySql.ok() ? "" : bySql.error().message.toStdString());
        QStringList sql = bySql.valueOr({});
        QStringList memory;
        for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*lib.moc)) {
            if (predicate.evaluate([document](const QString &key) { return document->valueForKey(key); }))
                memory.append(*document->uid());
        }
        // The count and a page agree with the full list, in the list's order.
        const DocumentQuery ordered(predicate, listSortDescriptors(u"date"_s, false));
        const QStringList all = ordered.uids(*reader).valueOr({});
        EXPECT_EQ(ordered.count(*reader).valueOr(-1), all.size());
        const Result<DocumentPage> page = ordered.page(*reader, 2, 1);
        EXPECT_TRUE(page.ok());
        EXPECT_EQ(page.valueOr({}).count, all.size());
        EXPECT_EQ(qsizetype(page.valueOr({}).objectIDs.size()), std::clamp<qsizetype>(all.size() - 1, 0, 2));
        // Reading each match once gives every match, the count and the pages
        // in the same order, either way round (NULL dates and equal dates
        // included).
        const QStringList amounts{u"gross"_s, u"tax"_s, u"amount"_s, u"currencyCode"_s, u"exchangeRate"_s,
                                  u"credit"_s, u"doctype"_s};
        for (const bool ascending : {false, true}) {
            const DocumentQuery sorted(predicate, listSortDescriptors(u"date"_s, ascending));
            const std::vector<ObjectID> inOrder = sorted.objectIDs(*reader).valueOr({});
            for (const auto &[limit, offset] : {std::pair{0, 0}, {2, 1}, {3, 0}, {5, 100}}) {
                std::vector<ObjectID> visited;
                const Result<DocumentPage> each = sorted.readEach(
                    *reader, amounts, limit, offset, [&visited](const ReaderRow &row) { visited.push_back(row.integer(0)); });
                EXPECT_TRUE(each.ok());
                EXPECT_EQ(each.valueOr({}).count, qint64(inOrder.size()));
                EXPECT_EQ(each.valueOr({}).objectIDs, sorted.objectIDs(*reader, limit, offset).valueOr({}))
                    << "limit " << limit << " offset " << offset << (ascending ? " ascending" : " descending");
                std::sort(visited.begin(), visited.end());
                std::vector<ObjectID> expected = inOrder;
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(visited, expected);
            }
        }
        sql.sort();
        memory.sort();
        return {sql, memory};
    }

    NavigationLibrary lib;
};

TEST_F(SearchExecution, SqlFindsWhatMemoryFinds)
{
    const struct {
        const char *query;
        QStringList expected;
    } cases[] = {
        {"hotel", {u"archived"_s, u"hotel"_s}},
        {"HÔTEL adler", {u"archived"_s, u"hotel"_s}},
        {"café", {u"cafe-composed"_s, u"cafe-decomposed"_s}},     // the contact's title too
        {"mueller", {}},                                           // folding is not transliteration
        {"müller", {u"cafe-composed"_s, u"cafe-decomposed"_s}},
        {"straße", {u"cafe-composed"_s, u"cafe-decomposed"_s}},    // ß folds to ss
        {"strasse", {u"cafe-composed"_s, u"cafe-decomposed"_s}},
        {"\"net 30\"", {u"hotel"_s}},
        {"-hotel", {u"almost"_s, u"bare"_s, u"big"_s, u"cafe-composed"_s, u"cafe-decomposed"_s, u"expense"_s,
                    u"income"_s, u"zero"_s}},
        // Too short for the index: a scan ("EUR", "Amazon EU" hold a u).
        {"ü", {u"cafe-composed"_s, u"cafe-decomposed"_s, u"expense"_s}},
        {"Ü", {u"cafe-composed"_s, u"cafe-decomposed"_s, u"expense"_s}},
        {"ß", {u"cafe-composed"_s, u"cafe-decomposed"_s}},          // two letters once folded
        {"SS", {u"cafe-composed"_s, u"cafe-decomposed"_s}},
        {"-ü", {u"almost"_s, u"archived"_s, u"bare"_s, u"big"_s, u"hotel"_s, u"income"_s, u"zero"_s}},
        {"12", {u"almost"_s, u"cafe-composed"_s, u"cafe-decomposed"_s, u"hotel"_s, u"zero"_s}},
        {"12,50", {u"cafe-composed"_s, u"cafe-decomposed"_s}},     // exactly, not 12.50000000000000000000001
        {">=100", {u"almost"_s, u"big"_s, u"expense"_s, u"hotel"_s, u"income"_s}},
        {"+100", {u"income"_s}},
        {"-100", {u"almost"_s, u"archived"_s, u"bare"_s, u"big"_s, u"cafe-composed"_s, u"cafe-decomposed"_s,
                  u"hotel"_s, u"income"_s, u"zero"_s}},
        {"1'234,56", {u"big"_s}},
        {"inv2024", {u"big"_s}},
        {"-0", {u"almost"_s, u"archived"_s, u"bare"_s, u"cafe-composed"_s, u"cafe-decomposed"_s, u"expense"_s,
                u"income"_s}},
        {"@ama", {u"expense"_s}},
        {"#trav", {u"cafe-composed"_s, u"hotel"_s}},              // a false mark is no tag
        {"\"#Travel E\"", {u"cafe-composed"_s}},                  // "Travel Expenses" only
        {"-#travel", {u"almost"_s, u"archived"_s, u"bare"_s, u"big"_s, u"cafe-decomposed"_s, u"expense"_s,
                      u"income"_s, u"zero"_s}},
        // One tag and more: read from the tag's own rows.
        {"#office", {u"income"_s}},
        {"#office +100", {u"income"_s}},
        {"\"#Travel E\" -hotel", {u"cafe-composed"_s}},
        {"reise", {u"hotel"_s}},
        {"eur", {u"expense"_s}},
        {"hotel 12", {u"hotel"_s}},
        {"uid:caf", {u"cafe-composed"_s, u"cafe-decomposed"_s}},
        {"x:12", {u"almost"_s, u"cafe-composed"_s, u"cafe-decomposed"_s, u"zero"_s}},
        {"foo:bar", {u"almost"_s, u"archived"_s, u"bare"_s, u"big"_s, u"cafe-composed"_s, u"cafe-decomposed"_s,
                     u"expense"_s, u"hotel"_s, u"income"_s, u"zero"_s}}, // restricts nothing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        const auto [sql, memory] = found(QString::fromUtf8(c.query));
        EXPECT_EQ(sql, memory);
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(sql, expected);
    }
}

// A tag's documents are read from its own rows while a tag record holds its
// uid, else through the text index: both find the same documents and
// values.
TEST_F(SearchExecution, ATagFindsTheSameWithOrWithoutItsRecord)
{
    lib.document(u"ghost"_s, [](DocumentSchema &d) {
        d.setGross(dec("7.1"));
        d.setTagsJson(u"{\"t-ghost\":true}"_s);
    });
    lib.save();
    const auto read = [this](const QString &uid) {
        std::unique_ptr<LibraryReader> reader = lib.reader();
        const DocumentQuery query(Predicate::andPredicate({mxPredicateActive(), mxTagPredicate(uid)}),
                                  listSortDescriptors(u"date"_s, false));
        QStringList found;
        const Result<DocumentPage> page = query.readEach(*reader, {u"gross"_s}, 10, 0, [&found](const ReaderRow &row) {
            found.append(row.isNull(1) ? u"-"_s : row.text(1));
        });
        EXPECT_TRUE(page.ok());
        for (const ObjectID id : page.valueOr({}).objectIDs)
            found.append(*static_cast<DocumentSchema *>(lib.moc->existingObject(id))->uid());
        return found;
    };
    EXPECT_EQ(read(u"t-ghost"_s), QStringList({u"7.1"_s, u"ghost"_s}));
    lib.tag(u"t-ghost"_s, u"Ghost"_s);
    lib.save();
    EXPECT_EQ(read(u"t-ghost"_s), QStringList({u"7.1"_s, u"ghost"_s}));

    const QStringList travel = read(u"t-travel"_s);
    EXPECT_EQ(travel, QStringList({u"120"_s, u"hotel"_s}));
    for (TagSchema *tag : mxFetchRecords<TagSchema>(*lib.moc)) {
        if (tag->uid() == u"t-travel"_s)
            lib.moc->deleteObject(tag);
    }
    lib.save();
    EXPECT_EQ(read(u"t-travel"_s), travel);
}

// Queries pasted or sent by a client that wants to hurt: long runs of
// blanks, control characters, texts SQL cannot hold, thousands of terms.
// Typing: each search read in the background, narrowed to the documents of
// the one before where the search language allows it, lists exactly what
// the full search lists, in the same order; and what a narrowing search
// finds is among what the search before it found.
TEST_F(SearchExecution, TypingListsWhatTheFullSearchLists)
{
    const QList<QStringList> typings{
        {u"h"_s, u"ho"_s, u"hot"_s, u"hote"_s, u"hotel"_s, u"hotel "_s, u"hotel a"_s, u"hotel adl"_s},
        {u"c"_s, u"ca"_s, u"caf"_s, u"cafe"_s, u"café m"_s, u"café mül"_s},
        {u"tr"_s, u"tra"_s, u"trav"_s, u"travel"_s, u"travel e"_s}, // tags by title
        {u"am"_s, u"ama"_s, u"amazon"_s},                           // a contact
        {u"rei"_s, u"reise"_s, u"reisekosten"_s},                   // a category
        {u"hot"_s, u"hotel"_s, u"hotel 1"_s, u"hotel 12"_s, u"hotel 120"_s, u"hotel 120,"_s}, // amounts
        {u"hotel"_s, u"hotel -"_s, u"hotel -adler"_s, u"hotel -adl"_s, u"-hotel"_s},
        {u"e"_s, u"el"_s, u"el e"_s, u"el er"_s, u"a"_s, u"ad"_s}, // too short for the text index
        {u"1"_s, u"12"_s},   // 12.5 is no amount from 1 to 2 and holds no "1"
        {u"-e"_s, u"-er"_s}, // "expense" holds an "e" but no "er"
        {u"hotel"_s, u"hote"_s, u"ho"_s, u""_s, u"z"_s, u"zi"_s},
    };
    const QList<SortDescriptor> order = listSortDescriptors(u"date"_s, false);
    std::unique_ptr<LibraryReader> reader = lib.reader();
    int narrowings = 0;
    for (const QStringList &typing : typings) {
        ListQueryRunner runner(lib.databasePath());
        const int narrowingsBefore = narrowings;
        QString before;
        std::optional<Predicate> last;
        std::vector<ObjectID> lastIds;
        for (const QString &text : typing) {
            SCOPED_TRACE(text.toStdString());
            const Predicate predicate = listPredicate(nullptr, text, std::nullopt, lib.moc.get());
            const bool narrows = last && searchNarrows(before, text);
            std::optional<ListedDocuments> listed;
            runner.submit(DocumentQuery(predicate, order), narrows ? last : std::nullopt,
                          [&listed](const Result<ListedDocuments> &documents) {
                              ASSERT_TRUE(documents.ok()) << documents.error().message.toStdString();
                              listed = documents.value();
                          });
            ASSERT_TRUE(test::processEventsUntil([&] { return listed.has_value(); }));
            EXPECT_EQ(listed->ids, DocumentQuery(predicate, order).objectIDs(*reader).valueOr({}));
            EXPECT_EQ(listed->uids.toList(), DocumentQuery(predicate, order).uids(*reader).valueOr({}));
            if (narrows) {
                for (const ObjectID id : listed->ids)
                    EXPECT_NE(std::find(lastIds.begin(), lastIds.end(), id), lastIds.end()) << id;
            }
            // (A search that an index drives is read whole.)
            narrowings += narrows && !isIndexDriven(DocumentSchema::entityDescription(), predicate) ? 1 : 0;
            before = text;
            last = predicate;
            lastIds = listed->ids;
        }
        // The database stood still: every search that narrows was read narrowed.
        EXPECT_EQ(runner.narrowedCount(), narrowings - narrowingsBefore);
    }
    EXPECT_GE(narrowings, 8);
}

// Only the newest search is answered; a save between two keystrokes is seen
// (the earlier documents are no longer all there is to look at).
TEST_F(SearchExecution, TheNewestSearchIsAnsweredOverTheLatestDocuments)
{
    const QList<SortDescriptor> order = listSortDescriptors(u"date"_s, false);
    const auto query = [&](const QString &text) {
        return DocumentQuery(listPredicate(nullptr, text, std::nullopt, lib.moc.get()), order);
    };
    const auto uidsOf = [&](const std::vector<ObjectID> &ids) {
        QStringList uids;
        for (const ObjectID id : ids)
            uids.append(*record_cast<DocumentSchema>(lib.moc->existingObject(id))->uid());
        uids.sort();
        return uids;
    };
    ListQueryRunner runner(lib.databasePath());
    QStringList answers;
    const auto note = [&answers](const QString &name) {
        return [&answers, name](const Result<ListedDocuments> &listed) {
            EXPECT_TRUE(listed.ok());
            answers.append(name);
        };
    };
    runner.submit(query(u"a"_s), std::nullopt, note(u"a"_s));
    runner.submit(query(u"ad"_s), std::nullopt, note(u"ad"_s));
    runner.submit(query(u"adl"_s), std::nullopt, note(u"adl"_s));
    ASSERT_TRUE(test::processEventsUntil([&] { return !runner.isPending(); }));
    test::processPostedEvents();
    EXPECT_EQ(answers, QStringList{u"adl"_s});

    runner.cancel();
    runner.submit(query(u"adle"_s), std::nullopt, note(u"adle"_s));
    runner.cancel();
    test::processPostedEvents();
    EXPECT_EQ(answers, QStringList{u"adl"_s});

    std::optional<std::vector<ObjectID>> listed;
    const auto keep = [&listed](const Result<ListedDocuments> &documents) { listed = documents.valueOr({}).ids; };
    runner.submit(query(u"adle"_s), std::nullopt, keep);
    ASSERT_TRUE(test::processEventsUntil([&] { return listed.has_value(); }));
    EXPECT_EQ(uidsOf(*listed), (QStringList{u"archived"_s, u"hotel"_s}));

    lib.document(u"new"_s, [](DocumentSchema &d) { d.setContent(u"Gasthof Adler"_s); });
    lib.save();
    listed.reset();
    runner.submit(query(u"adler"_s), listPredicate(nullptr, u"adle"_s, std::nullopt, lib.moc.get()), keep);
    ASSERT_TRUE(test::processEventsUntil([&] { return listed.has_value(); }));
    EXPECT_EQ(uidsOf(*listed), (QStringList{u"archived"_s, u"hotel"_s, u"new"_s}));
    EXPECT_EQ(runner.narrowedCount(), 0);
}

class HostileSearch : public SearchExecution
{
protected:
    void SetUp() override
    {
        SearchExecution::SetUp();
        lib.document(u"question"_s, [](DocumentSchema &d) { d.setContent(u"x?y and ab?cd"_s); });
        lib.document(u"nul"_s, [](DocumentSchema &d) { d.setContent(u"before a\0bc after"_s); });
        lib.save();
    }
};

QString repeated(const QStringList &terms, int count)
{
    QStringList all;
    for (int i = 0; i < count; ++i)
        all.append(terms.at(i % terms.size()));
    return all.join(u' ');
}

TEST_F(HostileSearch, SqlFindsWhatMemoryFinds)
{
    const QString blanks(2000, u' ');
    const struct {
        QString query;
        QStringList expected;
    } cases[] = {
        {blanks + u"hotel adler"_s, {u"archived"_s, u"hotel"_s}},
        {blanks + u"hotel"_s + blanks + u">= 100"_s + blanks, {u"hotel"_s}},
        {u"\t\n"_s.repeated(1000) + u"+100"_s, {u"income"_s}},
        // A NUL in a needle long enough for the text index.
        {u"a\0bc"_s, {u"nul"_s}},
        {u"\0b"_s, {u"nul"_s}},
        // An unpaired surrogate must not read as "?".
        {u"x\xD800y"_s, {}},
        {u"b\xDC00" u"cd"_s, {}},
        {QString(QChar(0xD800)), {}},
        {u"-x\xD800y"_s, {u"almost"_s, u"archived"_s, u"bare"_s, u"big"_s, u"cafe-composed"_s, u"cafe-decomposed"_s,
                          u"expense"_s, u"hotel"_s, u"income"_s, u"nul"_s, u"question"_s, u"zero"_s}},
        // More terms than SQLite nests expressions.
        {repeated({u"hotel"_s}, 1000), {u"archived"_s, u"hotel"_s}},
        {repeated({u"hotel"_s, u">=100"_s, u"uid:hot"_s, u"<=200"_s, u"-foo"_s}, 5000), {u"hotel"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query.left(40).toStdString());
        const auto [sql, memory] = found(c.query);
        EXPECT_EQ(sql, memory);
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(sql, expected);
    }
}

// Negated terms leave out exactly what the term finds, in SQL as in memory,
// where the columns they test are absent (no contact, category, tag,
// currency or amount) and where a term's value is a whole id.
TEST_F(SearchExecution, ANegatedTermLeavesOutWhatItFinds)
{
    // Its leading digits read as an amount: 12 up to 13.
    const QString id = u"12abcdefghjkmnpqrtuvwxyz01"_s;
    lib.document(id, [](DocumentSchema &d) { d.setGross(dec("5")); });
    lib.save();
    const QStringList all{u"almost"_s, u"archived"_s, u"bare"_s, u"big"_s, u"cafe-composed"_s, u"cafe-decomposed"_s,
                          u"expense"_s, u"hotel"_s, u"income"_s, u"zero"_s, id};
    const auto allBut = [&all](const QStringList &left) {
        QStringList kept = all;
        for (const QString &uid : left)
            kept.removeAll(uid);
        return kept;
    };
    const QStringList twelve{u"almost"_s, u"cafe-composed"_s, u"cafe-decomposed"_s, u"zero"_s};
    const struct {
        QString query;
        QStringList expected;
    } cases[] = {
        {u"uid:"_s + id, twelve + QStringList{id}},
        // A "-" before a value with leading digits is also the expense sign:
        // the term is the expenses from 12 up to 13, the id is not searched.
        {u"-uid:"_s + id, allBut(twelve)},
        {u"-\u00a7"_s + id.toUpper(), allBut(twelve)},
        {u"-uid:caf"_s, allBut({u"cafe-composed"_s, u"cafe-decomposed"_s})},
        {u"-id:HOT"_s, allBut({u"hotel"_s})},
        {u"-12"_s, allBut(twelve)},
        {u"-12,50"_s, allBut({u"cafe-composed"_s, u"cafe-decomposed"_s})},
        {u"<=-100"_s, allBut(twelve + QStringList{u"expense"_s, id})},
        {u"-eur"_s, allBut({u"expense"_s})},
        {u"-@ama"_s, allBut({u"expense"_s})},
        {u"-$reise"_s, allBut({u"hotel"_s})},
        {u"-#office"_s, allBut({u"income"_s})},
        {u"-@ama -#office -uid:caf"_s,
         allBut({u"expense"_s, u"income"_s, u"cafe-composed"_s, u"cafe-decomposed"_s})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        const auto [sql, memory] = found(c.query);
        EXPECT_EQ(sql, memory);
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(sql, expected);
    }
}

TEST_F(SearchExecution, TextTestsOfOneTermShareOneIndexLookUp)
{
    const Predicate predicate = SearchPredicateBuilder(lib.moc.get()).predicate(u"adler"_s).value();
    const Result<SqlCondition> condition = recordCondition(DocumentSchema::entityDescription(), predicate);
    ASSERT_TRUE(condition.ok());
    EXPECT_EQ(condition.value().sql.count(u"MATCH"_s), 1);
    EXPECT_EQ(condition.value().bindings.constFirst(), QVariant(u"{content notes title name currencyCode} : \"adler\""_s));
    // A term too short for the index reads the texts folded when they were
    // written, in one pass: no text is folded as the search runs.
    const Predicate shortTerm = SearchPredicateBuilder(lib.moc.get()).predicate(u"Ad"_s).value();
    const Result<SqlCondition> scanned = recordCondition(DocumentSchema::entityDescription(), shortTerm);
    ASSERT_TRUE(scanned.ok());
    EXPECT_FALSE(scanned.value().sql.contains(u"MATCH"_s));
    EXPECT_FALSE(scanned.value().sql.contains(u"mx_fold"_s));
    EXPECT_EQ(scanned.value().sql.count(kFoldedTextsTable), 1);
}

// Every [cd] comparison of a text the documents keep folded reads the
// folded texts, for all documents or for the few a predicate names, and
// finds what memory finds: case, both compositions of accents, ß and absent
// texts included.
TEST_F(SearchExecution, FoldedComparisonsFindWhatMemoryFinds)
{
    const Predicate::Options folded{true, true};
    const auto compare = [&](const char *key, Predicate::Operator op, const QVariant &value) {
        return Predicate::compare(QString::fromLatin1(key), op, value, folded);
    };
    using Op = Predicate::Operator;
    const struct {
        const char *name;
        Predicate predicate;
    } cases[] = {
        {"begins with", compare("content", Op::beginsWith, u"CAFE"_s)},
        {"ends with", compare("content", Op::endsWith, u"STRASSE"_s)},
        {"ends with ß", compare("content", Op::endsWith, u"ße 5"_s)},
        {"equal, the other composition", compare("content", Op::equal, u"CAFÉ MÜLLER STRAßE 5"_s)},
        {"not equal, absent texts too", compare("notes", Op::notEqual, u"HONORAR"_s)},
        {"in", compare("notes", Op::in, QVariantList{u"honorar"_s, u"other"_s})},
        {"a short needle", compare("content", Op::contains, u"Ü"_s)},
        {"an empty needle", compare("content", Op::contains, QString())},
        {"negated", Predicate::notPredicate(compare("content", Op::contains, u"é"_s))},
        {"one of an OR", Predicate::orPredicate({compare("title", Op::contains, u"z"_s),
                                                 compare("currencyCode", Op::beginsWith, u"e"_s),
                                                 compare("name", Op::endsWith, u"01"_s)})},
    };
    std::unique_ptr<LibraryReader> reader = lib.reader();
    QVariantList every;
    for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*lib.moc))
        every.append(qint64(document->objectID()));
    for (const auto &c : cases) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (named ? ", rows named" : ""));
            const Predicate predicate =
                named ? Predicate::andPredicate({c.predicate, Predicate::compare(u"SELF"_s, Op::in, every)}) : c.predicate;
            const Result<SqlCondition> condition = recordCondition(DocumentSchema::entityDescription(), predicate);
            ASSERT_TRUE(condition.ok());
            EXPECT_FALSE(condition.value().sql.contains(u"mx_fold"_s));
            QStringList sql = DocumentQuery(predicate).uids(*reader).valueOr({});
            QStringList memory;
            for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*lib.moc)) {
                if (predicate.evaluate([document](const QString &key) {
                        return key == u"SELF" ? QVariant(qint64(document->objectID())) : document->valueForKey(key);
                    }))
                    memory.append(*document->uid());
            }
            sql.sort();
            memory.sort();
            EXPECT_EQ(sql, memory);
        }
    }
}

TEST_F(SearchExecution, ComputedKeysAreRefusedNotGuessed)
{
    // Without a context contact terms compare a computed title: memory only.
    const Predicate predicate = MVDataSearchPredicate::predicateFromSearch(u"@ama"_s).value();
    const Result<SqlCondition> condition = recordCondition(DocumentSchema::entityDescription(), predicate);
    ASSERT_FALSE(condition.ok());
    EXPECT_EQ(condition.error().code, int(DocumentQueryError::notStored));
}

TEST_F(SearchExecution, ListSortsInSqlAsInMemory)
{
    std::unique_ptr<LibraryReader> reader = lib.reader();
    const Predicate active = mxPredicateActive();
    const auto ordered = [&](const char *key, bool ascending) {
        return DocumentQuery(active, listSortDescriptors(QString::fromUtf8(key), ascending)).uids(*reader).valueOr({});
    };
    EXPECT_EQ(ordered("gross", true), QStringList({u"cafe-decomposed"_s, u"bare"_s, u"zero"_s, u"cafe-composed"_s,
                                                   u"almost"_s, u"expense"_s, u"income"_s, u"hotel"_s, u"big"_s}));
    EXPECT_EQ(ordered("mxContact.title", false).mid(0, 2), QStringList({u"cafe-composed"_s, u"expense"_s}));
    // The net, which no attribute stores, in the order of mxNet(): none
    // first, then by value, equal ones by object id.
    std::vector<std::tuple<bool, std::optional<Decimal>, ObjectID, QString>> nets;
    for (DocumentSchema *document : mxFetchRecords<DocumentSchema>(*lib.moc, active)) {
        const std::optional<Decimal> net = mxNet(*document);
        nets.emplace_back(net.has_value(), net, document->objectID(), *document->uid());
    }
    std::sort(nets.begin(), nets.end(), [](const auto &a, const auto &b) {
        if (std::get<0>(a) != std::get<0>(b))
            return !std::get<0>(a);
        if (std::get<0>(a) && *std::get<1>(a) != *std::get<1>(b))
            return *std::get<1>(a) < *std::get<1>(b);
        return std::get<2>(a) < std::get<2>(b);
    });
    QStringList byNet;
    for (const auto &net : nets)
        byNet.append(std::get<3>(net));
    EXPECT_EQ(ordered(kNetSortKey, true), byNet);
    EXPECT_EQ(listSortDescriptors(u"currencyCode"_s, true).constFirst().comparison,
              SortDescriptor::Comparison::localizedStandard);
    EXPECT_EQ(DocumentQuery(active).count(*reader).valueOr(-1), 9);
    EXPECT_EQ(DocumentQuery(active, listSortDescriptors(u"date"_s, true)).objectIDs(*reader, 3, 2).valueOr({}).size(),
              size_t(3));
}

TEST(ListPredicate, JoinsNodeSearchAndFilterBeforeTheNotDeletedRule)
{
    const Predicate node = Predicate::fromFormat(u"star == TRUE"_s).value();
    const Predicate filter = Predicate::fromFormat(u"confirmed <> TRUE"_s).value();
    MVTreeObject starred(u"Starred"_s);
    starred.setPredicate(node);
    const Predicate search = MVDataSearchPredicate::predicateFromSearch(u">=50"_s).value();

    EXPECT_EQ(listPredicate(&starred, u">=50"_s, filter, nullptr),
              Predicate::andPredicate({node, search, filter, mxPredicateNotDeleted()}));
    // A search that yields nothing restricts nothing.
    EXPECT_EQ(listPredicate(&starred, u"/old"_s, std::nullopt, nullptr),
              Predicate::andPredicate({node, mxPredicateNotDeleted()}));
    EXPECT_EQ(listPredicate(nullptr, QString(), std::nullopt, nullptr), mxPredicateNotDeleted());
}

} // namespace
} // namespace kelvara
