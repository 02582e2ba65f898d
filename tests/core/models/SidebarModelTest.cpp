/*
 * Checks the sidebar's item model against a tree generated from a small saved library. The fixture
 * fills the library, hands it to the tree factory and puts the generated tree into the model, so
 * each test starts from generated nodes and looks them up by uid. One test covers what headings
 * and record rows allow; the other swaps in a second generated tree and checks that a node of the
 * first no longer resolves to an index.
 */
#include "core/models/SidebarModel.h"

#include "core/navigation/MVTreeFactory.h"
#include "support/navigation/NavigationLibrary.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// The factory's tree of a library with a contact, a category, a tag and
// documents in two years, in a model under the item model tester.
class SidebarModelTest : public ::testing::Test
{
protected:
    SidebarModelTest()
    {
        lib.contact(u"c1"_s, u"Amazon"_s);
        lib.category(u"k1"_s, u"Office"_s);
        lib.tag(u"t1"_s, u"Travel"_s);
        lib.document(u"d1"_s, [](DocumentSchema &d) {
            d.setContact(u"c1"_s);
            d.setDate(20240305);
        });
        lib.document(u"d2"_s, [](DocumentSchema &d) { d.setDate(20230611); });
        lib.save();
        factory.setLibrary(lib.library);
        model.setContent(factory.generateContent());
    }

    // The index of the node with `uid`, searched depth first; invalid when none.
    QModelIndex find(const QString &uid, const QModelIndex &parent = {}) const
    {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            if (model.data(index, SidebarModel::UidRole).toString() == uid)
                return index;
            if (const QModelIndex below = find(uid, index); below.isValid())
                return below;
        }
        return {};
    }
    QModelIndex heading() const
    {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.data(model.index(row, 0), SidebarModel::SourceGroupRole).toBool())
                return model.index(row, 0);
        }
        return {};
    }

    test::NavigationLibrary lib;
    MVTreeFactory factory;
    SidebarModel model;
    // Declared after the model, so it is attached before the constructor body sets the content and
    // is destroyed before the model it watches.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(SidebarModelTest, HeadingsCannotBeChosenAndTitlesOfRecordsAreEdited)
{
    const QModelIndex group = heading();
    ASSERT_TRUE(group.isValid());
    // Compared for equality, not by bit: a heading that also became selectable or editable would
    // fail here.
    EXPECT_EQ(model.flags(group), Qt::ItemIsEnabled);
    EXPECT_FALSE(model.setData(group, u"Renamed"_s));

    const QModelIndex contact = find(u"c1"_s);
    ASSERT_TRUE(contact.isValid());
    EXPECT_TRUE(model.parent(contact).isValid()); // under its heading
    EXPECT_TRUE(model.flags(contact) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(contact, 7)); // not a text
    EXPECT_TRUE(model.setData(contact, u"Amazon EU"_s));
    EXPECT_EQ(model.data(contact).toString(), u"Amazon EU"_s);
    EXPECT_EQ(SidebarModel::nodeAt(contact)->title(), u"Amazon EU"_s);
}

TEST_F(SidebarModelTest, ARebuiltTreeReplacesTheContentWhole)
{
    const QModelIndex contact = find(u"c1"_s);
    ASSERT_TRUE(contact.isValid());
    // The shared pointer keeps the old node alive past the second setContent. Were it freed, a new
    // node could get the same address and the pointer comparisons below would mean nothing.
    const std::shared_ptr<MVTreeObject> before = model.sharedNodeAt(contact);
    EXPECT_EQ(model.indexOf(before.get()), contact);
    // No expectation follows these two calls; the attached tester is what watches the signals they
    // cause.
    model.nodeChanged(before.get());
    model.allNodesChanged();

    model.setContent(factory.generateContent());
    EXPECT_FALSE(model.indexOf(before.get()).isValid()); // a node of the old tree
    const QModelIndex again = find(u"c1"_s);
    ASSERT_TRUE(again.isValid());
    EXPECT_NE(SidebarModel::nodeAt(again), before.get());
    EXPECT_EQ(model.indexOf(SidebarModel::nodeAt(again)), again);
}

} // namespace
} // namespace kelvara
