#include "core/models/DocumentListModel.h"

#include "support/navigation/NavigationLibrary.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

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
    QString uidAt(int row) const { return model.data(model.index(row, 0), DocumentListModel::kUidRole).toString(); }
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
    EXPECT_EQ(model.data(model.index(model.rowOfUid(uidOf(5)), column(u"title"_s))).toString(), u"Renamed"_s);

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
