#include "core/models/DocumentListModel.h"

#include "core/navigation/ListQueryRunner.h"
#include "support/navigation/NavigationLibrary.h"
#include "support/Waiting.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <future>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

QString uidOf(int number) { return u"d%1"_s.arg(number, 3, 10, QLatin1Char('0')); }

// More documents than one block of rows holds, listed by uid, newest first.
class DocumentListModelTest : public ::testing::Test
{
protected:
    static constexpr int kDocuments = DocumentListModel::kBlockSize + 44;

    DocumentListModelTest()
    {
        for (int number = 1; number <= kDocuments; ++number)
            lib.document(uidOf(number));
        lib.save();
        model.setContext(lib.moc);
    }

    bool reload(const Predicate &predicate = Predicate::truePredicate())
    {
        return model.reload(predicate, {SortDescriptor{u"uid"_s, false}});
    }
    // What the row shows once the reads it asked for have arrived.
    QVariant shown(int row, int column, int role = Qt::DisplayRole)
    {
        model.data(model.index(row, column), role);
        EXPECT_TRUE(test::processEventsUntil([&] { return !model.isReadingRows(); }));
        return model.data(model.index(row, column), role);
    }
    QString uidAt(int row) { return shown(row, 0, DocumentListModel::kUidRole).toString(); }
    // Holds the model's reading thread until the returned promise is kept.
    std::promise<void> holdReader()
    {
        std::promise<void> gate;
        model.runner()->submitRead([released = gate.get_future().share()](LibraryReader &) {
            released.wait();
            return std::function<void()>();
        });
        return gate;
    }
    int column(const QString &identifier) const
    {
        for (int column = 0; column < documentColumns().size(); ++column) {
            if (documentColumns().at(column).identifier == identifier)
                return column;
        }
        return -1;
    }

    test::NavigationLibrary lib;
    DocumentListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(DocumentListModelTest, FollowsItsQueryAndKeepsTheItemModelContract)
{
    ASSERT_TRUE(reload());
    ASSERT_EQ(model.rowCount(), kDocuments);
    EXPECT_EQ(uidAt(0), uidOf(kDocuments));
    EXPECT_EQ(uidAt(kDocuments - 1), uidOf(1)); // in the second block
    EXPECT_EQ(model.rowOfUid(uidOf(1)), kDocuments - 1);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    EXPECT_FALSE(reload()); // the same documents: no reset
    EXPECT_EQ(resets.count(), 0);

    DocumentSchema *renamed = DocumentSchema::mxGetRecord(lib.moc.get(), uidOf(5));
    renamed->setTitle(u"Renamed"_s);
    lib.save();
    model.refreshRows({uidOf(5)});
    EXPECT_EQ(shown(model.rowOfUid(uidOf(5)), column(u"title"_s)).toString(), u"Renamed"_s);
    renamed->setTitle(u"Not yet saved"_s); // the main context's values
    model.refreshRows({uidOf(5)});
    EXPECT_EQ(shown(model.rowOfUid(uidOf(5)), column(u"title"_s)).toString(), u"Not yet saved"_s);
    lib.save();

    for (int number = 1; number <= 100; ++number)
        DocumentSchema::mxGetRecord(lib.moc.get(), uidOf(number))->setArchived(true);
    lib.save();
    EXPECT_TRUE(reload(Predicate::compare(u"archived"_s, Predicate::Operator::notEqual, true)));
    EXPECT_EQ(model.rowCount(), kDocuments - 100);
    EXPECT_EQ(resets.count(), 1);

    model.setCurrencyCode(u"CHF"_s);
    EXPECT_EQ(model.headerData(column(u"amount"_s), Qt::Horizontal).toString(), u"Amount in CHF"_s);

    model.clearContext();
    EXPECT_EQ(model.rowCount(), 0);
}

// The rows a view asks for are read on the model's reading thread: while
// it is held, data() answers at once, with nothing for rows never read and
// with the values shown before for rows being read again; each block then
// arrives with dataChanged, and the block after it is read ahead.
TEST_F(DocumentListModelTest, DataNeverReadsOnTheCallingThread)
{
    ASSERT_TRUE(reload());
    ASSERT_TRUE(test::processEventsUntil([&] { return !model.isReadingRows(); })); // the first block, read at once
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const int title = column(u"title"_s);
    const int second = DocumentListModel::kBlockSize + 10; // in the second block, read ahead
    EXPECT_EQ(model.data(model.index(second, title)).toString(), uidOf(kDocuments - second));

    model.refreshRows({}); // every row read again
    std::promise<void> gate = holdReader();
    EXPECT_EQ(model.data(model.index(1, title)).toString(), uidOf(kDocuments - 1)); // as shown before
    DocumentSchema::mxGetRecord(lib.moc.get(), uidOf(kDocuments - 1))->setTitle(u"Renamed"_s);
    lib.save();
    model.refreshRows({uidOf(kDocuments - 1)});
    EXPECT_EQ(model.data(model.index(1, title)).toString(), uidOf(kDocuments - 1));
    changed.clear();
    gate.set_value();
    ASSERT_TRUE(test::processEventsUntil([&] { return model.data(model.index(1, title)).toString() == u"Renamed"_s; }));
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(changed.first().at(1).value<QModelIndex>().row(), DocumentListModel::kBlockSize - 1);

    lib.document(uidOf(kDocuments + 1));
    lib.save();
    EXPECT_TRUE(reload());
    gate = holdReader();
    EXPECT_EQ(model.data(model.index(1, title)).toString(), uidOf(kDocuments)); // shown before, a row further
    const QModelIndex unread = model.index(0, title);
    EXPECT_FALSE(model.data(unread).isValid());
    EXPECT_EQ(model.data(unread, DocumentListModel::kRowRole).value<const void *>(), nullptr);
    gate.set_value();
    ASSERT_TRUE(test::processEventsUntil([&] { return model.data(unread).isValid(); }));
    EXPECT_EQ(model.data(unread).toString(), uidOf(kDocuments + 1));
}

// A row reader keeps the titles it read between reads, but never past a
// save: a rename and a contact made later show at the next read.
TEST(DocumentRowReaderTest, TitlesFollowEverySave)
{
    test::NavigationLibrary lib;
    lib.contact(u"c1"_s, u"Old contact"_s);
    lib.category(u"k1"_s, u"Old category"_s);
    const std::vector<ObjectID> ids{
        lib.document(u"d1"_s, [](DocumentSchema &d) { d.setContact(u"c1"_s); d.setCategory(u"k1"_s); })->objectID(),
        lib.document(u"d2"_s, [](DocumentSchema &d) { d.setContact(u"c2"_s); })->objectID(),
    };
    lib.save();
    std::unique_ptr<LibraryReader> reader = lib.reader();
    ASSERT_TRUE(reader);
    DocumentRowReader rows;
    const auto titles = [&] {
        Result<std::vector<DocumentRow>> read = rows.read(*reader, ids, u"EUR"_s);
        EXPECT_TRUE(read.ok());
        QStringList shown;
        for (const DocumentRow &row : read.ok() ? read.value() : std::vector<DocumentRow>())
            shown << row.contactTitle << row.categoryTitle;
        return shown;
    };
    EXPECT_EQ(titles(), (QStringList{u"Old contact"_s, u"Old category"_s, QString(), QString()}));
    EXPECT_EQ(titles(), (QStringList{u"Old contact"_s, u"Old category"_s, QString(), QString()}));
    // When each was added, which a row without a date or title shows.
    const Result<std::vector<DocumentRow>> read = rows.read(*reader, ids, u"EUR"_s);
    ASSERT_TRUE(read.ok());
    for (const DocumentRow &row : read.value())
        EXPECT_EQ(row.dateCreated, DocumentSchema::mxGetRecord(lib.moc.get(), row.uid)->dateCreated()) << row.uid.toStdString();

    ContactSchema::mxGetRecord(lib.moc.get(), u"c1"_s)->setTitle(u"New contact"_s);
    CategorySchema::mxGetRecord(lib.moc.get(), u"k1"_s)->setTitle(u"New category"_s);
    lib.contact(u"c2"_s, u"Made later"_s);
    lib.save();
    EXPECT_EQ(titles(), (QStringList{u"New contact"_s, u"New category"_s, u"Made later"_s, QString()}));
}

// The columns "Amount in EUR", "Tax in EUR" and "Net in EUR" of an offline
// library: a document in another currency shows its converted values, and
// one without an exchange rate a dash, never its own currency's figure (a
// pound invoice of 2,160.00 showed as 2,160.00 euros).
TEST(DocumentListModelCurrencies, AForeignAmountWithoutARateIsShownAsMissing)
{
    test::NavigationLibrary lib;
    lib.moc->workspace()->setDefaultCurrency(u"EUR"_s); // as a sync round sets it
    const auto receipt = [&](const char *uid, const char *currency, const char *gross, const char *tax,
                             const char *rate, const char *amount) {
        lib.document(QString::fromLatin1(uid), [&](DocumentSchema &d) {
            d.setCurrencyCode(QString::fromLatin1(currency));
            d.setGross(test::dec(gross));
            if (tax)
                d.setTax(test::dec(tax));
            if (rate)
                d.setExchangeRate(test::dec(rate));
            if (amount)
                d.setAmount(test::dec(amount));
        });
    };
    receipt("a-eur", "EUR", "119", "19", nullptr, nullptr);
    receipt("b-gbp", "GBP", "2160", "360", nullptr, "0");
    receipt("c-usd", "USD", "1297.66", nullptr, nullptr, nullptr);
    receipt("d-chf", "CHF", "100", nullptr, "1.05", "105");
    lib.document(u"e-plain"_s, [](DocumentSchema &d) {
        d.setDoctype(u"contract"_s);
        d.setGross(test::dec("50"));
    });
    lib.save();
    DocumentListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    model.setContext(lib.moc);
    ASSERT_TRUE(model.reload(Predicate::truePredicate(), {SortDescriptor{u"uid"_s, true}}));
    ASSERT_EQ(model.rowCount(), 5);
    const auto column = [](const char *identifier) {
        for (int index = 0; index < documentColumns().size(); ++index) {
            if (documentColumns().at(index).identifier == QLatin1String(identifier))
                return index;
        }
        return -1;
    };
    const auto shown = [&](int row, const char *identifier, int role = Qt::DisplayRole) {
        model.data(model.index(row, column(identifier)), role);
        EXPECT_TRUE(test::processEventsUntil([&] { return !model.isReadingRows(); }));
        return model.data(model.index(row, column(identifier)), role).toString();
    };
    const QString dash = u"\u2014"_s;
    const struct {
        const char *name;
        QString amount, tax, net;
    } rows[] = {
        {"the library's currency", u"119.00"_s, u"19.00"_s, u"100.00"_s},
        {"pounds without a rate, an amount of 0 stored", dash, dash, dash},
        {"dollars without a rate", dash, dash, dash},
        {"francs at their rate", u"105.00"_s, u""_s, u"105.00"_s},
        {"a plain document carries no money", u""_s, u""_s, u""_s},
    };
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(rows[row].name);
        EXPECT_EQ(shown(row, "amount"), rows[row].amount);
        EXPECT_EQ(shown(row, "tax"), rows[row].tax);
        EXPECT_EQ(shown(row, "net"), rows[row].net);
    }
    EXPECT_EQ(shown(1, "amount", Qt::ToolTipRole), u"No exchange rate for GBP: not converted"_s);
    EXPECT_EQ(shown(1, "currency"), u"GBP"_s);
}

TEST_F(DocumentListModelTest, DragsEachRowOnceInAscendingOrder)
{
    ASSERT_TRUE(reload());
    QList<int> dragged;
    model.setDragDataSource([&](const QList<int> &rows) {
        dragged = rows;
        return new QMimeData;
    });
    const std::unique_ptr<QMimeData> data(model.mimeData({model.index(3, 0), model.index(1, 2), model.index(3, 1)}));
    EXPECT_TRUE(data);
    EXPECT_EQ(dragged, (QList<int>{1, 3}));
}

} // namespace
} // namespace kelvara
