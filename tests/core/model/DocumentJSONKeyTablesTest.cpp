/*
 * Pins down the table of JSON attribute names per record class, the key check that uses it, and
 * its construction. The check hands the key back unchanged whatever it finds, so a logged error is
 * the only sign of a wrong name. One table is shared by the callers, and threads that ask for it
 * at the same moment must get the same object.
 */
#include "core/foundation/logging/VarIvoLevel.h"
#include "core/model/DocumentJSONKeyTables.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Kept in ascending order, because it is compared with the sorted keys and gives the order of the
// sizes below.
const QStringList kClasses{u"CategorySchema"_s,    u"ContactSchema"_s, u"DocumentSchema"_s, u"DocumentTypeSchema"_s,
                           u"LocalSchema"_s,       u"SettingsSchema"_s, u"SourceSchema"_s,  u"TagSchema"_s};

TEST(DocumentJSONKeyTables, EightClassesOfFixedSizes)
{
    const QHash<QString, QStringList> &tables = documentJSONKeyTables();
    // QHash returns its keys in no fixed order, hence the sort.
    QStringList keys = tables.keys();
    keys.sort();
    EXPECT_EQ(keys, kClasses);
    // Runs parallel to kClasses: 13 belongs to CategorySchema, 25 to ContactSchema, and so on.
    // Adding an attribute name means changing the matching number.
    const int sizes[] = {13, 25, 43, 14, 40, 59, 19, 13};
    for (qsizetype i = 0; i < kClasses.size(); ++i) {
        SCOPED_TRACE(kClasses.at(i).toStdString());
        const QStringList names = tables.value(kClasses.at(i));
        EXPECT_EQ(names.size(), sizes[i]);
        EXPECT_EQ(names.first(), u"archived"_s);
        EXPECT_EQ(names.at(12), u"via"_s);
        // Each group in ascending byte order.
        EXPECT_TRUE(std::is_sorted(names.begin(), names.begin() + 13));
        // For a class with just 13 names this range is empty, which counts as sorted.
        EXPECT_TRUE(std::is_sorted(names.begin() + 13, names.end()));
    }
}

TEST(DocumentJSONKeyTables, TheKeyCheckOnlyLogs)
{
    // Names match by exact case, so lExportCsv and Uid pass for no class although lExportCSV and
    // uid exist.
    const struct {
        QString key;
        QStringList passesFor;
    } cases[] = {
        {u"uid"_s, kClasses},
        {u"reference"_s, {u"DocumentSchema"_s}},
        {u"mode"_s, {u"DocumentTypeSchema"_s, u"SourceSchema"_s}},
        {u"iban"_s, {u"ContactSchema"_s, u"DocumentSchema"_s}},
        {u"sCurrency"_s, {u"SettingsSchema"_s}},
        {u"lExportCSV"_s, {u"LocalSchema"_s}},
        {u"lExportCsv"_s, {}},
        {u"Uid"_s, {}},
    };
    for (const auto &c : cases) {
        // The two added names have no table, so even uid is reported for them.
        for (const QString &className : kClasses + QStringList{u"BaseSchema"_s, u""_s}) {
            SCOPED_TRACE(QString(c.key + u" in "_s + className).toStdString());
            // A new recorder for each pair keeps the count to the one call below.
            test::LogRecorder logs;
            EXPECT_EQ(checkedAttributeKey(c.key, className), c.key);
            EXPECT_EQ(logs.countExactly(MxLogLevel_error, u"Invalid key name "_s + c.key),
                      c.passesFor.contains(className) ? 0 : 1);
        }
    }
}

TEST(DocumentJSONKeyTables, BuiltOnceForThreadsArrivingTogether)
{
    // The slots start as null, so a thread that wrote nothing would fail the comparison.
    const QHash<QString, QStringList> *seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so no lock is needed; the slots are read after the
    // joins.
    for (auto &slot : seen)
        threads.emplace_back([&slot] { slot = &documentJSONKeyTables(); });
    for (std::thread &thread : threads)
        thread.join();
    for (const auto *table : seen)
        EXPECT_EQ(table, &documentJSONKeyTables());
}

} // namespace
} // namespace kelvara
