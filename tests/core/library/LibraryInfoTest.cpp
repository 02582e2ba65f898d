/*
 * Exercises the text report on a library and the one-line description of it. The report is a block
 * of "key = value" lines, which two small helpers split into keys and values, so that the tests
 * can compare the set and order of the lines apart from their contents. One test reads a library
 * that has no package, one an opened package with a sources module, and one counts records saved
 * in the store. The recorded load durations live in the shared user defaults, so a scoped object
 * sets them and removes them again around each case.
 */
#include "core/library/Library.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/library/LibraryInfo.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "LibraryTestSupport.h"
#include "support/Printers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// The keys of the "key = value" lines, in order.
QStringList infoKeys(const QString &info)
{
    // A line without " = " comes back whole, because section() finds no separator to cut at. A
    // stray line in the report therefore shows up as an unexpected key instead of vanishing.
    QStringList keys;
    for (const QString &line : info.split(u'\n'))
        keys.append(line.section(QStringLiteral(" = "), 0, 0));
    return keys;
}

// Returns the rest of the first line that begins with the key and " = ". The fallback text differs
// from an empty value, so a missing line can't pass for a line with nothing after the sign.
QString infoValue(const QString &info, const QString &key)
{
    for (const QString &line : info.split(u'\n')) {
        // The separator is part of the match, so a key that is only the beginning of a longer key
        // doesn't match. Its three characters are the 3 skipped below: for "cacheSize" the value
        // begins at index 9 + 3 = 12.
        if (line.startsWith(key + QStringLiteral(" = ")))
            return line.mid(key.size() + 3);
    }
    return QStringLiteral("<missing>");
}

// Sets the recorded load durations for the life of the object.
class LoadDurations
{
public:
    explicit LoadDurations(const QVariant &value)
    {
        UserDefaults::standard().setValue(QStringLiteral("libraryLoadDurations"), value);
    }
    // Removes the key instead of putting an earlier value back, so a later test finds no durations
    // at all.
    ~LoadDurations() { UserDefaults::standard().remove(QStringLiteral("libraryLoadDurations")); }
};

TEST(LibraryInfo, WithoutPackageOnlyTheAlwaysLines)
{
    const std::shared_ptr<Library> library = Library::create();
    // The lists are compared in order, so moving a line in the report fails here as well as adding
    // one.
    EXPECT_EQ(infoKeys(libraryInfo(*library)), (QStringList{QStringLiteral("dbEntriesCount"),
                                                             QStringLiteral("observedFoldersCount"),
                                                             QStringLiteral("cacheSize"),
                                                             QStringLiteral("tempFolderCleanup")}));
    EXPECT_EQ(infoValue(libraryInfo(*library), QStringLiteral("observedFoldersCount")), QStringLiteral("0"));
    EXPECT_EQ(infoValue(libraryInfo(*library), QStringLiteral("tempFolderCleanup")), QStringLiteral("false"));

    // The number 1704164645 is 2024-01-02 03:04:05 in UTC, and 1704164700.5 is 55.5 seconds later,
    // printed as 03:05:00 without its fraction. Durations keep one decimal: 1.54 becomes 1.5, 12
    // becomes 12.0, and 0.25, a tie, becomes 0.2. An entry with too few items is left out alone,
    // while an entry that is no list, or a text where a number belongs, drops the whole line even
    // when a good entry stands before it.
    const struct {
        const char *name;
        QVariant stored;
        const char *expected; // nullptr: no line
    } rows[] = {
        {"two entries", QVariantList{QVariantList{1704164645, 1.54}, QVariantList{1704164700.5, 12}},
         "2024-01-02T03:04:05 (1.5s), 2024-01-02T03:05:00 (12.0s)"},
        {"one entry", QVariantList{QVariantList{1704164645, 2}}, "2024-01-02T03:04:05 (2.0s)"},
        {"a short entry is skipped", QVariantList{QVariantList{1704164645}, QVariantList{1704164645, 0.25}},
         "2024-01-02T03:04:05 (0.2s)"},
        {"an entry that is no list", QVariantList{QVariantList{1704164645, 1.0}, 3}, nullptr},
        {"a text among the numbers", QVariantList{QVariantList{1704164645, QStringLiteral("slow")}}, nullptr},
        {"empty list", QVariantList{}, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Lives for one pass of the loop, so each row starts without the value of the row before.
        const LoadDurations durations(row.stored);
        const QString info = libraryInfo(*library);
        // Without a durations line only the four lines of a library without a package remain, so
        // counting the keys is enough.
        if (row.expected)
            EXPECT_EQ(infoValue(info, QStringLiteral("loadDurations")), QLatin1String(row.expected));
        else
            EXPECT_EQ(infoKeys(info).size(), 4) << info.toStdString();
    }
}

TEST(LibraryInfo, ReportsThePackageTheInfoFileAndTheModules)
{
    LibraryServices services;
    // The two folders given here are where the expected observedFoldersCount of 2 comes from.
    services.makeSourcesModule = [](Library &) {
        return std::make_unique<test::FakeSources>(QStringList{QStringLiteral("/a"), QStringLiteral("/b")});
    };
    test::OpenedLibrary opened(services);
    Library &library = *opened.library;
    opened.modules->makeSourcesModule();
    // No document is created in this test, so the 17 in the report can come only from this count
    // and not from a query of the store.
    library.setDocumentCount(17);
    opened.package.folder.put(QStringLiteral("assets/x/1/0.dat"), QByteArray(2500, 'x'));

    const QString info = libraryInfo(library);
    // The package adds the fs and info lines between observedFoldersCount and cacheSize; the four
    // lines seen without a package keep their order around them.
    QStringList expectedKeys{QStringLiteral("dbEntriesCount"), QStringLiteral("observedFoldersCount"),
                             QStringLiteral("fsCDate"),        QStringLiteral("fsSize"),
                             QStringLiteral("fsPackage"),      QStringLiteral("fsLocation"),
                             QStringLiteral("fsPath"),         QStringLiteral("infoApiVersion"),
                             QStringLiteral("infoCreateDate"), QStringLiteral("infoEnc"),
                             QStringLiteral("cacheSize"),      QStringLiteral("tempFolderCleanup")};
    if (!infoKeys(info).contains(QStringLiteral("fsCDate")))
        expectedKeys.removeAll(QStringLiteral("fsCDate")); // a file system without creation dates
    EXPECT_EQ(infoKeys(info), expectedKeys) << info.toStdString();
    EXPECT_EQ(infoValue(info, QStringLiteral("dbEntriesCount")), QStringLiteral("17"));
    EXPECT_EQ(infoValue(info, QStringLiteral("observedFoldersCount")), QStringLiteral("2"));
    EXPECT_EQ(infoValue(info, QStringLiteral("fsPackage")), QStringLiteral("true"));
    EXPECT_TRUE(infoValue(info, QStringLiteral("fsLocation")).startsWith(QStringLiteral("local")));
    EXPECT_EQ(infoValue(info, QStringLiteral("fsPath")), opened.package.folder.path());
    EXPECT_EQ(infoValue(info, QStringLiteral("infoApiVersion")), QStringLiteral("5"));
    EXPECT_EQ(infoValue(info, QStringLiteral("infoEnc")), QStringLiteral("plain"));
    // The creation date differs with each run, so only its form is compared, with the offset fixed
    // at +0000.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000$"))
                    .match(infoValue(info, QStringLiteral("infoCreateDate")))
                    .hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ KB$")).match(infoValue(info, QStringLiteral("fsSize"))).hasMatch())
        << infoValue(info, QStringLiteral("fsSize")).toStdString();
}

TEST(LibraryInfo, DescriptionCountsEveryRecordOfEachKind)
{
    const std::shared_ptr<Library> bare = Library::create();
    // A library that was created but not opened on a package has no counts to give and is
    // described by its address.
    EXPECT_TRUE(libraryDescription(*bare).startsWith(QStringLiteral("<Library 0x")));

    test::OpenedLibrary opened;
    Context &moc = *opened.library->moc();
    moc.performAndWait([&] {
        DocumentSchema::mxCreateRecord(&moc, QStringLiteral("doc-1"));
        // Marked as deleted but still a record in the store, so it counts: docs=2, not 1.
        DocumentSchema::mxCreateRecord(&moc, QStringLiteral("doc-2"))->setDeleted_(true);
        ContactSchema::mxCreateRecord(&moc, QStringLiteral("contact-1"));
    });
    ASSERT_TRUE(mxSaveAndHandleError(moc));
    EXPECT_EQ(libraryDescription(*opened.library), QStringLiteral("<Library docs=2 contacts=1 categories=0 tags=0>"));
}

} // namespace
} // namespace kelvara
