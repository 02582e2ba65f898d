// The built program on a virtual X display: a user types a document's title
// and a contact the library does not know yet into the inspector and saves
// with Ctrl+S; the list's row shows both, and the library keeps them.
#include "ProgramDatabase.h"
#include "ProgramHome.h"
#include "ProgramOpening.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/Predicate.h"
#include "core/model/Schema.h"
#include "core/model/SettingsSchema.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"
#include "core/sync/LocalFolder.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "support/sync/Device.h"

#include <QDir>
#include <QDirIterator>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvara {
namespace {

using test::describe;
using test::programDatabase;
using test::savedCount;
using test::findWord;
using test::Word;

// One document; the inspector shows its title and contact fields.
void documentWithTitleAndContact(Context &moc)
{
    SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(&moc);
    settings->setSShowTitle(true);
    settings->setSShowContact(true);
    DocumentSchema::mxCreateRecord(&moc, QStringLiteral("doc1"), QStringLiteral("Groceries"));
}

TEST(ProgramInspector, ATitleAndANewContactTypedAndSavedShowInTheRowAndTheStore)
{
    test::ProgramOpening opening(QSize(1280, 800));
    auto [display, package, home, window] =
        opening.start(1, QStringLiteral("inspector"), documentWithTitleAndContact);
    if (window.isEmpty())
        return;
    // The inspector is the window's right-hand column; the list is left of it.
    constexpr int kInspectorX = 800;

    // Select the document; the inspector shows its title and contact fields,
    // each below its caption.
    QList<Word> words;
    std::optional<Word> row;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("inspector/program-edit-list"));
        // The inspector may show the title too: the row's is left of it.
        row = test::findWordLeftOf(words, QStringLiteral("Groceries"), kInspectorX);
        return row.has_value();
    })) << describe(words).toStdString();
    display.clickAt(row->box.center());
    std::optional<Word> titleCaption;
    std::optional<Word> contactCaption;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("inspector/program-edit-inspector"));
        titleCaption = findWord(words, QStringLiteral("Title"), kInspectorX);
        contactCaption = findWord(words, QStringLiteral("Contact"), kInspectorX);
        return titleCaption && contactCaption;
    })) << describe(words).toStdString();
    const auto fieldBelow = [](const Word &caption) {
        return caption.box.center() + QPoint(40, caption.box.height() + 14);
    };

    // The title replaces the one shown; the contact is a name no contact has.
    display.clickAt(fieldBelow(*titleCaption));
    display.keys({QStringLiteral("ctrl+a")});
    display.type(QStringLiteral("Ferry tickets"));
    display.clickAt(fieldBelow(*contactCaption));
    display.type(QStringLiteral("Kestrel Shipping"));
    display.keys({QStringLiteral("ctrl+s")});

    // Save ends the contact's editing and writes both to the library's
    // database while the program runs.
    const QString database = programDatabase(home);
    ASSERT_FALSE(database.isEmpty());
    const Predicate savedDocument = Predicate::andPredicate(
        {Predicate::compare(QStringLiteral("title"), Predicate::Operator::equal, QStringLiteral("Ferry tickets")),
         Predicate::compare(QStringLiteral("contact"), Predicate::Operator::notEqual, QVariant())});
    const Predicate savedContact =
        Predicate::compare(QStringLiteral("title"), Predicate::Operator::equal, QStringLiteral("Kestrel Shipping"));
    EXPECT_TRUE(test::waitUntil([&] {
        return savedCount(database, QStringLiteral("DocumentSchema"), savedDocument) == 1
               && savedCount(database, QStringLiteral("ContactSchema"), savedContact) == 1;
    })) << home.logText().toStdString();

    // The row shows the new contact and title (the sidebar lists the
    // contact too: only the row's words count).
    const QRect rowBand(row->box.x() - 40, row->box.center().y() - 30, kInspectorX - row->box.x(), 60);
    const auto inRow = [&](const QString &text) {
        return std::any_of(words.cbegin(), words.cend(),
                           [&](const Word &word) { return word.text == text && rowBand.contains(word.box.center()); });
    };
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("inspector/program-edit-saved"));
        return inRow(QStringLiteral("Kestrel")) && inRow(QStringLiteral("Shipping")) && inRow(QStringLiteral("Ferry"))
               && inRow(QStringLiteral("tickets"));
    })) << describe(words).toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();

    // Another device reads both from the library.
    test::readFromPackage(package, [&](test::Device &reader) {
        const DocumentSchema *document = reader.document(QStringLiteral("doc1"));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->title(), QStringLiteral("Ferry tickets"));
        EXPECT_EQ(mxContactTitle(*document), QStringLiteral("Kestrel Shipping"));
        EXPECT_EQ(mxCount(*reader.moc, QStringLiteral("ContactSchema"), std::nullopt), 1);
    });
}

} // namespace
} // namespace kelvara
