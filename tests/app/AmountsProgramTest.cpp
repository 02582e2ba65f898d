// The built program on a virtual X display: a user types a receipt's gross
// into the inspector and picks its tax rate; the net shows, and the library
// stores the amounts. Amounts show grouped with two decimals in the user's
// locale, a long contact stops before the amount, and a date typed as the
// date field shows it is stored as that day.
#include "ProgramHome.h"
#include "ProgramOpening.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRect>

#include <algorithm>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::describe;
using test::findWord;
using test::Word;

TEST(ProgramAmounts, TheGrossTypedAndTheRatePickedGiveTheNet)
{
    // A laptop's screen: the sidebar, the list, the page and the inspector
    // fit side by side in the window the program sizes for it.
    test::ProgramOpening opening(QSize(1280, 800));
    auto [display, package, home, window] = opening.start(1, QStringLiteral("inspector"), [](Context &moc) {
        SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(&moc);
        settings->setSTaxRatesJson(QByteArray(R"({"normal":{"rate":19},"reduced":{"rate":7}})"));
        settings->setSShowTax(true);
        DocumentSchema::mxCreateRecord(&moc, QStringLiteral("doc1"), QStringLiteral("Groceries"));
    });
    if (window.isEmpty())
        return;
    const QRect frame = display.windowGeometry(window);
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width()
                                                        << "x" << frame.height();

    // Select the receipt in the list; the inspector shows its amounts. The
    // loading screen may still be fading out when the list is arranged.
    QList<Word> words;
    std::optional<Word> title;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("inspector/program-list"));
        title = findWord(words, QStringLiteral("Groceries"));
        return title.has_value();
    })) << describe(words).toStdString();
    display.clickAt(title->box.center());
    std::optional<Word> gross;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("inspector/program-inspector"));
        gross = findWord(words, QStringLiteral("Gross"), 800);
        return gross.has_value();
    })) << describe(words).toStdString();

    // The gross field stands below its caption.
    display.clickAt(gross->box.center() + QPoint(40, gross->box.height() + 14));
    display.type(QStringLiteral("119.00"));
    display.keys({QStringLiteral("Return")});
    std::optional<Word> nineteen;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("inspector/program-gross"));
        // The rate button below the gross reads "19 %"; Tesseract may join
        // the sign, and takes its 9 for a 3 now and then.
        nineteen.reset();
        for (const Word &word : std::as_const(words)) {
            const QString digits = QString(word.text).remove(u'%');
            if ((digits == u"19" || digits == u"13") && word.box.y() > gross->box.bottom()
                && qAbs(word.box.x() - gross->box.x()) < 60) {
                nineteen = word;
                break;
            }
        }
        return nineteen.has_value() && findWord(words, QStringLiteral("119.00"), 800).has_value();
    })) << describe(words).toStdString();
    display.clickAt(nineteen->box.center());

    // Tesseract reads the net beside the gross.
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("inspector/program-net"));
        return findWord(words, QStringLiteral("100.00"), 800).has_value();
    })) << describe(words).toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();

    test::readFromPackage(package, [&](test::Device &reader) {
        const DocumentSchema *document = reader.document(QStringLiteral("doc1"));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->gross(), Decimal::fromString(u"119.00"));
        EXPECT_EQ(document->tax(), Decimal::fromString(u"19.00"));
    });
}

// Two receipts in the library's currency, one from a supplier with a long
// name, shown in the program under the en_US locale.
class ProgramShownValues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *variable : {"LANG", "LC_ALL", "LC_NUMERIC", "LC_TIME"})
            home.setEnvironment(QString::fromLatin1(variable), QStringLiteral("en_US.UTF-8"));
        window = opening.start(2, QStringLiteral("values"), [](Context &moc) {
            // The library's currency: the amounts show without a code.
            mxSingletonWithMoc<SettingsSchema>(&moc)->setSCurrency(QStringLiteral("EUR"));
            ContactSchema::mxCreateRecord(&moc, QStringLiteral("c1"),
                                          QStringLiteral("Nordlicht Immobilienverwaltungsgesellschaft mbH & Co. KG"));
            const struct {
                const char *uid, *title, *gross;
                qint64 date;
                const char *contact;
            } receipts[] = {{"rent", "Office rent", "1234.55", 20250310, "c1"},
                            {"paper", "Paper", "12.7", 20250311, nullptr}};
            for (const auto &r : receipts) {
                DocumentSchema *document = DocumentSchema::mxCreateRecord(
                    &moc, QString::fromLatin1(r.uid), QString::fromLatin1(r.title));
                document->setGross(Decimal::fromString(QString::fromLatin1(r.gross)));
                document->setCurrencyCode(QStringLiteral("EUR"));
                document->setDate(r.date);
                if (r.contact)
                    document->setContact(QString::fromLatin1(r.contact));
            }
        }).window;
    }

    // The inspector is the window's right-hand column; the list is left of it.
    static constexpr int kInspectorX = 800;
    test::ProgramOpening opening{QSize(1280, 800)};
    const test::VirtualDisplay &display = opening.display;
    test::Package &package = opening.package;
    test::ProgramHome &home = opening.home;
    QString window;
};

TEST_F(ProgramShownValues, AmountsShowGroupedWithTwoDecimalsAndALongContactStopsBeforeThem)
{
    QList<Word> words;
    std::optional<Word> rent;
    std::optional<Word> paper;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("values/program-list"));
        rent = findWord(words, QStringLiteral("1,234.55"));
        paper = findWord(words, QStringLiteral("12.70"));
        return rent && paper && rent->box.x() < kInspectorX && paper->box.x() < kInspectorX;
    })) << describe(words).toStdString();

    // The supplier's name, on the amount's line, ends before the amount.
    std::optional<Word> supplier;
    for (const Word &word : std::as_const(words)) {
        if (word.text == u"Nordlicht" && qAbs(word.box.center().y() - rent->box.center().y()) < 8)
            supplier = word;
    }
    ASSERT_TRUE(supplier) << describe(words).toStdString();
    for (const Word &word : std::as_const(words)) {
        if (word.box.x() >= supplier->box.x() && word.box.x() < rent->box.x()
            && qAbs(word.box.center().y() - rent->box.center().y()) < 8) {
            SCOPED_TRACE(word.text.toStdString());
            EXPECT_LT(word.box.right(), rent->box.left());
        }
    }

    // With nothing selected the pane beside the list sums both (the web
    // dashboard, which may paint after the list; its sums carry the sign).
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("values/program-list-sums"));
        return std::any_of(words.begin(), words.end(),
                           [](const Word &word) { return word.text.endsWith(QStringLiteral("1,247.25")); });
    })) << describe(words).toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

TEST_F(ProgramShownValues, ADateTypedAsTheFieldShowsItIsStoredAsThatDay)
{
    QList<Word> words;
    std::optional<Word> paper;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("values/program-date-list"));
        paper = findWord(words, QStringLiteral("Paper"));
        return paper && paper->box.x() < kInspectorX;
    })) << describe(words).toStdString();
    display.clickAt(paper->box.center());

    // The field below the caption "Date" shows the day as en_US writes it.
    std::optional<Word> caption;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("values/program-date-inspector"));
        caption = findWord(words, QStringLiteral("Date"), kInspectorX);
        return caption && findWord(words, QStringLiteral("3/11/25"), kInspectorX);
    })) << describe(words).toStdString();
    // A click opens the calendar beside the field; Escape closes it and
    // leaves the field to type in.
    display.clickAt(caption->box.center() + QPoint(40, caption->box.height() + 14));
    display.keys({QStringLiteral("Escape")});
    display.keys({QStringLiteral("ctrl+a")});
    display.type(QStringLiteral("5/4/24"));
    display.keys({QStringLiteral("Return")});
    // The row shows the day saved (the field's own text is hard to read
    // inside its focus frame).
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, QStringLiteral("values/program-date-typed"));
        const std::optional<Word> day = findWord(words, QStringLiteral("5/4/24"));
        return day && day->box.x() < kInspectorX;
    })) << describe(words).toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();

    test::readFromPackage(package, [&](test::Device &reader) {
        const DocumentSchema *document = reader.document(QStringLiteral("paper"));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->date(), std::optional<qint64>(20240504));
    });
}

} // namespace
} // namespace kelvara
