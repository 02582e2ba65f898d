// The built program on a virtual X display: a user opens Library Settings
// from the sidebar, adds the tax rate "7,5%", makes income the default
// document kind, divides the journal into quarters and turns revision safety
// on; a document confirmed afterwards is locked, and its title refuses an
// edit. Another device reads the settings from the library.
#include "ProgramDatabase.h"
#include "ProgramHome.h"
#include "ProgramOpening.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/Predicate.h"
#include "core/model/Schema.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "core/navigation/LibraryReader.h"
#include "core/sync/LocalFolder.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "support/sync/Device.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kelvara {
namespace {

using test::describe;
using test::programDatabase;
using test::savedCount;
using test::Word;

// The sidebar is the window's left-hand column.
constexpr int kSettingsSidebarRight = 260;

Predicate keyEquals(const char *key, const QVariant &value)
{
    return Predicate::compare(QLatin1String(key), Predicate::Operator::equal, value);
}

// The first word reading `text` on the line of `line`, right of `minX`.
std::optional<Word> wordOnLineOf(const QList<Word> &words, const QString &text, const Word &line, int minX = 0)
{
    const auto found = std::find_if(words.cbegin(), words.cend(), [&](const Word &word) {
        return word.text == text && word.box.x() >= minX && std::abs(word.box.center().y() - line.box.center().y()) < 12;
    });
    return found == words.cend() ? std::nullopt : std::optional<Word>(*found);
}

TEST(ProgramLibrarySettings, SettingsMadeOnTheScreenLockTheNextConfirmedDocument)
{
    test::ProgramOpening opening(QSize(1280, 900));
    auto [display, package, home, window] = opening.start(1, QStringLiteral("library-settings"), [](Context &moc) {
        SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(&moc);
        settings->setSShowTitle(true);
        settings->setSCurrency(QStringLiteral("EUR"));
        DocumentSchema *document =
            DocumentSchema::mxCreateRecord(&moc, QStringLiteral("doc1"), QStringLiteral("Groceries"));
        document->setConfirmed(false);
    });
    if (window.isEmpty())
        return;
    QList<Word> words;
    // Waits until the photograph shows `text` right of `minX`.
    const auto waitForWord = [&](const QString &text, int minX, const QString &image) -> std::optional<Word> {
        std::optional<Word> found;
        test::waitUntil([&] {
            words = test::photographWords(display, QStringLiteral("library-settings/") + image);
            found = test::findWord(words, text, minX);
            return found.has_value();
        });
        return found;
    };

    // The sidebar's Library Settings node shows the screen on its general tab.
    std::optional<Word> node;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("library-settings/program-sidebar"),
                                      QRect(0, 90, kSettingsSidebarRight, 400));
        node = test::findWordLeftOf(words, QStringLiteral("Settings"), kSettingsSidebarRight);
        return node.has_value();
    })) << describe(words).toStdString();
    display.clickAt(node->box.center());
    const std::optional<Word> revision = waitForWord(QStringLiteral("Revision"), kSettingsSidebarRight, QStringLiteral("program-general"));
    ASSERT_TRUE(revision) << describe(words).toStdString();

    // Revision safety on.
    const std::optional<Word> on = wordOnLineOf(words, QStringLiteral("On"), *revision, revision->box.right());
    ASSERT_TRUE(on) << describe(words).toStdString();
    display.clickAt(on->box.center());

    // The tax rate 7,5 %, typed into the rates' field and taken with Return.
    const std::optional<Word> taxRow = test::findWord(words, QStringLiteral("Tax"), kSettingsSidebarRight);
    ASSERT_TRUE(taxRow) << describe(words).toStdString();
    const std::optional<Word> add = wordOnLineOf(words, QStringLiteral("Add"), *taxRow, taxRow->box.right());
    ASSERT_TRUE(add) << describe(words).toStdString();
    display.clickAt(add->box.center());
    display.type(QStringLiteral("7,5%"));
    display.keys({QStringLiteral("Return")});

    // Income as the default kind: the middle of the three kinds, which end
    // where the currency ends.
    const std::optional<Word> currency = test::findWord(words, QStringLiteral("EUR"), kSettingsSidebarRight);
    const std::optional<Word> kindRow = test::findWord(words, QStringLiteral("Default"), kSettingsSidebarRight);
    ASSERT_TRUE(currency && kindRow) << describe(words).toStdString();
    display.clickAt(QPoint(currency->box.right() - 65, kindRow->box.center().y()));

    const std::optional<Word> rate = waitForWord(QStringLiteral("7.5"), kSettingsSidebarRight, QStringLiteral("program-general-chosen"));
    EXPECT_TRUE(rate) << describe(words).toStdString();

    // Quarters for the journal, on the properties tab.
    const std::optional<Word> properties = test::findWord(words, QStringLiteral("Properties"), kSettingsSidebarRight);
    ASSERT_TRUE(properties) << describe(words).toStdString();
    display.clickAt(properties->box.center());
    const std::optional<Word> month = waitForWord(QStringLiteral("Month"), kSettingsSidebarRight + 200, QStringLiteral("program-properties"));
    ASSERT_TRUE(month) << describe(words).toStdString();
    display.clickAt(month->box.center());
    display.keys({QStringLiteral("Down"), QStringLiteral("Return")});
    EXPECT_TRUE(waitForWord(QStringLiteral("Quarter"), kSettingsSidebarRight + 200, QStringLiteral("program-properties-chosen")))
        << describe(words).toStdString();

    display.keys({QStringLiteral("ctrl+s")});
    const QString database = programDatabase(home);
    ASSERT_FALSE(database.isEmpty());
    const Predicate chosen = Predicate::andPredicate(
        {keyEquals("sRevisionSafetyMode", 1), keyEquals("sJournalViewPerYear", 3),
         keyEquals("sDefaultDoctype", QString::fromLatin1(kDocumentKindIncomeUid))});
    EXPECT_TRUE(test::waitUntil([&] { return savedCount(database, QStringLiteral("SettingsSchema"), chosen) == 1; }))
        << home.logText().toStdString();

    // Back to all documents: the document is finalized from the inspector.
    const std::optional<Word> all = test::findWord(words, QStringLiteral("All"));
    ASSERT_TRUE(all && all->box.x() < kSettingsSidebarRight) << describe(words).toStdString();
    display.clickAt(all->box.center());
    const std::optional<Word> row = waitForWord(QStringLiteral("Groceries"), kSettingsSidebarRight, QStringLiteral("program-list"));
    ASSERT_TRUE(row) << describe(words).toStdString();
    display.clickAt(row->box.center());
    const std::optional<Word> finalize = waitForWord(QStringLiteral("Finalize"), kSettingsSidebarRight, QStringLiteral("program-inspector"));
    ASSERT_TRUE(finalize) << describe(words).toStdString();
    display.clickAt(finalize->box.center());
    // The footer offers to unlock it (its lock sign may join the word).
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("library-settings/program-locked"));
        return std::any_of(words.cbegin(), words.cend(),
                           [](const Word &word) { return word.text.contains(QStringLiteral("Unlock")); });
    })) << describe(words).toStdString();
    display.keys({QStringLiteral("ctrl+s")});
    EXPECT_TRUE(test::waitUntil([&] {
        return savedCount(database, QStringLiteral("DocumentSchema"), keyEquals("confirmed", true)) == 1;
    })) << home.logText().toStdString();

    // The locked document's title takes no typing.
    const std::optional<Word> caption = waitForWord(QStringLiteral("Title"), 800, QStringLiteral("program-locked-title"));
    ASSERT_TRUE(caption) << describe(words).toStdString();
    display.clickAt(caption->box.center() + QPoint(40, caption->box.height() + 14));
    display.keys({QStringLiteral("ctrl+a")});
    display.type(QStringLiteral("Changed"));
    display.keys({QStringLiteral("Tab"), QStringLiteral("ctrl+s")});
    EXPECT_TRUE(display.photograph(QStringLiteral("library-settings/program-locked-typed")));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
    EXPECT_EQ(savedCount(database, QStringLiteral("DocumentSchema"), keyEquals("title", QStringLiteral("Groceries"))), 1);

    // Another device reads the settings from the library.
    test::readFromPackage(package, [&](test::Device &reader) {
        const SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(reader.moc.get());
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->sRevisionSafetyMode(), 1);
        EXPECT_EQ(settings->sJournalViewPerYear(), 3);
        EXPECT_EQ(settings->sDefaultDoctype(), QString::fromLatin1(kDocumentKindIncomeUid));
        EXPECT_EQ(mxTaxRates(*settings).value(QStringLiteral("7.5")), TaxRate{7.5});
        const DocumentSchema *document = reader.document(QStringLiteral("doc1"));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->title(), QStringLiteral("Groceries"));
    });
}

} // namespace
} // namespace kelvara
