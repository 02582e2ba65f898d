#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::TemporaryLibrary;

// A chain root <- child <- grandchild over one library, changed step by step
// in random ways (fixed seed); after every step each child context's fetches
// (and counts) must give exactly the records whose values, as that context
// sees them, match. What a context sees of a record: its own registered copy,
// else the nearest ancestor's, else the row on disk; a copy deleted there
// hides it.
class ContextFetchParity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = library.open();
        for (int i = 0; i < 12; ++i)
            DocumentSchema::mxCreateRecord(root.get(), QStringLiteral("d%1").arg(i),
                                           i % 2 ? QStringLiteral("alpha") : QStringLiteral("beta"));
        ASSERT_TRUE(mxSaveAndHandleError(*root));
        child = Context::makeChild(root);
        grandchild = Context::makeChild(child);
    }
    void TearDown() override { closeCoreDataStack(root, nullptr); }

    // The title, notes and uid a context sees, by object id; absent when the
    // record is hidden.
    using Seen = QMap<ObjectID, QStringList>;
    static QStringList titleAndNotes(const Record *record)
    {
        return {record->valueForKey(QStringLiteral("title")).toString(),
                record->valueForKey(QStringLiteral("notes")).toString()};
    }
    static QStringList seenFields(const Record *record)
    {
        return titleAndNotes(record) << record->valueForKey(QStringLiteral("uid")).toString();
    }

    Seen seenValues(Context *context)
    {
        Seen rows;
        Result<std::shared_ptr<Store>> disk = Store::open(library.path());
        EXPECT_TRUE(disk.ok());
        RowQuery query;
        query.entities = {&DocumentSchema::entityDescription()};
        for (const StoredRow &row : disk.value()->fetchRows(query).valueOr({}))
            rows.insert(row.id, {row.values[DocumentSchema::Index::title].toString(),
                                 row.values[DocumentSchema::Index::notes].toString(),
                                 row.values[DocumentSchema::Index::uid].toString()});
        QSet<ObjectID> candidates(rows.keyBegin(), rows.keyEnd());
        for (Context *c = context; c; c = c->parentContext().get()) {
            for (const Record *record : c->registeredObjects())
                candidates.insert(record->objectID());
        }
        Seen seen;
        for (ObjectID id : std::as_const(candidates)) {
            bool decided = false;
            for (Context *c = context; c && !decided; c = c->parentContext().get()) {
                Record *record = c->registeredObject(id);
                if (!record)
                    continue;
                decided = true;
                // A record deleted there, or deleted and saved (no longer
                // among the registered ones), is hidden.
                if (c->registeredObjects().contains(record) && !record->isDeleted())
                    seen.insert(id, seenFields(record));
            }
            if (!decided && rows.contains(id))
                seen.insert(id, rows.value(id));
        }
        return seen;
    }

    void expectParity(Context *context, const char *name)
    {
        SCOPED_TRACE(name);
        const Seen seen = seenValues(context);
        const struct {
            const char *key;
            Predicate::Operator op;
            const char *value;
            int field; // 0 title, 1 notes, 2 uid
        } predicates[] = {
            {"title", Predicate::Operator::beginsWith, "alpha", 0},
            {"title", Predicate::Operator::beginsWith, "b", 0},
            {"notes", Predicate::Operator::equal, "one", 1},
            // Lookups by uid take the uid index of the unsaved records.
            {"uid", Predicate::Operator::equal, "d1", 2},
            {"uid", Predicate::Operator::equal, "u1", 2},
        };
        for (const auto &p : predicates) {
            QList<ObjectID> expected;
            QList<QStringList> expectedValues;
            for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
                const QString &value = it.value().at(p.field);
                if (p.op == Predicate::Operator::equal ? value == QLatin1String(p.value) : value.startsWith(QLatin1String(p.value))) {
                    expected.append(it.key());
                    expectedValues.append(it.value());
                }
            }
            FetchRequest request = DocumentSchema::fetchRequest();
            request.predicate = Predicate::compare(QString::fromLatin1(p.key), p.op, QString::fromLatin1(p.value));
            // Values and ids first: they register nothing, so the fetch of
            // records after them sees the same.
            QList<ObjectID> valueIds;
            QList<QStringList> values;
            for (const FetchedValues &row :
                 context->fetchValues(request, {u"title"_s, u"notes"_s, u"uid"_s}).valueOr({})) {
                valueIds.append(row.objectID);
                values.append({row.values[0].toString(), row.values[1].toString(), row.values[2].toString()});
            }
            EXPECT_EQ(valueIds, expected) << p.key << ' ' << p.value;
            EXPECT_EQ(values, expectedValues) << p.key << ' ' << p.value;
            EXPECT_EQ(context->executeForIds(request).valueOr({}), expected) << p.key << ' ' << p.value;
            QList<ObjectID> fetched;
            for (Record *record : context->execute(request).valueOr({}))
                fetched.append(record->objectID());
            EXPECT_EQ(fetched, expected) << p.key << ' ' << p.value;
            EXPECT_EQ(context->count(request).valueOr(-1), expected.size()) << p.key << ' ' << p.value;
            // Also as one term of an AND, as lookups ask.
            request.predicate = Predicate::andPredicate({Predicate::truePredicate(), *request.predicate});
            fetched.clear();
            for (Record *record : context->execute(request).valueOr({}))
                fetched.append(record->objectID());
            EXPECT_EQ(fetched, expected) << p.key << ' ' << p.value << " (AND)";
        }
    }

    // A record of the context: mostly one it has registered already (so that
    // no fetch in between notices what changed elsewhere), else a fetched one.
    Record *anyRecord(Context *context, std::mt19937 &random)
    {
        QList<Record *> records = context->registeredObjects();
        records.removeIf([](const Record *record) { return record->isDeleted(); });
        if (records.isEmpty() || random() % 4 == 0)
            records = context->execute(DocumentSchema::fetchRequest()).valueOr({});
        return records.isEmpty() ? nullptr : records.at(qsizetype(random() % records.size()));
    }

    void walk(unsigned seed, bool changeUids);

    TemporaryLibrary library;
    std::shared_ptr<Context> root, child, grandchild;
};

// Random steps (fixed seed) in the three contexts, checked every third step.
// `changeUids`: the writes also give records other uids (among them those of
// other records), so lookups by uid meet unsaved records whose uid changed.
void ContextFetchParity::walk(unsigned seed, bool changeUids)
{
    std::mt19937 random(seed);
    const QStringList titles{u"alpha"_s, u"alpha 2"_s, u"beta"_s, u"bravo"_s, u"gamma"_s};
    const QStringList notes{u"one"_s, u"two"_s};
    const QStringList uids{u"d1"_s, u"u1"_s, u"u2"_s};
    const std::vector<int> keys = changeUids
        ? std::vector<int>{DocumentSchema::Index::title, DocumentSchema::Index::notes, DocumentSchema::Index::uid}
        : std::vector<int>{DocumentSchema::Index::title, DocumentSchema::Index::notes};
    const auto someValue = [&](int key) {
        const QStringList &values =
            key == DocumentSchema::Index::title ? titles : key == DocumentSchema::Index::notes ? notes : uids;
        return values.at(qsizetype(random() % values.size()));
    };
    Context *const contexts[] = {root.get(), child.get(), grandchild.get()};
    for (int step = 0; step < 300; ++step) {
        Context *context = contexts[random() % 3];
        const int action = int(random() % 10);
        SCOPED_TRACE(QStringLiteral("step %1: action %2 in context %3")
                         .arg(step)
                         .arg(action)
                         .arg(context == root.get() ? u"root"_s : context == child.get() ? u"child"_s : u"grandchild"_s)
                         .toStdString());
        switch (action) {
        case 0:
        case 1:
        case 2:
        case 3:
            if (Record *record = anyRecord(context, random)) {
                const int key = keys[random() % keys.size()];
                record->setValue(key, someValue(key));
            }
            break;
        case 4:
            if (Record *record = anyRecord(context, random)) {
                const int key = keys[random() % keys.size()];
                record->setPrimitiveValue(key, someValue(key));
            }
            break;
        case 5:
            if (random() % 3 == 0) {
                if (Record *record = anyRecord(context, random))
                    context->deleteObject(record);
            } else {
                DocumentSchema::mxCreateRecord(context, std::nullopt, someValue(DocumentSchema::Index::title));
            }
            break;
        case 6:
        case 7:
            EXPECT_TRUE(context->save().ok());
            break;
        case 8:
            if (random() % 4 == 0)
                context->reset();
            break;
        case 9:
            // Registers every record as the context sees it now.
            EXPECT_TRUE(context->execute(DocumentSchema::fetchRequest()).ok());
            break;
        }
        // Not after every step: the fetches of the check register records
        // and notice changes, which the steps between checks must also do.
        if (step % 3 != 2)
            continue;
        expectParity(child.get(), "child");
        expectParity(grandchild.get(), "grandchild");
        if (HasFailure())
            return;
    }
}

TEST_F(ContextFetchParity, FetchesMatchWhatEachContextSees)
{
    walk(2110, false);
}

TEST_F(ContextFetchParity, LookupsByUidMatchWhileUidsChange)
{
    for (const unsigned seed : {7u, 4242u}) {
        SCOPED_TRACE(seed);
        walk(seed, true);
        if (HasFailure())
            return;
    }
}

// The child's copy keeps the values it had when the parent's record changed
// behind it, also after the child pushed a change of another attribute and
// the parent saved both.
TEST_F(ContextFetchParity, CopyOvertakenInTheParentKeepsItsValues)
{
    Record *inRoot = DocumentSchema::mxGetRecord(root.get(), QStringLiteral("d0"));
    ASSERT_NE(inRoot, nullptr);
    inRoot->setValue(DocumentSchema::Index::notes, QStringLiteral("one"));
    ASSERT_TRUE(root->save().ok());
    Record *copy = child->existingObject(inRoot->objectID());
    ASSERT_NE(copy, nullptr);

    inRoot->setValue(DocumentSchema::Index::notes, QStringLiteral("two"));
    copy->setValue(DocumentSchema::Index::title, QStringLiteral("gamma"));
    ASSERT_TRUE(child->save().ok());
    ASSERT_TRUE(root->save().ok());

    EXPECT_EQ(titleAndNotes(copy), (QStringList{u"gamma"_s, u"one"_s}));
    EXPECT_EQ(titleAndNotes(inRoot), (QStringList{u"gamma"_s, u"two"_s}));
    expectParity(child.get(), "child");
    expectParity(grandchild.get(), "grandchild");
}

} // namespace
} // namespace kelvara
