/*
 * Checks, against temporary libraries on disk, how the shared settings, device settings and
 * document type records are created once, read from other contexts, and used to find or make
 * automatic tags. The first group of tests opens its own libraries, with or without the creation
 * hook, and counts rows through a second stack so that only saved data is seen. The later tests
 * share a fixture that opens a library with the hook and keeps a pointer to its settings record.
 * Setters differ in whether they save, so the tests check either the stored row or the context's
 * pending changes.
 */
#include "core/model/SettingsRecords.h"

#include "core/model/ContextHelpers.h"
#include "core/model/ComputedKeys.h"
#include "core/model/DeviceIdentity.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/LocalSettings.h"
#include "ModelTestSupport.h"
#include "core/model/SmartTags.h"
#include "core/model/TagCache.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

using test::LogRecorder;
using test::TemporaryLibrary;

// Converted to QString once, because predicates and the maps of stored rows are looked up with
// QString.
const QString kSettingsUid = QString::fromLatin1(kSharedSettingsUid);
const QString kDoctypeUid = QString::fromLatin1(kDocumentKindDocumentUid);

// The stored records with the uid, of any entity, soft-deleted ones
// included: what is on disk, through a fresh context.
qint64 rowsWithUid(const TemporaryLibrary &library, const QString &uid)
{
    // A separate workspace and context keep unsaved objects of the test's own context out of the
    // count. No creation hook is passed, unlike in openWithSingletons, so counting does not ask
    // for the records to be made.
    std::shared_ptr<Context> fresh = mxSetupCoreDataStack(library.url(), std::make_shared<AppWorkspace>());
    // The size is taken before the stack is closed, so only a number outlives the fresh context.
    const qint64 count = mxFetch(*fresh, QStringLiteral("BaseSchema"),
                                        Predicate::compare(QStringLiteral("uid"), Predicate::Operator::equal, uid))
                             .size();
    closeCoreDataStack(fresh, nullptr);
    return count;
}

// Records of the entity with the uid (soft-deleted ones included) as the
// context sees them.
qint64 countWithUid(Context &context, const QString &entity, const QString &uid)
{
    return mxCount(context, entity, Predicate::compare(QStringLiteral("uid"), Predicate::Operator::equal, uid));
}

// Passes createLibrarySingletons as the hook that runs during setup. The caller must close the
// returned context with closeCoreDataStack.
std::shared_ptr<Context> openWithSingletons(const TemporaryLibrary &library)
{
    return mxSetupCoreDataStack(library.url(), std::make_shared<AppWorkspace>(), createLibrarySingletons);
}

// Runs `work` on `threads` threads at once (they start it together), each
// with a private child of `root`, which it saves into the root afterwards.
void onConcurrentChildren(Context &root, int threads, const std::function<void(Context &)> &work)
{
    // The latch count must equal the number of workers: each arrives exactly once, and with fewer
    // arrivals all of them would wait forever.
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&root, &work, &start] {
            // The child is created before the latch, so the time this takes does not spread out
            // the start of the work itself.
            std::shared_ptr<MVPrivateManagedObjectContext> child = root.mxCreatePrivateManagedObjectContext();
            start.arrive_and_wait();
            work(*child);
            // This reaches only the root context. A caller that wants the records on disk has to
            // save the root afterwards.
            child->mxSaveToParent();
        });
    }
    // The workers hold references to the latch, the root and the work function, so they must all
    // finish before this function returns.
    for (std::thread &worker : workers)
        worker.join();
}

// --- Singletons ------------------------------------------------------------------------

TEST(LibrarySingletons, TheHookMakesEachFixedRecordOnceAndSavesIt)
{
    TemporaryLibrary library;
    std::shared_ptr<Context> context = openWithSingletons(library);
    // Read while the context is still open and without a save in the test, so rows found here were
    // saved by the hook itself.
    const QMap<QString, QVariantMap> rows = test::rowsOnDisk(library.path());

    const QVariantMap settings = rows.value(kSettingsUid);
    EXPECT_EQ(settings.value(QStringLiteral("(entity)")), QStringLiteral("SettingsSchema"));
    EXPECT_EQ(settings.value(QStringLiteral("title")), QStringLiteral("Shared settings"));
    EXPECT_EQ(settings.value(QStringLiteral("via")), QStringLiteral("singleton"));

    // Unlike the other two records, whose uids are constants, this one has the current device's id
    // as its uid.
    const QVariantMap local = rows.value(currentDeviceId());
    EXPECT_EQ(local.value(QStringLiteral("(entity)")), QStringLiteral("LocalSchema"));
    EXPECT_EQ(local.value(QStringLiteral("title")), currentDeviceName());
    EXPECT_EQ(local.value(QStringLiteral("name")), currentDeviceName());
    EXPECT_EQ(local.value(QStringLiteral("via")), QStringLiteral("singleton"));

    const QVariantMap doctype = rows.value(kDoctypeUid);
    EXPECT_EQ(doctype.value(QStringLiteral("(entity)")), QStringLiteral("DocumentTypeSchema"));
    EXPECT_EQ(doctype.value(QStringLiteral("name")), QStringLiteral("document"));
    EXPECT_EQ(doctype.value(QStringLiteral("title")), QStringLiteral("Document"));
    EXPECT_EQ(doctype.value(QStringLiteral("via")), QStringLiteral("singleton"));
    closeCoreDataStack(context, nullptr);

    // Opening again finds them; lookups from a child return the same records.
    context = openWithSingletons(library);
    // The lookups go through a child, so each has to find a record that the setup of the parent
    // stack provided.
    std::shared_ptr<MVPrivateManagedObjectContext> child = context->mxCreatePrivateManagedObjectContext();
    EXPECT_EQ(mxSingletonWithMoc<SettingsSchema>(child.get())->uid(), kSettingsUid);
    EXPECT_EQ(mxSingletonWithMoc<LocalSchema>(child.get())->uid(), currentDeviceId());
    EXPECT_EQ(mxSingleton<DocumentTypeSchema>(child.get())->uid(), kDoctypeUid);
    // No pending changes in either context shows that the lookups found records and did not insert
    // new ones.
    EXPECT_FALSE(child->hasChanges());
    EXPECT_FALSE(context->hasChanges());
    closeCoreDataStack(context, nullptr);
    // Counted after two openings with the hook: a second run that inserted again would give 2 for
    // a uid.
    for (const QString &uid : {kSettingsUid, currentDeviceId(), kDoctypeUid}) {
        SCOPED_TRACE(uid.toStdString());
        EXPECT_EQ(rowsWithUid(library, uid), 1);
    }
}

TEST(LibrarySingletons, ConcurrentPrivateContextsCreateEachRecordOnce)
{
    // Without the hook every record is missing, and eight background
    // contexts ask for all three at the same moment.
    TemporaryLibrary library;
    std::shared_ptr<Context> context = library.open();
    // Eight children asking for three records make 24 requests, which must still end as three
    // rows. The children later save into the same root, so a duplicate made in any one of them
    // would show up in the counts.
    onConcurrentChildren(*context, 8, [](Context &child) {
        EXPECT_NE(mxSingletonWithMoc<SettingsSchema>(&child), nullptr);
        EXPECT_NE(mxSingletonWithMoc<LocalSchema>(&child), nullptr);
        EXPECT_NE(mxSingleton<DocumentTypeSchema>(&child), nullptr);
    });
    // The children have saved only into the root. Without this save the counts below, which read
    // the disk, would not see their records.
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    closeCoreDataStack(context, nullptr);
    for (const QString &uid : {kSettingsUid, currentDeviceId(), kDoctypeUid}) {
        SCOPED_TRACE(uid.toStdString());
        EXPECT_EQ(rowsWithUid(library, uid), 1);
    }
}

TEST(LibrarySingletons, ASoftDeletedRecordIsKeptAndUsed)
{
    TemporaryLibrary library;
    std::shared_ptr<Context> context = openWithSingletons(library);
    SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(context.get());
    // Soft deletion only sets a flag and the row stays, so the lookup still has a record to find.
    settings->setMxIsDeleted(true);
    ASSERT_TRUE(mxSaveAndHandleError(*context));

    std::shared_ptr<MVPrivateManagedObjectContext> child = context->mxCreatePrivateManagedObjectContext();
    SettingsSchema *again = mxSingletonWithMoc<SettingsSchema>(child.get());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->mxIsDeleted());
    // The two pointers come from different contexts, so identity is checked by object ID and not
    // by pointer.
    EXPECT_EQ(again->objectID(), settings->objectID());
    // Rules out a second, undeleted record inserted beside the soft-deleted one.
    EXPECT_EQ(countWithUid(*child, QStringLiteral("SettingsSchema"), kSettingsUid), 1);
    closeCoreDataStack(context, nullptr);
}

TEST(LibrarySingletons, NothingIsInsertedWhileTearingDown)
{
    // Opened without the hook, so the records do not exist and a lookup could succeed only by
    // inserting.
    TemporaryLibrary library;
    std::shared_ptr<Context> context = library.open();
    std::shared_ptr<MVPrivateManagedObjectContext> child = context->mxCreatePrivateManagedObjectContext();
    // The flag is set on the root alone, after the child was made. The loop then checks that the
    // child respects it too.
    context->setMxTearingDown(true);
    // The cast gives both list elements the type Context *, which the braced list needs to deduce
    // a single element type.
    for (Context *moc : {context.get(), static_cast<Context *>(child.get())}) {
        EXPECT_EQ(mxSingletonWithMoc<SettingsSchema>(moc), nullptr);
        EXPECT_EQ(mxSingletonWithMoc<LocalSchema>(moc), nullptr);
        EXPECT_EQ(mxSingleton<DocumentTypeSchema>(moc), nullptr);
        // Settings values and automatic tags depend on the settings record, so they too must come
        // back empty and not create it on the way.
        EXPECT_EQ(mxSettingsValue(moc, &SettingsSchema::sCurrency), std::nullopt);
        EXPECT_EQ(mxSmartTag(moc, ProjectionSmartTag::moneyMoney), nullptr);
    }
    EXPECT_FALSE(child->hasChanges());
    EXPECT_FALSE(context->hasChanges());
    closeCoreDataStack(context, nullptr);
    // Checked after closing, so it also covers anything that closing the stack might have written.
    EXPECT_TRUE(test::rowsOnDisk(library.path()).isEmpty());
}

// --- Typed accessors ---------------------------------------------------------------------

class SettingsRecordsTest : public ::testing::Test
{
protected:
    // The hook has already made the record, so this lookup finds it. A failed assertion here keeps
    // the test body from running with a null pointer.
    void SetUp() override
    {
        context = openWithSingletons(library);
        settings = mxSingletonWithMoc<SettingsSchema>(context.get());
        ASSERT_NE(settings, nullptr);
    }
    void TearDown() override { closeCoreDataStack(context, nullptr); }

    // Reads the file and not the context, so a change shows up here only once it has been saved.
    QVariantMap storedSettings() const { return test::rowsOnDisk(library.path()).value(kSettingsUid); }

    // Declared before the context, so it is destroyed after it and the library outlasts the
    // context that uses it.
    TemporaryLibrary library;
    std::shared_ptr<Context> context;
    // Borrowed from the context and not to be deleted here; use it only until TearDown closes the
    // stack.
    SettingsSchema *settings = nullptr;
};

TEST_F(SettingsRecordsTest, IntegerSettingsReadWithTheirFloorsAndStoreWithoutOne)
{
    using Getter = qint64 (*)(const SettingsSchema &);
    using Setter = void (*)(SettingsSchema &, qint64);
    // The field stored is what the setter is given, and reads is what the getter must answer. The
    // floors are not plain clamping: pages of 0 or -2 read as 3, while 1 stays 1. The month, day
    // and journal values below 1 read as 1, and the two assignment modes have no floor, so -1
    // stays -1.
    const struct {
        const char *name;
        Getter get;
        Setter set;
        const char *key;
        const char *backing;
        qint64 stored;
        qint64 reads;
    } cases[] = {
        {"pages 0", mxFeaturePages, setMxFeaturePages, "mxFeaturePages", "sFeaturePages", 0, 3},
        {"pages -2", mxFeaturePages, setMxFeaturePages, "mxFeaturePages", "sFeaturePages", -2, 3},
        {"pages 1", mxFeaturePages, setMxFeaturePages, "mxFeaturePages", "sFeaturePages", 1, 1},
        {"month 0", mxFinancialYearMonth, setMxFinancialYearMonth, "mxFinancialYearMonth", "sFinancialYearMonth", 0, 1},
        {"month 13 (no upper bound)", mxFinancialYearMonth, setMxFinancialYearMonth, "mxFinancialYearMonth", "sFinancialYearMonth", 13, 13},
        {"day 31", mxFinancialYearDay, setMxFinancialYearDay, "mxFinancialYearDay", "sFinancialYearDay", 31, 31},
        {"day -1", mxFinancialYearDay, setMxFinancialYearDay, "mxFinancialYearDay", "sFinancialYearDay", -1, 1},
        {"journal 0", mxJournal, setMxJournal, "mxJournal", "sJournalViewPerYear", 0, 1},
        {"contact mode 0 as stored", mxContactAssignment, setMxContactAssignment, "mxContactAssignment", "sContactAssignment", 0, 0},
        {"category mode -1 as stored", mxCategoryAssignment, setMxCategoryAssignment, "mxCategoryAssignment", "sCategoryAssignment", -1, -1},
        {"beyond 16 bits clamped", mxJournal, setMxJournal, "mxJournal", "sJournalViewPerYear", 40000, 32767},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.set(*settings, c.stored);
        EXPECT_EQ(c.get(*settings), c.reads);
        EXPECT_FALSE(context->hasChanges()); // the setter saved
        // The disk keeps the given value without the floor, limited only to the 16-bit range: -2
        // is stored as -2 although it reads as 3, and 40000 is stored as 32767.
        EXPECT_EQ(storedSettings().value(QString::fromLatin1(c.backing)).toLongLong(),
                  std::clamp<qint64>(c.stored, -32768, 32767));
        // The computed key answers the same, by name.
        EXPECT_EQ(settings->valueForKey(QString::fromLatin1(c.key)), QVariant(c.reads));
    }
    // The computed key has to name the stored key it depends on, so that a change to sFeaturePages
    // is known to affect mxFeaturePages.
    EXPECT_EQ(ComputedKeys::keyPathsAffecting(SettingsSchema::entityDescription(), QStringLiteral("mxFeaturePages")),
              QStringList{QStringLiteral("sFeaturePages")});
    // All cases write to the same record, so this sees the value left by the last one, 40000
    // limited to 32767. A journal case added after it would change the answer.
    EXPECT_EQ(settings->valueForKey(QStringLiteral("mxJournal")), QVariant(qint64(32767)));
}

TEST_F(SettingsRecordsTest, TaxRatesDecodeSortAndReportUnreadableText)
{
    // The text must be an object whose values are objects with a rate, so {"a": 19} is rejected.
    // Absent text gives an empty list without a warning, while undecodable text gives an empty
    // list with one. The expected 7.7 is built from a string, since a binary double cannot hold it
    // exactly.
    const struct {
        const char *name;
        std::optional<QByteArray> stored;
        QList<Decimal> expected;
        bool warns;
    } cases[] = {
        {"absent", std::nullopt, {}, false},
        {"two rates, sorted by value", QByteArray(R"({"a": {"rate": 19}, "b": {"rate": 7}})"), {Decimal(7), Decimal(19)}, false},
        {"equal rates kept, fractions exact", QByteArray(R"({"x":{"rate":7.7},"y":{"rate":7.7},"z":{"rate":0}})"),
         {Decimal(0), Decimal::fromString(u"7.7").value(), Decimal::fromString(u"7.7").value()}, false},
        {"an array", QByteArray("[]"), {}, true},
        {"a bare number per name", QByteArray(R"({"a": 19})"), {}, true},
        {"no JSON", QByteArray("rates"), {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case keeps the warnings of earlier cases out of the count.
        LogRecorder log;
        settings->setSTaxRatesJson(c.stored);
        EXPECT_EQ(mxTaxRatesList(*settings), c.expected);
        // Filtered by the message text, so an unrelated warning does not upset the count. One read
        // of the list must warn exactly once.
        QStringList decodingWarnings = log.warnings().filter(QStringLiteral("Error decoding tax rates: "));
        EXPECT_EQ(decodingWarnings.size(), c.warns ? 1 : 0);
        EXPECT_EQ(settings->sTaxRatesJson(), c.stored); // never rewritten by reading
    }
    settings->setSTaxRatesJson(QByteArray(R"({"normal":{"rate":19}})"));
    // The map keeps the names that mxTaxRatesList drops when it returns only the sorted values.
    EXPECT_EQ(mxTaxRates(*settings), (QMap<QString, TaxRate>{{QStringLiteral("normal"), TaxRate{19}}}));
}

TEST_F(SettingsRecordsTest, TaxRatesAreStoredAsOneCompactObject)
{
    // The key is only a name: under "2.1235" the rate 2.123456 is kept in full and not rounded to
    // match. An empty map is stored as an empty object, not as an absent value.
    const struct {
        const char *name;
        QMap<QString, TaxRate> rates;
        QByteArray stored;
    } cases[] = {
        {"none", {}, "{}"},
        {"two", {{QStringLiteral("19"), TaxRate{19}}, {QStringLiteral("7.5"), TaxRate{7.5}}},
         R"({"19":{"rate":19},"7.5":{"rate":7.5}})"},
        {"a fraction beyond the key", {{QStringLiteral("2.1235"), TaxRate{2.123456}}},
         R"({"2.1235":{"rate":2.123456}})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike the integer setters above, this one leaves saving to the caller, so pending
        // changes remain after every case.
        setMxTaxRates(*settings, c.rates);
        EXPECT_EQ(settings->sTaxRatesJson(), c.stored);
        EXPECT_EQ(mxTaxRates(*settings), c.rates);
        EXPECT_TRUE(context->hasChanges()) << "set on the record, not saved";
    }
}

TEST_F(SettingsRecordsTest, ColumnConfigurationsRoundTripAsJson)
{
    LocalSchema *local = mxSingletonWithMoc<LocalSchema>(context.get());
    ASSERT_NE(local, nullptr);
    // Reading is lenient: a bare number at the top level is accepted, as are unquoted keys, single
    // quotes and trailing commas. Text that cannot be parsed gives the same invalid QVariant as an
    // absent value.
    const struct {
        const char *name;
        std::optional<QString> stored;
        QVariant expected;
    } reads[] = {
        {"absent", std::nullopt, QVariant()},
        {"a fragment", QStringLiteral("42"), QVariant(qint64(42))},
        {"JSON5", QStringLiteral("{columns: ['a', 'b',], }"),
         QVariantMap{{QStringLiteral("columns"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}}}},
        {"not JSON", QStringLiteral("{columns"), QVariant()},
    };
    for (const auto &c : reads) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        // Both fields get the same text, so one table covers the two getters.
        local->setLReportColumns(c.stored);
        local->setLExportColumns(c.stored);
        EXPECT_EQ(mxReportColumns(*local), c.expected);
        EXPECT_EQ(mxExportColumns(*local), c.expected);
        // Even the unreadable text is passed over without any log message, in contrast to the tax
        // rates, which warn.
        EXPECT_TRUE(log.messages().isEmpty());
    }

    const QVariantMap columns{{QStringLiteral("path"), QStringLiteral("a/b")},
                              {QStringLiteral("list"), QVariantList{1, true}}};
    setMxReportColumns(*local, columns);
    // The output is compact, with the keys in map order, so "list" comes before "path", and the
    // slash in "a/b" is not escaped.
    EXPECT_EQ(local->lReportColumns(), QStringLiteral(R"({"list":[1,true],"path":"a/b"})"));
    EXPECT_EQ(mxReportColumns(*local), (QVariantMap{{QStringLiteral("path"), QStringLiteral("a/b")},
                                                    {QStringLiteral("list"), QVariantList{qint64(1), true}}}));
    EXPECT_TRUE(context->hasChanges()); // writing does not save
    // Writing accepts less than reading: the bare 42 that can be read above clears the field when
    // written. The columns are set first in each round, so an absent value proves that the field
    // was cleared and not merely never filled.
    for (const QVariant &clearing : {QVariant(), QVariant(42)}) {
        setMxExportColumns(*local, columns);
        setMxExportColumns(*local, clearing);
        EXPECT_EQ(local->lExportColumns(), std::nullopt);
    }
}

// --- Reading settings from any thread -------------------------------------------------------

TEST_F(SettingsRecordsTest, SettingsValueFromABackgroundContext)
{
    settings->setSCurrency(QStringLiteral("EUR"));
    settings->setSContactAssignment(2);
    // 1.5 has an exact float representation, so the comparison below can test for equality.
    settings->setSImportDateRecent(1.5f);
    // A stored false must come back as a present false, distinct from the empty optional that
    // means no settings could be read.
    settings->setSFeatureClassification(false);
    ASSERT_TRUE(mxSaveAndHandleError(*context));

    std::optional<std::optional<QString>> currency, reference;
    std::optional<qint16> contactMode;
    std::optional<float> recent;
    std::optional<bool> classification;
    std::optional<QVariant> byName;
    std::thread worker([&] {
        // The child is created on the worker thread, so the same thread makes it and uses it.
        std::shared_ptr<MVPrivateManagedObjectContext> child = context->mxCreatePrivateManagedObjectContext();
        currency = mxSettingsValue(child.get(), &SettingsSchema::sCurrency);
        reference = mxSettingsValue(child.get(), &SettingsSchema::sTemplateReference);
        contactMode = mxSettingsValue(child.get(), &SettingsSchema::sContactAssignment);
        recent = mxSettingsValue(child.get(), &SettingsSchema::sImportDateRecent);
        classification = mxSettingsValue(child.get(), &SettingsSchema::sFeatureClassification);
        // Access by name also reaches computed keys. This test never sets sFeaturePages, and the
        // answer is 3, the same as for a stored 0.
        byName = mxSettingsValue(child.get(), QStringLiteral("mxFeaturePages"));
    });
    // The results are plain locals written by the worker, so they may be read only after the join.
    worker.join();
    EXPECT_EQ(currency, std::optional<std::optional<QString>>(QStringLiteral("EUR")));
    // Present store, absent setting: the outer value is there, the inner not.
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(*reference, std::nullopt);
    EXPECT_EQ(contactMode, std::optional<qint16>(2));
    EXPECT_EQ(recent, std::optional<float>(1.5f));
    EXPECT_EQ(classification, std::optional<bool>(false));
    EXPECT_EQ(byName, std::optional<QVariant>(qint64(3)));

    // Without a store: nothing at all.
    context->detachFromStore();
    // Comparing with nullopt here tests the outer optional, so it means that no settings record
    // was reached, not that the currency is unset. Detaching comes last because the reads above
    // need the store.
    EXPECT_EQ(mxSettingsValue(context.get(), &SettingsSchema::sCurrency), std::nullopt);
    EXPECT_EQ(mxSettingsValue(nullptr, QStringLiteral("sCurrency")), std::nullopt);
    // With no settings to read, the flag falls back to the default passed in, here true.
    EXPECT_TRUE(mxSettingsFlag(context.get(), &SettingsSchema::sShowTag, QStringLiteral("sShowTag"), true));
    EXPECT_EQ(mxReverseChargeTagUID(context.get()), std::nullopt);
}

TEST_F(SettingsRecordsTest, FlagsFollowTheirDefaultUntilWritten)
{
    settings->setSShowTag(false);
    settings->setSShowContact(true);
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    // The member pointer reads the value and the key looks up its history entry, so both must name
    // the same attribute.
    const auto flag = [&](bool (SettingsSchema::*keyPath)() const, const char *key, bool defaultValue) {
        return mxSettingsFlag(context.get(), keyPath, QString::fromLatin1(key), defaultValue);
    };
    // A plain bool cannot tell a stored false from one never set. Without an entry in the sync
    // history the default wins, even over a value that has been saved.
    EXPECT_TRUE(flag(&SettingsSchema::sShowTag, "sShowTag", true));        // stored NO, never written
    EXPECT_FALSE(flag(&SettingsSchema::sShowContact, "sShowContact", false)); // stored YES, never written

    // An entry counts as written in either shape, the list with 7 and "client" or the bare number
    // 3. From here on sShowTag gives its stored false and sShowContact its stored true, while
    // sShowCategory has no entry and keeps its default.
    settings->setSyncHistory(QVariantMap{{QStringLiteral("sShowTag"), QVariantList{7, QStringLiteral("client")}},
                                         {QStringLiteral("sShowContact"), 3}});
    EXPECT_FALSE(flag(&SettingsSchema::sShowTag, "sShowTag", true));
    EXPECT_TRUE(flag(&SettingsSchema::sShowContact, "sShowContact", false));
    EXPECT_TRUE(flag(&SettingsSchema::sShowCategory, "sShowCategory", true));
}

TEST_F(SettingsRecordsTest, ReverseChargeTagUidOnlyWhenNotEmpty)
{
    const struct {
        std::optional<QString> stored;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("rc-tag"), QStringLiteral("rc-tag")},
    };
    for (const auto &c : cases) {
        // An absent value has no text of its own, so the trace uses a label for it.
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("(absent)")).toStdString());
        settings->setSReverseCharge(c.stored);
        EXPECT_EQ(mxReverseChargeTagUID(context.get()), c.expected);
    }
}

// --- Automatic tags -----------------------------------------------------------------------

TEST_F(SettingsRecordsTest, SmartTagIsMadeOnceAndRemadeWhenItsTagIsDeleted)
{
    const ProjectionSmartTag kind = ProjectionSmartTag::moneyMoney;
    // No tag exists yet, so this call creates one, records its uid in the settings and saves, as
    // the next checks confirm.
    TagSchema *first = mxSmartTag(context.get(), kind);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title(), QStringLiteral("MoneyMoney"));
    EXPECT_EQ(settings->sTagMoneyMoney(), first->uid());
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(storedSettings().value(QStringLiteral("sTagMoneyMoney")), first->uid().value());

    // From a background context: the same tag, through the stored uid.
    TagSchema *fromChild = nullptr;
    std::shared_ptr<MVPrivateManagedObjectContext> child = context->mxCreatePrivateManagedObjectContext();
    fromChild = mxSmartTag(child.get(), kind);
    ASSERT_NE(fromChild, nullptr);
    // The tags belong to different contexts, so they are compared by uid and not by pointer.
    EXPECT_EQ(fromChild->uid(), first->uid());
    // Without a predicate all tags are counted, so 1 shows that the child's lookup did not add
    // another.
    EXPECT_EQ(mxCount(*context, QStringLiteral("TagSchema"), std::nullopt), 1);

    // Its tag soft-deleted: a new one with the title, and the setting follows.
    first->setMxIsDeleted(true);
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    // The setting still holds the first tag's uid, and that tag still has the matching title. Both
    // the search by uid and the one by title therefore have to pass over soft-deleted tags before
    // a new one is made.
    TagSchema *second = mxSmartTag(context.get(), kind);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->uid(), first->uid());
    EXPECT_EQ(second->title(), QStringLiteral("MoneyMoney"));
    EXPECT_EQ(settings->sTagMoneyMoney(), second->uid());
}

TEST_F(SettingsRecordsTest, SmartTagFindsAnExistingTagByTitleAndStaysOffWhenEmpty)
{
    TagSchema *existing = TagSchema::mxCreateRecord(context.get(), QStringLiteral("gt-tag"), QStringLiteral("grandtotal"));
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    // The test has not set sTagGrandTotal, so the tag can be found only by its title. Its uid is
    // then written to the setting, which lets later calls go by uid.
    TagSchema *found = mxSmartTag(context.get(), ProjectionSmartTag::grandTotal);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->uid(), existing->uid());
    EXPECT_EQ(settings->sTagGrandTotal(), QStringLiteral("gt-tag"));

    settings->setSTagEInvoice(QStringLiteral(""));
    EXPECT_EQ(mxSmartTag(context.get(), ProjectionSmartTag::eInvoice), nullptr);
    // Still only the tag made by hand: the first lookup adopted it, and the e-invoice lookup
    // created none.
    EXPECT_EQ(mxCount(*context, QStringLiteral("TagSchema"), std::nullopt), 1);

    // Title and settings key are derived from the kind alone, so these two need no context.
    EXPECT_EQ(smartTagTitle(ProjectionSmartTag::eInvoice), QStringLiteral("e-invoice"));
    EXPECT_EQ(smartTagSettingsKey(ProjectionSmartTag::eInvoice), QStringLiteral("sTagEInvoice"));
}

} // namespace
} // namespace kelvara
