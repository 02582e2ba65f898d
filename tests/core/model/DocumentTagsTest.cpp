/*
 * Checks a document's tags, stored as a JSON object text with tag uids as its keys, and the lookup
 * that turns titles into uids. Writing by title goes through the workspace's cache and the tag
 * records to uids and then into the text; reading goes from the text to uids and on to the records
 * that still exist, ordered by title. The cache can hold entries for tags that were since deleted
 * or renamed, so the tests change records between lookups. Title normalisation at the end is
 * separate and needs no library.
 */
#include "core/model/DocumentTags.h"

#include "core/model/ContextHelpers.h"
#include "core/model/ComputedKeys.h"
#include "ModelTestSupport.h"
#include "core/model/TagCache.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

using test::LogRecorder;
using test::TemporaryLibrary;

// Keeps the order of the input, so it can be used to check sorting.
QStringList titlesOf(const QList<TagSchema *> &tags)
{
    QStringList titles;
    for (const TagSchema *tag : tags)
        titles.append(tag->title().value_or(QStringLiteral("(none)")));
    return titles;
}

// Tells apart tags that share a title, which titlesOf() cannot do.
QStringList uidsOf(const QList<TagSchema *> &tags)
{
    QStringList uids;
    for (const TagSchema *tag : tags)
        uids.append(tag->uid().value_or(QStringLiteral("(none)")));
    return uids;
}

class DocumentTagsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The context has to be opened first, since both the workspace and the document are
        // obtained through it.
        context = library.open();
        workspace = context->workspace();
        document = DocumentSchema::mxCreateRecord(context.get(), QStringLiteral("doc"));
    }
    void TearDown() override { closeCoreDataStack(context, nullptr); }

    // The caller chooses the uid, which lets a test control the order of tags with equal titles.
    TagSchema *tag(const char *uid, const char *title)
    {
        return TagSchema::mxCreateRecord(context.get(), QString::fromLatin1(uid), QString::fromUtf8(title));
    }
    qint64 tagCount() { return mxCount(*context, QStringLiteral("TagSchema"), std::nullopt); }

    // Declared before the context and the workspace, so it is destroyed after them.
    TemporaryLibrary library;
    std::shared_ptr<Context> context;
    std::shared_ptr<AppWorkspace> workspace;
    DocumentSchema *document = nullptr;
};

// --- The stored text ------------------------------------------------------------------------

TEST_F(DocumentTagsTest, ReadingIsLenientAndTakesOnlyTrueMembers)
{
    // Relaxed syntax is accepted: bare or single-quoted keys, trailing commas, and 1 or 0 for a
    // Boolean. A member with any other value spoils the whole text, so in the last case the 2 for
    // y also costs x, and the list is empty.
    const struct {
        const char *name;
        std::optional<QString> stored;
        QStringList expected;
    } cases[] = {
        {"absent", std::nullopt, {}},
        {"empty object", QStringLiteral("{}"), {}},
        {"empty array", QStringLiteral("[]"), {}},
        {"not JSON", QStringLiteral("tag1,tag2"), {}},
        {"only false", QStringLiteral(R"({"x":false})"), {}},
        {"true and false", QStringLiteral(R"({"x":true,"y":false})"), {QStringLiteral("x")}},
        {"JSON5 with blanks", QStringLiteral("{ y: true, 'x' : true, }"), {QStringLiteral("x"), QStringLiteral("y")}},
        {"1 and 0 count as true and false", QStringLiteral(R"({"x":true,"y":1,"z":0})"),
         {QStringLiteral("x"), QStringLiteral("y")}},
        {"a non-Boolean member", QStringLiteral(R"({"x":true,"y":2})"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        document->setTagsJson(c.stored);
        // Sorted here so that the test does not rely on the order in which uids are read.
        QStringList uids = mxTagsUIDList(*document);
        uids.sort();
        EXPECT_EQ(uids, c.expected);
        // The same list is also reachable as a computed key.
        EXPECT_EQ(document->valueForKey(QStringLiteral("mxTagsUIDList")).toStringList().size(), c.expected.size());
    }
}

TEST_F(DocumentTagsTest, WritingGivesTheSortedCompactText)
{
    // Each change runs after its starting text has been stored. Uids are written as sorted keys,
    // so b2, a1, b2 gives a1 and b2 once each. Removing a uid that is not there leaves even a
    // false member in place, while unreadable text is replaced as a whole. An emptied list is
    // written as {} and not as an absent value.
    const struct {
        const char *name;
        std::optional<QString> before;
        std::function<void()> change;
        QString expected;
    } cases[] = {
        {"uids sorted, a repeat written once", std::nullopt,
         [&] { mxSetTagsUIDList(*document, {QStringLiteral("b2"), QStringLiteral("a1"), QStringLiteral("b2")}); },
         QStringLiteral(R"({"a1":true,"b2":true})")},
        {"no uids", QStringLiteral(R"({"a1":true})"), [&] { mxSetTagsUIDList(*document, {}); }, QStringLiteral("{}")},
        {"one added", QStringLiteral(R"({"b":true})"), [&] { mxSetTag(*document, QStringLiteral("a"), true); },
         QStringLiteral(R"({"a":true,"b":true})")},
        {"removing an absent one keeps the rest", QStringLiteral(R"({"b":true,"c":false})"),
         [&] { mxSetTag(*document, QStringLiteral("a"), false); }, QStringLiteral(R"({"b":true,"c":false})")},
        {"removing the last", QStringLiteral(R"({"b":true})"), [&] { mxSetTag(*document, QStringLiteral("b"), false); },
         QStringLiteral("{}")},
        {"unreadable text replaced", QStringLiteral("garbage"), [&] { mxSetTag(*document, QStringLiteral("a"), true); },
         QStringLiteral(R"({"a":true})")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one document, so the starting text must be set anew each time.
        document->setTagsJson(c.before);
        c.change();
        EXPECT_EQ(document->tagsJson(), c.expected);
    }

    tag("t2", "Two");
    tag("t1", "One");
    QList<TagSchema *> tags{TagSchema::mxGetRecord(context.get(), QStringLiteral("t2")),
                            TagSchema::mxGetRecord(context.get(), QStringLiteral("t1"))};
    // The list holds t2 before t1, yet the text comes out in uid order, as it does when uids are
    // given.
    setMxTags(*document, tags);
    EXPECT_EQ(document->tagsJson(), QStringLiteral(R"({"t1":true,"t2":true})"));
}

// --- Tag records and their order -------------------------------------------------------------

TEST_F(DocumentTagsTest, TagsAreOrderedByTitleNumericallyThenByUid)
{
    // The uids run against the title order so that sorting by uid alone would fail. Digit runs
    // compare as numbers, which puts a9 before a10. Beta (u5) precedes both beta tags in spite of
    // its higher uid, so case decides before the uid does; only the two equal titles u1 and u4 are
    // ordered by uid.
    tag("u3", "a10");
    tag("u2", "a9");
    tag("u5", "Beta");
    tag("u1", "beta");
    tag("u4", "beta");
    tag("u0", "alpha")->setMxIsArchived(true); // archived tags still count
    mxSetTagsUIDList(*document, {QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3"),
                                 QStringLiteral("u4"), QStringLiteral("u5"), QStringLiteral("u0")});
    ASSERT_TRUE(mxSaveAndHandleError(*context));

    const QList<TagSchema *> tags = mxTags(*document);
    EXPECT_EQ(titlesOf(tags), (QStringList{u"a9"_s, u"a10"_s, u"alpha"_s, u"Beta"_s, u"beta"_s, u"beta"_s}));
    // Needed besides the titles, because the two beta entries look the same there.
    EXPECT_EQ(uidsOf(tags), (QStringList{u"u2"_s, u"u3"_s, u"u0"_s, u"u5"_s, u"u1"_s, u"u4"_s}));
    EXPECT_EQ(mxTagsAsCommaSeparatedString(*document), QStringLiteral("a9, a10, alpha, Beta, beta, beta"));
    EXPECT_EQ(document->valueForKey(QStringLiteral("mxTagsAsCommaSeparatedString")),
              QVariant(QStringLiteral("a9, a10, alpha, Beta, beta, beta")));
    EXPECT_EQ(ComputedKeys::keyPathsAffecting(DocumentSchema::entityDescription(), QStringLiteral("mxTags")),
              (QStringList{QStringLiteral("tagsJson"), QStringLiteral("deleted_")}));
}

TEST_F(DocumentTagsTest, ADeletedTagIsLeftOutAndReportedOncePerRead)
{
    tag("keep", "Kept");
    tag("gone", "Gone")->setMxIsDeleted(true);
    // Two kinds of missing tag: gone has a record marked as deleted, never has no record at all.
    mxSetTagsUIDList(*document, {QStringLiteral("keep"), QStringLiteral("gone"), QStringLiteral("never")});
    const QString stored = document->tagsJson().value();

    // Created after the setup, so that only messages from the read below are counted.
    LogRecorder log;
    EXPECT_EQ(titlesOf(mxTags(*document)), QStringList{QStringLiteral("Kept")});
    // Both missing uids appear in a single message, not in one message each.
    EXPECT_EQ(log.messages(),
              QStringList{QStringLiteral("Missing tags for UIDs [\"gone\", \"never\"] in document doc. This is not critical "
                                         "and can happen if tags were deleted, but are still referenced.")});
    EXPECT_EQ(document->tagsJson(), stored); // not cleaned

    document->setTagsJson(std::nullopt);
    EXPECT_TRUE(mxTags(*document).isEmpty());
    // No tags give an empty string, without a stray separator.
    EXPECT_EQ(mxTagsAsCommaSeparatedString(*document), QString());
}

// --- Titles to uids ------------------------------------------------------------------------

TEST_F(DocumentTagsTest, TitlesAreCleanedAndBothFormsCached)
{
    // Blanks at the ends go and inner runs shrink to one, so the tag is titled "Travel costs".
    const std::optional<QString> created = mxGetOrCreateTagUID(context.get(), QStringLiteral("  Travel   costs "), true);
    ASSERT_TRUE(created);
    EXPECT_FALSE(context->hasChanges()); // saved at once
    EXPECT_EQ(TagSchema::mxGetRecord(context.get(), *created)->title(), QStringLiteral("Travel costs"));
    EXPECT_EQ(mxGetOrCreateTagUID(context.get(), QStringLiteral("travel costs"), true), created);
    // The lookup ignores case and accents and treats the tab as a blank. Creation is off here, so
    // the uid can only come from the existing tag.
    EXPECT_EQ(mxGetOrCreateTagUID(context.get(), QStringLiteral("Trável\tcosts"), false), created);
    EXPECT_EQ(tagCount(), 1);
    // The cache key is the cleaned title with its case and accents kept. Three spellings were
    // asked for, so three entries lead to the one uid.
    EXPECT_EQ(workspace->tagCacheSnapshot(), (QHash<QString, QString>{{QStringLiteral("Travel costs"), *created},
                                                                       {QStringLiteral("travel costs"), *created},
                                                                       {QStringLiteral("Trável costs"), *created}}));
}

TEST_F(DocumentTagsTest, WithoutCreateNothingIsMadeOrCached)
{
    EXPECT_EQ(mxGetOrCreateTagUID(context.get(), QStringLiteral("Office"), false), std::nullopt);
    EXPECT_EQ(tagCount(), 0);
    // A miss leaves no entry behind, so the next call, with creation on, still goes looking and
    // makes the tag.
    EXPECT_TRUE(workspace->tagCacheSnapshot().isEmpty());
    const std::optional<QString> made = mxGetOrCreateTagUID(context.get(), QStringLiteral("Office"), true);
    ASSERT_TRUE(made);
    EXPECT_EQ(tagCount(), 1);
    EXPECT_EQ(workspace->cachedTagUid(QStringLiteral("Office")), made);
}

TEST_F(DocumentTagsTest, ACachedUidOfADeletedOrRenamedTagIsNotHandedOut)
{
    const QString first = mxGetOrCreateTagUID(context.get(), QStringLiteral("Travel"), true).value();
    // The cache still maps Travel to this uid, so the next lookup must check the record before it
    // trusts the entry.
    TagSchema::mxGetRecord(context.get(), first)->setMxIsDeleted(true);
    const std::optional<QString> second = mxGetOrCreateTagUID(context.get(), QStringLiteral("Travel"), true);
    ASSERT_TRUE(second);
    // A deleted tag is not revived; a new one with the same title takes its place.
    EXPECT_NE(*second, first);
    EXPECT_EQ(TagSchema::mxGetRecord(context.get(), *second)->title(), QStringLiteral("Travel"));

    TagSchema::mxGetRecord(context.get(), *second)->setTitle(QStringLiteral("Trips"));
    EXPECT_EQ(mxGetOrCreateTagUID(context.get(), QStringLiteral("Travel"), false), std::nullopt);
    // The outdated entry is also removed, not merely passed over.
    EXPECT_EQ(workspace->cachedTagUid(QStringLiteral("Travel")), std::nullopt);
    // A change of case only keeps the tag's entry valid.
    TagSchema::mxGetRecord(context.get(), *second)->setTitle(QStringLiteral("TRAVEL"));
    // TRAVEL matches Travel without regard to case, so the tag is found again although creation is
    // off.
    EXPECT_EQ(mxGetOrCreateTagUID(context.get(), QStringLiteral("Travel"), false), second);
}

TEST_F(DocumentTagsTest, ResolutionRefusesWhatItCannotResolve)
{
    LogRecorder log;
    EXPECT_EQ(mxGetOrCreateTagUID(nullptr, QStringLiteral("x"), true), std::nullopt);
    // Cleaning leaves nothing of this title, so it is refused before a tag can be made.
    EXPECT_EQ(mxGetOrCreateTagUID(context.get(), QStringLiteral(" \n\t "), true), std::nullopt);
    // Taking the workspace away takes away the cache as well, and the lookup then gives up instead
    // of going on without one.
    context->setWorkspace(nullptr);
    EXPECT_EQ(mxGetOrCreateTagUID(context.get(), QStringLiteral("x"), true), std::nullopt);
    // Four warnings for three calls: the null context and the empty title give one each, the
    // missing workspace gives the last two.
    EXPECT_EQ(log.warnings(), (QStringList{QStringLiteral("No managed object context provided"),
                                           QStringLiteral("Attempted to get or create tag with empty title"),
                                           QStringLiteral("Workspace not set in userInfo of NSManagedObjectContext"),
                                           QStringLiteral("No workspace found for managed object context")}));
    // Creation was on in the three calls, yet none of them left a tag behind.
    EXPECT_EQ(tagCount(), 0);
}

TEST_F(DocumentTagsTest, ConcurrentResolutionOfANewTitleMakesOneTag)
{
    // Saves the document from SetUp, so the parent has no pending changes when the children start.
    ASSERT_TRUE(mxSaveAndHandleError(*context));
    constexpr int kThreads = 8;
    // Holds the threads back until the last one has arrived, so that their lookups overlap as much
    // as possible.
    std::latch start(kThreads);
    // Given its full size in advance, because each thread writes its own element and the list must
    // not grow meanwhile.
    QStringList uids(kThreads);
    std::vector<std::thread> workers;
    for (int i = 0; i < kThreads; ++i) {
        workers.emplace_back([&, i] {
            // Each thread works in a private child context of its own; only the parent is shared.
            std::shared_ptr<MVPrivateManagedObjectContext> child = context->mxCreatePrivateManagedObjectContext();
            start.arrive_and_wait();
            // Odd and even threads use different spellings that clean to the same tag, so they
            // compete for one record.
            uids[i] = mxGetOrCreateTagUID(child.get(), i % 2 ? QStringLiteral("Fuel") : QStringLiteral("fuel "), true)
                          .value_or(QStringLiteral("(none)"));
            child->mxSaveToParent();
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_EQ(uids.count(uids.first()), kThreads);
    // Guards the check above too: if each lookup had failed, the uids would be equal but no tag
    // would exist.
    EXPECT_EQ(tagCount(), 1);
}

TEST_F(DocumentTagsTest, SettingAndAddingByTitle)
{
    tag("existing", "Travel");
    // One title matches an existing tag in another case, one is blank and skipped, and one needs a
    // new tag.
    mxSetTagTitles(*document, {QStringLiteral("travel"), QStringLiteral("  "), QStringLiteral("New one")});
    // Creation is off, so value() succeeds only if the call above has already made the tag.
    const QString made = mxGetOrCreateTagUID(context.get(), QStringLiteral("New one"), false).value();
    QStringList uids = mxTagsUIDList(*document);
    uids.sort();
    QStringList expected{QStringLiteral("existing"), made};
    // The new uid may sort before or after "existing", so both lists are sorted before they are
    // compared.
    expected.sort();
    EXPECT_EQ(uids, expected);

    // Adding keeps the present tags. TRAVEL resolves to one the document already has, so only
    // Other is new.
    mxAddTagTitles(*document, {QStringLiteral("TRAVEL"), QStringLiteral("Other")});
    EXPECT_EQ(titlesOf(mxTags(*document)), (QStringList{u"New one"_s, u"Other"_s, u"Travel"_s}));

    mxSetTagTitles(*document, {});
    // An empty list clears the tags but still leaves an object in the text.
    EXPECT_EQ(document->tagsJson(), QStringLiteral("{}"));
}

// Many titles: matched through one fetch, the new tags made in one save, at
// most kMaximumTagsPerDocument of them.
TEST_F(DocumentTagsTest, ManyTitlesAreResolvedInOneSaveUpToTheCap)
{
    tag("existing", "Travel");
    mxSaveAndHandleError(*context);
    // Both spellings resolve to the existing tag and together use up just one place under the cap.
    QStringList titles{QStringLiteral("TRAVEL"), QStringLiteral("travel")};
    for (int i = 0; i < 5000; ++i)
        titles.append(QStringLiteral("tag %1").arg(i));
    // Counting starts after the save above, so only saves made by the call under test are
    // included.
    int saves = 0;
    const QMetaObject::Connection counting
        = QObject::connect(context.get(), &Context::didSave, context.get(), [&saves](const SaveEvent &) { ++saves; });
    mxSetTagTitles(*document, titles);
    // The lambda refers to a local variable, so it must not be left connected for saves that come
    // later.
    QObject::disconnect(counting);
    EXPECT_EQ(saves, 1);
    const QStringList uids = mxTagsUIDList(*document);
    // The cap includes the tag that already existed, so one tag fewer than the cap is newly made.
    EXPECT_EQ(uids.size(), kMaximumTagsPerDocument);
    EXPECT_TRUE(uids.contains(u"existing"_s));
    // Titles beyond the cap are not only left off the document; no records are made for them
    // either.
    EXPECT_EQ(tagCount(), kMaximumTagsPerDocument);
    // Titles are taken in the order given, so "tag 5" is within the cap and "tag 4999" falls
    // outside it.
    EXPECT_TRUE(uids.contains(mxGetOrCreateTagUID(context.get(), QStringLiteral("tag 5"), false).value_or(QString())));
    EXPECT_FALSE(mxGetOrCreateTagUID(context.get(), QStringLiteral("tag 4999"), false));
}

// --- Normalised titles ---------------------------------------------------------------------

TEST(TagNormalization, RunsOfSeparatorsBecomeOneHyphen)
{
    // A run of blanks and listed characters becomes one hyphen, however mixed: "a  -_-  b" gives
    // a-b. Hyphens at the ends are then missing from the result, so a title made only of
    // separators ends up empty. Characters outside the list stay, which is why R&D (2024).pdf
    // changes only in its blank and its case. Lower-casing can lengthen the text: İ becomes i
    // followed by a combining dot.
    const struct {
        const char *name;
        QString title;
        QString expected;
    } cases[] = {
        {"separators and case", QStringLiteral("Travel, Costs!"), QStringLiteral("travel-costs")},
        {"every listed character",
         QStringLiteral("a-b,c_d;e:f'g\"h/i\\j<k>l#m!n?o~p+q=r|s@t$u"),
         QStringLiteral("a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p-q-r-s-t-u")},
        {"one run, whatever its length", QStringLiteral("a  -_-  b"), QStringLiteral("a-b")},
        {"ends trimmed", QStringLiteral("--#Tag!--"), QStringLiteral("tag")},
        {"no-break space is ICU white space", QStringLiteral("a\u00A0b"), QStringLiteral("a-b")},
        {"line breaks", QStringLiteral("a\r\nb"), QStringLiteral("a-b")},
        {"vertical tab and next line (ICU's \\s is Unicode White_Space)", QStringLiteral("a\u000Bb\u0085c"),
         QStringLiteral("a-b-c")},
        {"other punctuation kept", QStringLiteral("R&D (2024).pdf"), QStringLiteral("r&d-(2024).pdf")},
        {"full lower-casing", QStringLiteral("ÄRGER İstanbul"), QStringLiteral("ärger-i\u0307stanbul")},
        {"nothing left", QStringLiteral(" - "), QString()},
    };
    LogRecorder log;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizeTagString(c.title), c.expected);
    }
    // Even the title that normalises to nothing passes without a warning, unlike an empty title
    // given to mxGetOrCreateTagUID.
    EXPECT_TRUE(log.warnings().isEmpty());
}

} // namespace
} // namespace kelvara
